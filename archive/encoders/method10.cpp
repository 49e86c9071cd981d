// Method 10: the 0x90 run-length layer, then recycling LZW with greedy longest match.
//
// The encoder keeps the decoder's dictionary exactly: the same entry numbers, prefixes, suffixes,
// ages, history ring, layout, widths and recycling scan, updated at the same point (after each
// code, from the previous code and the first byte of the current one). Entries are found by
// (prefix code, next byte) through chained buckets; a recycled entry leaves its old bucket before
// it joins its new one, so a lookup only ever finds an entry whose stored prefix is the node the
// walk stands on.
//
// Why every code it writes decodes to the bytes it matched: the walk visits entries whose stored
// prefix is the node before, so the decoder's prefix chain from the last entry retraces the walk
// back to the literal. Only entries that exist are named: the entry an update is about to write
// is not linked while the code is chosen. An entry whose chain loops (a recycled slot that became
// its own ancestor) cannot be reached by a walk that starts at a literal, so it is never named.
#include "archive/encoders/encoders.h"

namespace zum::archive {
namespace {

constexpr std::uint16_t max_entry = 7935;
constexpr int flagless_threshold = 375;
constexpr std::uint8_t age_written = 2;
constexpr std::uint8_t age_walked = 4;
// A byte of input gives at most four bytes of the layer, each at most one code of 14 bits.
constexpr unsigned most_per_byte = 16;

std::uint16_t width_limit_for(unsigned width, bool flagged) {
  return static_cast<std::uint16_t>(flagged ? (1u << width) : (1u << width) - 256u);
}

}  // namespace

void Method10Encoder::begin(Region work) {
  work_ = work;
  enter_regions(work_, Region{});
  prefix_ = {work};
  chain_ = {work};
  heads_ = {work};
  suffix_ = {work};
  age_ = {work};
  ring_ = {work};
  fill(heads_, 0, buckets, std::uint16_t{0});
  fill(ring_, 0, ring_size, std::uint8_t{0});
  spill_.reset();
  layer_.reset();
  ended_ = false;
  have_ = false;
  code_width_ = 1;
  flagged_ = true;
  width_limit_ = 2;
  last_entry_ = 0;
  recycle_cursor_ = 1;
  previous_ = 0;
  ring_references_ = 0;
  ring_cursor_ = 0;
}

std::uint16_t Method10Encoder::find(int code, std::uint8_t b) const {
  for (std::uint16_t e = heads_.get(bucket(code, b)); e != 0; e = chain_.get(e))
    if (prefix_.get(e) == code && suffix_.get(e) == b) return e;
  return 0;
}

void Method10Encoder::link(std::uint16_t slot) {
  const std::uint32_t k = bucket(prefix_.get(slot), suffix_.get(slot));
  chain_.put(slot, heads_.get(k));
  heads_.put(k, slot);
}

void Method10Encoder::unlink(std::uint16_t slot) {
  const std::uint32_t k = bucket(prefix_.get(slot), suffix_.get(slot));
  std::uint16_t e = heads_.get(k);
  if (e == slot) {
    heads_.put(k, chain_.get(slot));
    return;
  }
  while (e != 0) {
    const std::uint16_t next = chain_.get(e);
    if (next == slot) {
      chain_.put(e, chain_.get(slot));
      return;
    }
    e = next;
  }
}

void Method10Encoder::write_code(int code) {
  if (flagged_) {
    if (code < 0) {
      spill_.bits(0, 1);
      spill_.bits(static_cast<std::uint32_t>(-1 - code), 8);
    } else {
      spill_.bits(1, 1);
      spill_.bits(static_cast<std::uint32_t>(code), code_width_);
    }
  } else {
    spill_.bits(static_cast<std::uint32_t>(code + 256), code_width_);
  }
}

std::uint16_t Method10Encoder::recycle_scan() {
  std::uint16_t e = recycle_cursor_;
  unsigned best = 257;
  std::uint16_t slot = 0;
  for (;;) {
    e = e == max_entry ? 1 : static_cast<std::uint16_t>(e + 1);
    const std::uint8_t a = age_.get(e);
    if (a < best) {
      slot = e;
      best = a;
    }
    age_.put(e, static_cast<std::uint8_t>(a - 1));
    if (a == 1 || e == recycle_cursor_) break;
  }
  recycle_cursor_ = e;
  return slot;
}

// Everything the decoder does after expanding code (whose first byte is first).
void Method10Encoder::apply(int code, std::uint8_t first) {
  for (int e = code; e > 0; e = prefix_.get(static_cast<std::uint32_t>(e)))
    age_.put(static_cast<std::uint32_t>(e), age_walked);
  if (previous_ != 0) {
    const std::uint8_t old = ring_.get(ring_cursor_);
    if (old != 0) --ring_references_;
    const std::uint8_t now = code > 0 ? 1 : 0;
    ring_.put(ring_cursor_, now);
    ring_references_ += now;
    ring_cursor_ = ring_cursor_ == ring_size - 1 ? 0 : ring_cursor_ + 1;

    const bool wanted = ring_references_ < flagless_threshold;
    if (wanted != flagged_) {
      flagged_ = wanted;
      width_limit_ = width_limit_for(code_width_, flagged_);
    }
    std::uint16_t slot;
    if (last_entry_ < max_entry) {
      slot = ++last_entry_;
      if (last_entry_ >= width_limit_) {
        ++code_width_;
        width_limit_ = width_limit_for(code_width_, flagged_);
      }
    } else {
      slot = recycle_scan();
      unlink(slot);
    }
    prefix_.put(slot, static_cast<std::int16_t>(previous_));
    suffix_.put(slot, first);
    age_.put(slot, age_written);
    link(slot);
  }
  previous_ = code;
}

void Method10Encoder::byte(std::uint8_t b) {
  if (have_) {
    const std::uint16_t next = find(code_, b);
    if (next != 0) {
      code_ = next;
      return;
    }
    write_code(code_);
    apply(code_, first_);
  }
  code_ = -1 - b;
  first_ = b;
  have_ = true;
}

FeedResult Method10Encoder::feed(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                                 std::size_t room) {
  enter_regions(work_, Region{});
  return feed_bytes(spill_, most_per_byte, &layer_, {to_codes, this}, in, n, out, room);
}

FinishResult Method10Encoder::finish(std::uint8_t* out, std::size_t room) {
  enter_regions(work_, Region{});
  return finish_bytes(
      spill_, 2 * most_per_byte, ended_,
      [](void* self) {
        auto* e = static_cast<Method10Encoder*>(self);
        e->layer_.end({to_codes, e});
        if (e->have_) {
          e->write_code(e->code_);
          e->apply(e->code_, e->first_);
        }
        e->write_code(0);
        e->spill_.close_bits();
      },
      this, out, room);
}

void Method10Encoder::to_codes(void* self, std::uint8_t b) {
  static_cast<Method10Encoder*>(self)->byte(b);
}

}  // namespace zum::archive
