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
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "archiver/encoders/encoders.h"
#include "archiver/encoders/runlength.h"
#include "archiver/encoders/tasks.h"

namespace zum::encoders {
namespace {

constexpr unsigned clear_code = 256;
constexpr std::size_t check_gap = 10000;  // input bytes between ratio checks once full

// Packs codes lowest bit first into chunks: a chunk read with width n is n bytes and holds 8
// codes, so every chunk begins on a byte.
class ChunkWriter {
 public:
  explicit ChunkWriter(Bytes& out) : out_(out) {}

  void put(unsigned code, unsigned width) {
    if (codes_ == 0) width_ = width;
    acc_ |= std::uint64_t{code} << used_;
    used_ += width;
    bits_ += width;
    flush();
    if (++codes_ == 8) codes_ = 0;
  }

  // Pads the current chunk to its full length: the decoder skips the rest of it.
  void end_chunk() {
    if (codes_ == 0) return;
    const unsigned pad = (8 - codes_) * width_;
    bits_ += pad;
    for (unsigned left = pad; left != 0;) {
      const unsigned step = std::min(left, 32u);
      used_ += step;
      left -= step;
      flush();
    }
    codes_ = 0;
  }

  // Writes the last, partly filled byte.
  void finish() {
    if (used_ != 0) out_.push_back(static_cast<std::uint8_t>(acc_));
    acc_ = 0;
    used_ = 0;
  }

  std::size_t bytes() const { return (bits_ + 7) / 8; }

 private:
  void flush() {
    while (used_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(acc_));
      acc_ >>= 8;
      used_ -= 8;
    }
  }

  Bytes& out_;
  std::uint64_t acc_ = 0;  // bits not yet written, the next in bit 0
  unsigned used_ = 0;      // bits held in acc_
  std::size_t bits_ = 0;   // bits written since the first chunk began
  unsigned width_ = 0;     // of the current chunk
  unsigned codes_ = 0;     // codes in the current chunk
};

// The decoder's numbering and width, as it will be when it reads each code.
struct DecoderView {
  unsigned code_limit;
  unsigned max_width;
  unsigned next_code = 256;
  unsigned code_width = 9;
  unsigned max_code = 511;

  void clear() {
    next_code = 256;
    code_width = 9;
    max_code = 511;
  }
  // The decoder handles a code that is not a clear code. Returns true when the width grew.
  bool handled() {
    if (next_code >= code_limit) return false;
    ++next_code;
    if (next_code <= max_code) return false;
    ++code_width;
    max_code = code_width == max_width ? code_limit : (1u << code_width) - 1;
    return true;
  }
};

// (prefix code, byte) -> code, open addressing.
class Dictionary {
 public:
  Dictionary() : keys_(size, empty), codes_(size, 0) {}

  void clear() { keys_.assign(size, empty); }

  // The code of prefix + byte, or -1; slot is where it would go.
  int find(unsigned prefix, std::uint8_t byte, std::size_t& slot) const {
    const std::uint32_t key = prefix << 8 | byte;
    slot = (key * 2654435761u >> 14) & (size - 1);
    while (keys_[slot] != empty) {
      if (keys_[slot] == key) return codes_[slot];
      slot = (slot + 1) & (size - 1);
    }
    return -1;
  }

  void add(std::size_t slot, unsigned prefix, std::uint8_t byte, unsigned code) {
    keys_[slot] = prefix << 8 | byte;
    codes_[slot] = static_cast<std::uint16_t>(code);
  }

 private:
  static constexpr std::size_t size = 1 << 15;  // at most 8,192 entries: load below 1/4
  static constexpr std::uint32_t empty = 0xFFFFFFFFu;
  std::vector<std::uint32_t> keys_;
  std::vector<std::uint16_t> codes_;
};

// The most a stretch of n bytes packs to: a code of at most max_width bits for each byte, and a
// chunk padded with at most 7 codes at each change of width and each clear (at most 5 changes
// between clears, and a clear at most once for every 4,096 bytes once the dictionary is full).
constexpr std::size_t packed_bound(std::size_t n, unsigned max_width) {
  const std::size_t codes = n + (n / 4096 + 2) * 6 * 8;
  return codes * max_width / 8 + 64;
}

// A stretch of the input packed as if it were the whole stream: when it is not the last, a
// clear code follows its last code, so that the next stretch starts with an empty dictionary
// and at a chunk's start, exactly as the decoder would after the start of the data.
Bytes encode_stretch(std::span<const std::uint8_t> data, unsigned max_width, bool last) {
  Bytes out;
  if (data.empty()) return out;
  // Room for the worst at once: growing it would hold the old room and the new together.
  out.reserve(packed_bound(data.size(), max_width));
  ChunkWriter writer(out);
  DecoderView view{1u << max_width, max_width};
  Dictionary dict;

  std::size_t next_check = 0;
  std::uint64_t best_ratio = 0;

  unsigned current = data[0];
  for (std::size_t i = 1; i < data.size(); ++i) {
    const std::uint8_t b = data[i];
    std::size_t slot = 0;
    const int found = dict.find(current, b, slot);
    if (found >= 0) {
      current = static_cast<unsigned>(found);
      continue;
    }
    const unsigned emitted = current;
    writer.put(emitted, view.code_width);
    if (view.handled()) writer.end_chunk();
    current = b;

    if (view.next_code < view.code_limit) {
      // The decoder makes this entry when it handles the next code, under this number.
      dict.add(slot, emitted, b, view.next_code);
      continue;
    }
    if (i < next_check) continue;
    next_check = i + check_gap;
    const std::uint64_t ratio = (static_cast<std::uint64_t>(i) << 8) / (writer.bytes() + 1);
    if (ratio > best_ratio) {
      best_ratio = ratio;
      continue;
    }
    // The full dictionary has stopped paying: start a new one.
    best_ratio = 0;
    writer.put(clear_code, view.code_width);
    writer.end_chunk();
    view.clear();
    dict.clear();
  }
  writer.put(current, view.code_width);
  if (!last) {
    if (view.handled()) writer.end_chunk();
    writer.put(clear_code, view.code_width);
    writer.end_chunk();
  }
  writer.finish();
  return out;
}

// The stretches are this long whatever the thread count.
constexpr std::size_t stretch_size = lzw_stretch_size;

// The stretches in hand, packed on threads of their own while the calling thread reads the
// next and writes the packed ones in order: a window of up to `at_once` stretches that moves on
// as soon as its first is packed, so that reading, packing and writing overlap.
class StretchWindow {
 public:
  StretchWindow(unsigned at_once, unsigned max_width) : slots_(at_once), max_width_(max_width) {
    // As many threads as can be made; with none, each stretch is packed as it is handed in.
    try {
      for (unsigned i = 0; i < at_once; ++i) pool_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
    }
  }
  ~StretchWindow() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : pool_) t.join();
  }
  StretchWindow(const StretchWindow&) = delete;
  StretchWindow& operator=(const StretchWindow&) = delete;

  bool full() const { return handed_ - written_ == slots_.size(); }
  bool empty() const { return handed_ == written_; }
  // The room of the next stretch to hand in; the window must not be full.
  Bytes& room() { return slots_[handed_ % slots_.size()].room; }
  // Hands in the stretch read into room() (a view of it, or of the data), to be packed.
  void hand_in(std::span<const std::uint8_t> stretch, bool last) {
    Slot& s = slots_[handed_ % slots_.size()];
    s.input = stretch;
    s.last = last;
    if (pool_.empty()) {
      s.packed = encode_stretch(s.input, max_width_, s.last);
      s.state = State::packed;
      ++handed_;
      return;
    }
    {
      const std::lock_guard<std::mutex> hold(lock_);
      s.state = State::waiting;
      ++handed_;
    }
    changed_.notify_all();
  }
  // Writes the first stretch of the window to out once it is packed, and lets its room go to
  // the next; the first failure of a packing thread is thrown here.
  void write_first(const Sink& out) {
    Slot& s = slots_[written_ % slots_.size()];
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return s.state == State::packed || failure_; });
      if (failure_) std::rethrow_exception(failure_);
    }
    out(s.packed);
    Bytes().swap(s.packed);  // its room given back, not only emptied
    const std::lock_guard<std::mutex> hold(lock_);
    s.state = State::free;
    ++written_;
  }

 private:
  enum class State { free, waiting, packing, packed };
  struct Slot {
    Bytes room, packed;
    std::span<const std::uint8_t> input;
    bool last = false;
    State state = State::free;
  };

  void work() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      Slot* s = nullptr;
      changed_.wait(hold, [&] {
        if (stop_) return true;
        // The oldest stretch waiting first, so that the window's first is packed soonest.
        for (std::size_t k = written_; k < handed_ && s == nullptr; ++k)
          if (slots_[k % slots_.size()].state == State::waiting) s = &slots_[k % slots_.size()];
        return s != nullptr;
      });
      if (stop_) return;
      s->state = State::packing;
      hold.unlock();
      Bytes packed;
      std::exception_ptr failure;
      try {
        packed = encode_stretch(s->input, max_width_, s->last);
      } catch (...) {
        failure = std::current_exception();
      }
      hold.lock();
      s->packed = std::move(packed);
      s->state = State::packed;
      if (failure && !failure_) failure_ = failure;
      changed_.notify_all();
    }
  }

  std::vector<Slot> slots_;
  const unsigned max_width_;
  std::size_t handed_ = 0, written_ = 0;  // stretches handed in and written, in all
  std::mutex lock_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> pool_;
};

// Packs the stream that next(room, last) hands out a stretch at a time (in room, or as a view of
// the data; last set with the last one), up to lzw_stretches_at_once of them side by side; each
// goes to out in order once packed.
template <class Next>
void encode_lzw(Next&& next, unsigned max_width, unsigned threads, const Sink& out) {
  const unsigned at_once = std::min(resolve_threads(threads), lzw_stretches_at_once);
  if (at_once <= 1) {
    Bytes room;
    for (bool last = false; !last;) {
      const std::span<const std::uint8_t> stretch = next(room, last);
      out(encode_stretch(stretch, max_width, last));
    }
    return;
  }
  StretchWindow window(at_once, max_width);
  for (bool last = false; !last;) {
    if (window.full()) window.write_first(out);
    Bytes& room = window.room();
    const std::span<const std::uint8_t> stretch = next(room, last);
    window.hand_in(stretch, last);
  }
  while (!window.empty()) window.write_first(out);
}

}  // namespace

std::uint64_t lzw_memory_need(unsigned threads) {
  // Each stretch in hand: its input (for method 8 its run-length layer, and the carry into the
  // next), its output at the largest, and the dictionary.
  constexpr std::uint64_t stretch = stretch_size + 2 * (std::size_t{1} << 18) +
                                    packed_bound(stretch_size, 13) + (std::size_t{1} << 18);
  return std::min(std::max(1u, threads), lzw_stretches_at_once) * stretch;
}

void encode_method8_from(const Source& in, const Sink& out, unsigned width, unsigned threads) {
  if (width < 9 || width > 13) throw std::invalid_argument("LZW code width must be 9 to 13");
  const std::uint8_t width_byte = static_cast<std::uint8_t>(width);
  out({&width_byte, 1});
  // The run-length layer cut into stretches as it is made: a run's coding that crosses a cut
  // is carried into the next stretch.
  RunLengthPacker packer(in);
  Bytes carry;
  auto next = [&](Bytes& room, bool& last) {
    room.reserve(stretch_size + (std::size_t{1} << 18));  // kept from stretch to stretch
    room.assign(carry.begin(), carry.end());
    carry.clear();
    while (room.size() < stretch_size && !packer.done())
      packer.append(room, stretch_size - room.size());
    if (room.size() > stretch_size) {
      carry.assign(room.begin() + static_cast<std::ptrdiff_t>(stretch_size), room.end());
      room.resize(stretch_size);
    }
    last = carry.empty() && packer.done();
    return std::span<const std::uint8_t>(room);
  };
  encode_lzw(next, width, threads, out);
}

void encode_method9_from(const Source& in, const Sink& out, unsigned threads) {
  SourceReader reader(in);
  auto next = [&](Bytes& room, bool& last) {
    room.resize(stretch_size);
    room.resize(reader.read(room));
    last = !reader.more();
    return std::span<const std::uint8_t>(room);
  };
  encode_lzw(next, 13, threads, out);
}

Bytes encode_method8(std::span<const std::uint8_t> data, unsigned width, unsigned threads) {
  return gathered(
      [&](const Sink& out) { encode_method8_from(source_of(data), out, width, threads); });
}

Bytes encode_method9(std::span<const std::uint8_t> data, unsigned threads) {
  return gathered([&](const Sink& out) { encode_method9_from(source_of(data), out, threads); });
}

}  // namespace zum::encoders
