// Method 10 encoder: the 0x90 run-length scheme, then recycling LZW with greedy longest match.
//
// The encoder keeps the decoder's dictionary exactly: the same entry numbers, prefixes, suffixes,
// ages, history ring, layout, widths and recycling scan, updated at the same point (after each
// code, from the previous code and the first byte of the current one). A lookup table maps
// (prefix code, next byte) to the entry holding that pair, so the longest match is a walk down
// from the literal of the first byte.
//
// Why every code it writes decodes to the bytes it matched: the walk visits entries whose stored
// prefix is the node before, so the decoder's prefix chain from the last entry retraces the walk
// back to the literal. Such a chain has no loop and at most 7,935 entries, and only entries that
// exist are named: the entry an update is about to write is not in the table while the code is
// chosen. An entry whose chain loops (a recycled slot that became its own ancestor) cannot be
// reached by a walk that starts at a literal, so it is never named.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <span>
#include <vector>

#include "archiver/encoders/encoders.h"
#include "archiver/encoders/runlength.h"

namespace zum::encoders {

namespace {

constexpr std::uint16_t max_entry = 7935;
constexpr std::uint16_t table_slots = 7936;
constexpr std::uint16_t ring_size = 500;
constexpr int flagless_threshold = 375;
constexpr std::uint8_t age_written = 2;
constexpr std::uint8_t age_walked = 4;
// Bits into bytes, lowest first; the bytes go to the sink a part at a time.
class BitWriter {
 public:
  explicit BitWriter(const Sink& out) : out_(out) { bytes_.reserve(part + 8); }
  void put(std::uint32_t value, unsigned bits) {
    acc_ |= static_cast<std::uint64_t>(value) << filled_;
    filled_ += bits;
    while (filled_ >= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(acc_));
      acc_ >>= 8;
      filled_ -= 8;
    }
    if (bytes_.size() >= part) flush();
  }
  void finish() {
    if (filled_ > 0) bytes_.push_back(static_cast<std::uint8_t>(acc_));
    acc_ = 0;
    filled_ = 0;
    flush();
  }

 private:
  static constexpr std::size_t part = std::size_t{1} << 16;
  void flush() {
    out_(bytes_);
    bytes_.clear();
  }
  const Sink& out_;
  Bytes bytes_;
  std::uint64_t acc_ = 0;
  unsigned filled_ = 0;
};

std::uint16_t width_limit_for(unsigned width, bool flagged) {
  return static_cast<std::uint16_t>(flagged ? (1u << width) : (1u << width) - 256u);
}

// The lookup tables (every prefix code times every byte: 4 MB each) not in use, each all zero.
// A few are kept for the encodings that follow and the others given back, so that the tables in
// memory are about as many as the encodings running. Fresh ones come zeroed from calloc, which
// touches no page, so that a small member costs only the rows it uses.
class TablePool {
 public:
  static constexpr std::size_t table_size = static_cast<std::size_t>(table_slots + 256) * 256;
  TablePool() = default;
  TablePool(const TablePool&) = delete;
  TablePool& operator=(const TablePool&) = delete;
  ~TablePool() {
    for (std::uint16_t* t : free_) std::free(t);
  }
  std::uint16_t* take() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      if (!free_.empty()) {
        std::uint16_t* t = free_.back();
        free_.pop_back();
        return t;
      }
    }
    void* t = std::calloc(table_size, sizeof(std::uint16_t));
    if (t == nullptr) throw std::bad_alloc();
    return static_cast<std::uint16_t*>(t);
  }
  void give(std::uint16_t* t) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      if (free_.size() < kept) {
        free_.push_back(t);
        return;
      }
    }
    std::free(t);
  }

 private:
  static constexpr std::size_t kept = 2;
  std::mutex lock_;
  std::vector<std::uint16_t*> free_;
};

TablePool& lookup_tables() {
  static TablePool pool;
  return pool;
}

class Dictionary {
 public:
  // Each encoding leaves its lookup table empty again by clearing the pairs of its entries.
  Dictionary() : child_(lookup_tables().take()) {}
  ~Dictionary() {
    for (unsigned e = 1; e <= last_entry_; ++e) child_[key(prefix_[e], suffix_[e])] = 0;
    lookup_tables().give(child_);
  }
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  // The entry for string(code) followed by b, or 0.
  std::uint16_t find(int code, std::uint8_t b) const { return child_[key(code, b)]; }

  void write_code(BitWriter& bits, int code) const {
    if (flagged_) {
      if (code < 0) {
        bits.put(0, 1);
        bits.put(static_cast<std::uint32_t>(-1 - code), 8);
      } else {
        bits.put(1, 1);
        bits.put(static_cast<std::uint32_t>(code), code_width_);
      }
    } else {
      bits.put(static_cast<std::uint32_t>(code + 256), code_width_);
    }
  }

  // Everything the decoder does after expanding code (first byte first_byte).
  void apply(int code, std::uint8_t first_byte) {
    for (int e = code; e > 0; e = prefix_[e]) age_[e] = age_walked;
    if (previous_ != 0) update(code, first_byte);
    previous_ = code;
  }

 private:
  static std::size_t key(int code, std::uint8_t b) {
    return static_cast<std::size_t>(code + 256) * 256 + b;
  }

  void update(int code, std::uint8_t first_byte) {
    if (ring_[ring_cursor_] != 0) --ring_references_;
    ring_[ring_cursor_] = code > 0 ? 1 : 0;
    ring_references_ += ring_[ring_cursor_];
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
      const std::size_t old = key(prefix_[slot], suffix_[slot]);
      if (child_[old] == slot) child_[old] = 0;
    }
    prefix_[slot] = static_cast<std::int16_t>(previous_);
    suffix_[slot] = first_byte;
    age_[slot] = age_written;
    // A pair already present keeps its older entry; the duplicate is never named.
    const std::size_t fresh = key(previous_, first_byte);
    if (child_[fresh] == 0) child_[fresh] = slot;
  }

  std::uint16_t recycle_scan() {
    std::uint16_t e = recycle_cursor_;
    unsigned best = 257;
    std::uint16_t slot = 0;
    do {
      e = e == max_entry ? 1 : e + 1;
      if (age_[e] < best) {
        slot = e;
        best = age_[e];
      }
      --age_[e];
    } while (age_[e] != 0 && e != recycle_cursor_);
    recycle_cursor_ = e;
    return slot;
  }

  unsigned code_width_ = 1;
  bool flagged_ = true;
  std::uint16_t width_limit_ = 2;
  std::uint16_t last_entry_ = 0;
  int previous_ = 0;
  std::uint16_t recycle_cursor_ = 1;
  int ring_references_ = 0;
  unsigned ring_cursor_ = 0;
  std::array<std::int16_t, table_slots> prefix_{};
  std::array<std::uint8_t, table_slots> suffix_{};
  std::array<std::uint8_t, table_slots> age_{};
  std::array<std::uint8_t, ring_size> ring_{};
  std::uint16_t* child_;
};

}  // namespace

std::uint64_t method10_memory_need() {
  // The dictionary's lookup table (zeroed by calloc, so that only the rows used are touched),
  // its entries and the bit writer's part.
  constexpr std::uint64_t need = std::uint64_t{9} << 19;
  static_assert(TablePool::table_size * sizeof(std::uint16_t) + sizeof(Dictionary) +
                    (std::size_t{1} << 17) <=
                need);
  return need;
}

Bytes encode_method10(std::span<const std::uint8_t> data) {
  return gathered([&](const Sink& out) { encode_method10_from(source_of(data), out); });
}

void encode_method10_from(const Source& in, const Sink& out) {
  // The 0x90 run-length layer, made as the walk reaches it; what lies behind the walk goes.
  constexpr std::size_t part = std::size_t{1} << 16;
  RunLengthPacker packer(in);
  Bytes text;
  auto have = [&](std::size_t at) {
    while (at >= text.size() && !packer.done()) packer.append(text, part);
    return at < text.size();
  };
  Dictionary dict;
  BitWriter bits(out);
  for (std::size_t p = 0;;) {
    if (p >= part) {
      text.erase(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(p));
      p = 0;
    }
    if (!have(p)) break;
    const std::uint8_t first = text[p];
    int code = -1 - first;
    std::size_t q = p + 1;
    while (have(q)) {
      const std::uint16_t next = dict.find(code, text[q]);
      if (next == 0) break;
      code = next;
      ++q;
    }
    dict.write_code(bits, code);
    dict.apply(code, first);
    p = q;
  }
  dict.write_code(bits, 0);
  bits.finish();
}

}  // namespace zum::encoders
