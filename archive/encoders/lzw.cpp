// Methods 8 and 9: chunked LZW. The encoder follows the decoder's numbering and width rules step
// by step, so that every code goes out with the width the decoder will read it with:
//  - the decoder makes an entry for every code it handles (the first after a clear makes a
//    placeholder 256), while its next_code is below 2^W; the encoder's entry for "string + next
//    byte" gets the number the decoder will give it one code later;
//  - the width grows when next_code passes max_code; a width serves a multiple of 8 codes, so
//    that change falls on a chunk boundary by itself;
//  - a clear code ends its chunk: the rest of the chunk is padded with zero bits.
// Once the dictionary is full, the compression ratio is watched; when it falls, a clear code
// starts a new dictionary.
//
// The dictionary lookup is open addressing over slot_count slots (at most 8,192 entries: load
// at most one half), each slot holding an entry's code + 1; the key is checked against the
// entry's prefix and suffix.
#include "archive/encoders/encoders.h"

namespace zum::archive {
namespace {

constexpr unsigned clear_code = 256;
constexpr std::uint32_t check_gap = 10000;  // input bytes between ratio checks once full
// Most a single input byte can add to the spill: four run-length bytes, each a code, a clear
// code and two chunk paddings of up to 13 bytes.
constexpr unsigned most_per_byte = 4 * 2 * (2 + 13) + 8;
static_assert(most_per_byte < Spill::capacity);

std::uint32_t slot_of(unsigned prefix, std::uint8_t b) {
  return ((prefix << 8 | b) * 2654435761u >> 10) & (LzwEncoder::slot_count - 1);
}

}  // namespace

bool LzwEncoder::begin(Region work, const LzwOptions& options) {
  const unsigned width = options.method8 ? options.width : 13;
  if (width < 9 || width > 13) return false;
  work_ = work;
  enter_regions(work_, Region{});
  slots_ = {work};
  prefixes_ = {work};
  suffixes_ = {work};
  spill_.reset();
  layer_.reset();
  rle_ = options.method8;
  ended_ = false;
  have_ = false;
  code_limit_ = 1u << width;
  max_width_ = width;
  chunk_codes_ = 0;
  bytes_in_ = next_check_ = bits_out_ = best_ratio_ = 0;
  clear();
  if (options.method8) spill_.byte(static_cast<std::uint8_t>(width));
  return true;
}

void LzwEncoder::clear() {
  next_code_ = 256;
  code_width_ = 9;
  max_code_ = 511;
  fill(slots_, 0, slot_count, std::uint16_t{0});
}

void LzwEncoder::put_code(unsigned code) {
  if (chunk_codes_ == 0) chunk_width_ = code_width_;
  spill_.bits(code, code_width_);
  bits_out_ += code_width_;
  if (++chunk_codes_ == 8) chunk_codes_ = 0;
}

void LzwEncoder::end_chunk() {
  if (chunk_codes_ == 0) return;
  for (unsigned left = (8 - chunk_codes_) * chunk_width_; left != 0;) {
    const unsigned step = left > 16 ? 16 : left;
    spill_.bits(0, step);
    bits_out_ += step;
    left -= step;
  }
  chunk_codes_ = 0;
}

// The decoder handles a code that is not a clear code. Returns true when the width grew.
bool LzwEncoder::handled() {
  if (next_code_ >= code_limit_) return false;
  ++next_code_;
  if (next_code_ <= max_code_) return false;
  ++code_width_;
  max_code_ = code_width_ == max_width_ ? code_limit_ : (1u << code_width_) - 1;
  return true;
}

void LzwEncoder::byte(std::uint8_t b) {
  ++bytes_in_;
  if (!have_) {
    current_ = b;
    have_ = true;
    return;
  }
  std::uint32_t slot = slot_of(current_, b);
  for (;;) {
    const std::uint16_t held = slots_.get(slot);
    if (held == 0) break;
    const unsigned code = held - 1u;
    if (prefixes_.get(code) == current_ && suffixes_.get(code) == b) {
      current_ = code;
      return;
    }
    slot = (slot + 1) & (slot_count - 1);
  }
  const unsigned emitted = current_;
  put_code(emitted);
  if (handled()) end_chunk();
  current_ = b;
  if (next_code_ < code_limit_) {
    // The decoder makes this entry when it handles the next code, under this number.
    slots_.put(slot, static_cast<std::uint16_t>(next_code_ + 1));
    prefixes_.put(next_code_, static_cast<std::uint16_t>(emitted));
    suffixes_.put(next_code_, b);
    return;
  }
  const std::uint32_t i = bytes_in_ - 1;  // the byte's place in the layer's stream
  if (i < next_check_) return;
  next_check_ = i + check_gap;
  // Input per output byte in 1/256ths, both counts halved together until the product fits in
  // 32 bits (no 64-bit division on DOS).
  std::uint32_t bytes_out = (bits_out_ + 7) / 8 + 1;
  std::uint32_t taken = i;
  while (taken > 0xFFFFFFu) taken >>= 1, bytes_out = (bytes_out >> 1) | 1;
  const std::uint32_t ratio = (taken << 8) / bytes_out;
  if (ratio > best_ratio_) {
    best_ratio_ = ratio;
    return;
  }
  // The full dictionary has stopped paying: start a new one.
  best_ratio_ = 0;
  put_code(clear_code);
  end_chunk();
  clear();
}

FeedResult LzwEncoder::feed(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                            std::size_t room) {
  enter_regions(work_, Region{});
  return feed_bytes(spill_, most_per_byte, rle_ ? &layer_ : nullptr, {to_lzw, this}, in, n, out,
                    room);
}

FinishResult LzwEncoder::finish(std::uint8_t* out, std::size_t room) {
  enter_regions(work_, Region{});
  return finish_bytes(
      spill_, most_per_byte, ended_,
      [](void* self) {
        auto* e = static_cast<LzwEncoder*>(self);
        if (e->rle_) e->layer_.end({to_lzw, e});
        if (e->have_) e->put_code(e->current_);
        e->spill_.close_bits();
      },
      this, out, room);
}

void LzwEncoder::to_lzw(void* self, std::uint8_t b) {
  static_cast<LzwEncoder*>(self)->byte(b);
}

}  // namespace zum::archive
