// Method 11: LZ77 over an 8,192-byte window, with literals, match lengths and the end code read
// through a code tree that the member stores ahead of its codes.
//
// Resume states, named for what the next call waits for:
//
//   count_low -> count_high -> width -> entries        the member's header
//        |  (tree built, window of spaces)
//        v
//   symbol -> tree_walk -> (literal) ------------------> symbol
//                       -> (end code) -> finished, result 1
//                       -> (length) -> match_room -> distance_high -> distance_low -> symbol
//
// Any state can stop for input; symbol (after a literal that used up the room) and match_room
// (a match no shorter than the room left) stop for room.
//
// Layout: the work area holds the state record, the tree entries, a lookup table built from the
// tree once per member, and a history buffer. Output is decoded into the history, where every
// match finds its source right behind it (8,192 spaces stand before the member's first byte), and
// is copied to the caller's buffer at each return. When the history fills up, its last 8,192
// bytes move back to its start.
//
// The bit-by-bit walk of the tree defines the result; the lookup table resolves the first
// table_bits steps of a walk at once and hands longer walks back to the bit-by-bit loop.
#include "extractor/decoders/method11.h"

#include <cstddef>
#include <cstring>

#include "extractor/decoders/block_decoder.h"
#include "extractor/decoders/method11_codes.h"
#include "format/byte_order.h"

namespace zum::method11 {
namespace {

enum class Resume : std::uint8_t {
  count_low,      // the first byte of the entry count
  count_high,     // its second byte
  width,          // the entry-width byte
  entries,        // inside the tree entries
  tree_walk,      // in a walk, at `node`, all held bits used
  symbol,         // at the root
  match_room,     // a match of `length` waits for room greater than its length
  distance_high,  // the high part of the distance of a match of `length`
  distance_low,   // its low bits, `low_bits` of them, after `high`
};

constexpr unsigned table_bits = 12;
constexpr std::uint16_t leaf_flag = 0x8000;  // in code_tree: the entry is a leaf
constexpr std::uint16_t sub_flag = 0x8000;   // in the lookup table: a walk longer than table_bits
constexpr unsigned history_size = 28 * 1024;
constexpr unsigned history_slack = 16;  // the wide match copy writes up to 15 bytes ahead
// The most output one call produces; larger room than this is simply not used up.
constexpr unsigned max_room = history_size - window_size - history_slack;
// More room than three literals fill: they go without a room test between them.
constexpr unsigned fast_room = 4;
constexpr unsigned fast_input = 8;

struct State {
  std::uint64_t bit_buffer;  // pending bits, the next one in bit 0; zero above bit_count
  std::uint32_t history_pos;
  std::uint16_t entry_count;
  std::uint16_t output_position;  // 60 plus the bytes written so far; stops at 65,535
  std::uint16_t entries_left;
  std::uint16_t node;
  std::uint16_t length;
  std::uint16_t high;
  std::uint8_t width;
  std::uint8_t low_bits;
  std::uint8_t bit_count;
  Resume resume_state;
};

struct Work {
  State state;
  std::uint16_t code_tree[max_entries];
  // Leaf: code length in bits 9..12, symbol in bits 0..8. Else sub_flag | the node reached.
  std::uint16_t lookup[1u << table_bits];
  std::uint8_t history[history_size];
};

constexpr unsigned table_mask = (1u << table_bits) - 1;

// A lookup entry that is a literal: a leaf (bit 15 clear) whose symbol is below 256 (bit 8).
inline bool is_literal(unsigned e) {
  return (e & (sub_flag | 0x100)) == 0;
}

// H and its code length together, for one load per distance.
struct DistanceEntry {
  std::uint8_t high;
  std::uint8_t length;
};
struct DistanceLookup {
  DistanceEntry entry[256];
};
constexpr DistanceLookup make_distance_lookup() {
  DistanceLookup t{};
  for (unsigned v = 0; v < 256; ++v) {
    t.entry[v].high = distance_tables.high[v];
    t.entry[v].length = distance_tables.length[distance_tables.high[v]];
  }
  return t;
}
constexpr DistanceLookup distance_lookup = make_distance_lookup();

constexpr std::size_t work_alignment = alignof(Work);
static_assert(sizeof(Work) + work_alignment - 1 <= work_area_size);
static_assert(max_room >= 4096);
static_assert(max_symbol < 512 && table_bits < 16);

Work& work_of(std::uint8_t* work) {
  auto address = reinterpret_cast<std::uintptr_t>(work);
  auto skip = (work_alignment - address % work_alignment) % work_alignment;
  return *reinterpret_cast<Work*>(work + skip);
}

// Resolves every walk of up to table_bits steps from the root: a leaf fills all the entries
// whose low bits are its code; a walk still inside the tree after table_bits steps stores the
// node it reached. Walks are bounded by the depth, so a tree with loops is handled too.
void build_lookup(Work& w, unsigned n) {
  struct Item {
    std::uint16_t node;
    std::uint16_t code;
    std::uint8_t depth;
  };
  Item stack[2 * table_bits + 2];
  unsigned top = 0;
  stack[top++] = {static_cast<std::uint16_t>(n - 2), 0, 0};
  while (top != 0) {
    Item it = stack[--top];
    for (unsigned b = 0; b < 2; ++b) {
      std::uint16_t e = w.code_tree[it.node + b];
      unsigned code = it.code | (b << it.depth);
      unsigned depth = it.depth + 1u;
      if (e & leaf_flag) {
        auto value = static_cast<std::uint16_t>((depth << 9) | (e & 0x1FF));
        for (unsigned c = code; c < (1u << table_bits); c += 1u << depth) w.lookup[c] = value;
      } else if (depth == table_bits) {
        w.lookup[code] = static_cast<std::uint16_t>(sub_flag | e);
      } else {
        stack[top++] = {e, static_cast<std::uint16_t>(code), static_cast<std::uint8_t>(depth)};
      }
    }
  }
}

// A forward copy of length bytes from distance back, the same as byte by byte. May write up to
// fifteen bytes past the end of the copy when distance is at least 8.
inline void copy_match(std::uint8_t* op, unsigned distance, unsigned length) {
  const std::uint8_t* src = op - distance;
  if (distance >= 16) {
    std::uint8_t* end = op + length;
    do {
      std::memcpy(op, src, 16);
      op += 16;
      src += 16;
    } while (op < end);
  } else if (distance >= 8) {
    std::uint8_t* end = op + length;
    do {
      std::memcpy(op, src, 8);
      op += 8;
      src += 8;
    } while (op < end);
  } else if (distance == 1) {
    std::memset(op, op[-1], length);
  } else {
    for (unsigned i = 0; i < length; ++i) op[i] = src[i];
  }
}

}  // namespace

void init(std::uint8_t* work) {
  State& s = work_of(work).state;
  s = State{};  // no bits held, no entries, nothing written
  s.resume_state = Resume::count_low;
  s.output_position = 60;
}

std::uint8_t expand(const std::uint8_t* in, std::uint16_t& inCount, std::uint8_t* out,
                    std::uint16_t& outCount, std::uint8_t* work, std::uint16_t last) {
  Work& w = work_of(work);
  State s = w.state;
  const std::uint8_t* ip = in;
  const std::uint8_t* const in_end = in + inCount;
  std::uint64_t bits = s.bit_buffer;
  unsigned count = s.bit_count;
  std::uint8_t* op_start = nullptr;
  std::uint8_t* op = nullptr;
  std::uint8_t* op_end = nullptr;
  unsigned length = s.length;

  // Takes whole bytes while they fit (at most 63 bits held); bits above count stay zero, so that
  // bits missing at the end of the final block read as 0 bits.
  auto fill = [&] {
    while (count <= 55 && ip != in_end) {
      bits |= std::uint64_t{*ip++} << count;
      count += 8;
    }
  };
  auto drop = [&](unsigned n) {
    if (n > count) n = count;  // missing bits at the end of the final block count as 0 bits
    bits >>= n;
    count -= n;
  };
  // Ends the call: the output goes to the caller, the counts and the state are stored.
  auto leave = [&](std::uint8_t result) {
    unsigned produced = 0;
    if (op != nullptr) {
      produced = static_cast<unsigned>(op - op_start);
      std::memcpy(out, op_start, produced);
      s.history_pos = static_cast<std::uint32_t>(op - w.history);
      unsigned position = s.output_position + produced;
      s.output_position = static_cast<std::uint16_t>(position > 65535 ? 65535 : position);
    }
    s.bit_buffer = bits & ((std::uint64_t{1} << count) - 1);
    s.bit_count = static_cast<std::uint8_t>(count);
    s.length = static_cast<std::uint16_t>(length);
    w.state = s;
    inCount = static_cast<std::uint16_t>(ip - in);
    outCount = static_cast<std::uint16_t>(produced);
    return result;
  };
  // Input ran out: the member ends on the final block, else the next call goes on here.
  auto wait = [&] { return leave(last ? 1 : 0); };

  // The header: entry count, entry width, the entries.
  switch (s.resume_state) {
    case Resume::count_low:
      fill();
      if (count < 8) return wait();
      s.entry_count = static_cast<std::uint16_t>(bits & 0xFF);
      drop(8);
      s.resume_state = Resume::count_high;
      [[fallthrough]];
    case Resume::count_high:
      fill();
      if (count < 8) return wait();
      s.entry_count = static_cast<std::uint16_t>(s.entry_count | (bits & 0xFF) << 8);
      drop(8);
      if (s.entry_count < 2 || s.entry_count > max_entries) return leave(1);
      s.resume_state = Resume::width;
      [[fallthrough]];
    case Resume::width:
      fill();
      if (count < 8) return wait();
      s.width = static_cast<std::uint8_t>(bits & 0xFF);
      drop(8);
      if (s.width < 1 || s.width > 16) return leave(1);
      s.entries_left = s.entry_count;
      s.resume_state = Resume::entries;
      [[fallthrough]];
    case Resume::entries: {
      const unsigned n = s.entry_count;
      while (s.entries_left != 0) {
        if (count < s.width) fill();
        if (count < s.width) return wait();
        auto v = static_cast<unsigned>(bits & ((1u << s.width) - 1));
        drop(s.width);
        std::uint16_t entry;
        if (v < n) {
          if (v > n - 2) return leave(1);
          entry = static_cast<std::uint16_t>(v);
        } else {
          if (v - n > max_symbol) return leave(1);
          entry = static_cast<std::uint16_t>(leaf_flag | (v - n));
        }
        w.code_tree[n - s.entries_left] = entry;
        --s.entries_left;
      }
      build_lookup(w, n);
      std::memset(w.history, ' ', window_size);
      s.history_pos = window_size;
      s.resume_state = Resume::symbol;
      break;
    }
    default:
      break;
  }

  // The codes.
  unsigned room = outCount < max_room ? outCount : max_room;
  if (room == 0) return leave(0);
  if (s.history_pos + room + history_slack > history_size) {
    std::memmove(w.history, w.history + s.history_pos - window_size, window_size);
    s.history_pos = window_size;
  }
  op_start = w.history + s.history_pos;
  op = op_start;
  op_end = op + room;
  const unsigned root = s.entry_count - 2u;
  const std::uint16_t* const tree = w.code_tree;
  const std::uint16_t* const lookup = w.lookup;
  const DistanceTables& dist = distance_tables;
  unsigned node = s.node;

  for (;;) {
    switch (s.resume_state) {
      case Resume::symbol:
        // Fast path: whole symbols through the lookup table while eight input bytes remain, the
        // room tested after each literal and before each match as in the walk below. After a
        // refill at least 56 bits are held: three table codes of up to 12 bits and a distance of
        // up to 15 bits fit; only a walk longer than the table refills again.
        while (!dos::small_code && in_end - ip >= static_cast<std::ptrdiff_t>(fast_input)) {
          // Bits above count are the next input bytes.
          bits |= format::load_le64(ip) << count;
          ip += (63 - count) >> 3;
          count |= 56;
          unsigned e = lookup[bits & table_mask];
          if (op_end - op >= static_cast<std::ptrdiff_t>(fast_room) && is_literal(e)) {
            bits >>= e >> 9;
            count -= e >> 9;
            *op++ = static_cast<std::uint8_t>(e);
            e = lookup[bits & table_mask];
            if (is_literal(e)) {
              bits >>= e >> 9;
              count -= e >> 9;
              *op++ = static_cast<std::uint8_t>(e);
              e = lookup[bits & table_mask];
              if (is_literal(e)) {
                bits >>= e >> 9;
                count -= e >> 9;
                *op++ = static_cast<std::uint8_t>(e);
                continue;
              }
            }
          }
          unsigned sym = 0;
          if (!(e & sub_flag)) {
            sym = e & 0x1FF;
            bits >>= e >> 9;
            count -= e >> 9;
          } else {
            bits >>= table_bits;
            count -= table_bits;
            node = e & 0x3FF;
            for (;;) {
              if (count == 0) {
                if (in_end - ip < static_cast<std::ptrdiff_t>(fast_input)) break;
                bits |= format::load_le64(ip);
                ip += 7;
                count = 56;
              }
              std::uint16_t t = tree[node + (bits & 1)];
              bits >>= 1;
              --count;
              if (t & leaf_flag) {
                node = 0xFFFF;
                sym = t & 0x7FFF;
                break;
              }
              node = t;
            }
            if (node != 0xFFFF) {  // out of input inside the walk
              bits &= (std::uint64_t{1} << count) - 1;
              s.resume_state = Resume::tree_walk;
              goto next_state;
            }
          }
          if (sym < 256) {
            *op++ = static_cast<std::uint8_t>(sym);
            if (op == op_end) return leave(0);
            continue;
          }
          if (sym == end_symbol) return leave(1);
          length = sym - 254;
          if (op_end - op <= static_cast<std::ptrdiff_t>(length)) {
            s.resume_state = Resume::match_room;
            return leave(0);
          }
          if (count < 15) {
            if (in_end - ip < static_cast<std::ptrdiff_t>(fast_input)) {
              bits &= (std::uint64_t{1} << count) - 1;
              s.resume_state = Resume::distance_high;
              goto next_state;
            }
            bits |= format::load_le64(ip) << count;
            ip += (63 - count) >> 3;
            count |= 56;
          }
          const DistanceEntry d = distance_lookup.entry[bits & 0xFF];
          bits >>= d.length;
          count -= d.length;
          const unsigned written = s.output_position + static_cast<unsigned>(op - op_start);
          const unsigned nb = written >= 4096 ? 7 : low_bit_count(written);
          const unsigned low = static_cast<unsigned>(bits & ((1u << nb) - 1));
          bits >>= nb;
          count -= nb;
          copy_match(op, (unsigned{d.high} << nb) + low + 1, length);
          op += length;
        }
        bits &= (std::uint64_t{1} << count) - 1;
        node = root;
        [[fallthrough]];
      case Resume::tree_walk: {
        std::uint16_t t;
        for (;;) {
          if (count == 0) {
            fill();
            if (count == 0) {
              s.node = static_cast<std::uint16_t>(node);
              s.resume_state = Resume::tree_walk;
              return wait();
            }
          }
          t = tree[node + (bits & 1)];
          bits >>= 1;
          --count;
          if (t & leaf_flag) break;
          node = t;
        }
        unsigned sym = t & 0x7FFF;
        if (sym < 256) {
          *op++ = static_cast<std::uint8_t>(sym);
          s.resume_state = Resume::symbol;
          if (op == op_end) return leave(0);
          break;
        }
        if (sym == end_symbol) return leave(1);
        length = sym - 254;
        s.resume_state = Resume::match_room;
        [[fallthrough]];
      }
      case Resume::match_room:
        if (op_end - op <= static_cast<std::ptrdiff_t>(length)) return leave(0);
        s.resume_state = Resume::distance_high;
        [[fallthrough]];
      case Resume::distance_high:
        if (count < 8) fill();
        if (count < 8 && !last) return leave(0);
        s.high = dist.high[bits & 0xFF];
        drop(dist.length[s.high]);
        s.low_bits = static_cast<std::uint8_t>(
            low_bit_count(s.output_position + static_cast<unsigned>(op - op_start)));
        s.resume_state = Resume::distance_low;
        [[fallthrough]];
      case Resume::distance_low: {
        if (count < s.low_bits) fill();
        if (count < s.low_bits && !last) return leave(0);
        unsigned low = static_cast<unsigned>(bits & ((1u << s.low_bits) - 1));
        drop(s.low_bits);
        unsigned distance = (static_cast<unsigned>(s.high) << s.low_bits) + low + 1;
        const std::uint8_t* src = op - distance;
        for (unsigned i = 0; i < length; ++i) op[i] = src[i];
        op += length;
        s.resume_state = Resume::symbol;
        break;
      }
      default:
        return leave(1);
    }
  next_state:;
  }
}

}  // namespace zum::method11
