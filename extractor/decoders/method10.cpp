// Method 10: recycling LZW under the 0x90 run-length layer.
//
// Codes are read least significant bit first. In the flagged layout a flag bit comes before each
// code (0: an 8-bit literal follows, 1: a code_width-bit reference, 0 being the end code); in the
// flagless layout every code is code_width bits, 0 to 255 being the literals 255 down to 0, 256
// the end code and 257 up the entries. The layout follows the share of references among the last
// 500 codes. Once all 7,935 entries exist, each new one replaces the entry a circular scan over
// the age counters picks.
//
// expand unpacks the scalar state into locals on entry and packs it back only when it returns 0.
// While at least four input bytes remain, a code is read from one 32-bit window, a single load
// (a code with its flag bit never needs more than 7 + 14 bits); near the end of the block the
// field is assembled byte by byte and the call can stop at any byte of it.
#include "extractor/decoders/method10.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "extractor/decoders/block_decoder.h"
#include "extractor/decoders/method10_layout.h"
#include "format/byte_order.h"

namespace zum::method10 {

namespace {

constexpr std::uint8_t escape_byte = 0x90;

constexpr unsigned low_bits(unsigned n) {
  return (1u << n) - 1u;
}

// Eight bytes as one little-endian word, so that eight age counters or string bytes are looked
// at together (format::load_le64 and store_le64, which compile to single loads and stores).
constexpr std::uint64_t lanes_01 = 0x0101010101010101u;
constexpr std::uint64_t lanes_80 = 0x8080808080808080u;
constexpr std::uint64_t lanes_90 = 0x9090909090909090u;

// Marks bit 7 of the lowest byte lane that is zero; lanes above a zero lane may be marked
// falsely, so only the lowest mark is used.
inline std::uint64_t zero_lanes(std::uint64_t x) {
  return (x - lanes_01) & ~x & lanes_80;
}
inline unsigned lane_of(std::uint64_t mark) {
  return static_cast<unsigned>(std::countr_zero(mark)) / 8u;
}

// Picks the slot for a new entry once the dictionary is full: from the entry after the cursor
// on, every entry passed loses one from its age (0 wraps to 255), and the scan stops at the
// first that reaches 0, or after a full lap. The slot is the first lowest age met. Ages before
// the stopping entry are never 1, so that is the first 0 met if there is one, else the stopping
// entry; only a full lap without either needs a second look for the first lowest.
struct ScanResult {
  std::uint16_t slot;
  std::uint16_t cursor;
};

ScanResult recycle_scan(std::uint16_t cursor, std::uint8_t* age) {
  unsigned first_zero = 0;
  unsigned stop = 0;
  unsigned pos = cursor == max_entry ? 1u : cursor + 1u;
#if defined(__SSE2__)
  if (pos <= max_entry + 1u - 16u) {
    // Sixteen counters at once where the host has a vector unit, which also answers most scans
    // that the eight-lane look below cannot: the lanes up to the first 1 are visited, and adding
    // the all-ones lanes of a compare takes one from each of them.
    auto* const p = reinterpret_cast<__m128i*>(age + pos);
    const __m128i x = _mm_loadu_si128(p);
    const unsigned ones =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(1))));
    if (ones != 0) {
      const unsigned visited = ones ^ (ones - 1);
      const unsigned zeros =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128()))) &
          visited;
      const auto lane = static_cast<unsigned>(std::countr_zero(ones));
      const __m128i lanes = _mm_set_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
      const __m128i take = _mm_cmplt_epi8(lanes, _mm_set1_epi8(static_cast<char>(lane + 1)));
      _mm_storeu_si128(p, _mm_add_epi8(x, take));
      stop = pos + lane;
      const unsigned slot =
          zeros != 0 ? pos + static_cast<unsigned>(std::countr_zero(zeros)) : stop;
      return {static_cast<std::uint16_t>(slot), static_cast<std::uint16_t>(stop)};
    }
  }
#endif
  if (!dos::small_code && pos <= max_entry + 1u - 8u) {
    // Most scans end within the first eight counters.
    std::uint8_t* p = age + pos;
    const std::uint64_t x = format::load_le64(p);
    std::uint64_t ones = zero_lanes(x ^ lanes_01);
    if (ones != 0) {
      ones &= ~ones + 1;
      const std::uint64_t visited = (ones << 1) - 1;
      const std::uint64_t zeros = zero_lanes(x) & visited;
      format::store_le64(p, ((x | lanes_80) - (lanes_01 & visited)) ^ (~x & lanes_80));
      stop = pos + lane_of(ones);
      const unsigned slot = zeros != 0 ? pos + lane_of(zeros) : stop;
      return {static_cast<std::uint16_t>(slot), static_cast<std::uint16_t>(stop)};
    }
  }
  unsigned left = max_entry;  // visits in one lap
  while (left != 0) {
    const unsigned run = max_entry + 1u - pos < left ? max_entry + 1u - pos : left;
    unsigned i = 0;
    for (; !dos::small_code && i + 8 <= run; i += 8) {
      std::uint8_t* p = age + pos + i;
      const std::uint64_t x = format::load_le64(p);
      std::uint64_t ones = zero_lanes(x ^ lanes_01);
      std::uint64_t visited = ~std::uint64_t{0};
      if (ones != 0) {
        ones &= ~ones + 1;          // the first lane that was 1
        visited = (ones << 1) - 1;  // that lane and all before it
      }
      if (first_zero == 0) {
        const std::uint64_t zeros = zero_lanes(x) & visited;
        if (zeros != 0) first_zero = pos + i + lane_of(zeros);
      }
      format::store_le64(p, ((x | lanes_80) - (lanes_01 & visited)) ^ (~x & lanes_80));
      if (ones != 0) {
        stop = pos + i + lane_of(ones);
        break;
      }
    }
    if (stop != 0) break;
    for (; i < run; ++i) {
      std::uint8_t& a = age[pos + i];
      if (a == 0 && first_zero == 0) first_zero = pos + i;
      --a;
      if (a == 0) {
        stop = pos + i;
        break;
      }
    }
    if (stop != 0) break;
    left -= run;
    pos = 1;
  }
  if (first_zero != 0)
    return {static_cast<std::uint16_t>(first_zero),
            static_cast<std::uint16_t>(stop != 0 ? stop : cursor)};
  if (stop != 0) return {static_cast<std::uint16_t>(stop), static_cast<std::uint16_t>(stop)};
  // A full lap: the cursor stays, and the first lowest age in visiting order is taken (every age
  // was 2 or more, so each lost one and their order stands).
  unsigned best = 256;
  unsigned slot = 0;
  unsigned e = cursor;
  do {
    e = e == max_entry ? 1u : e + 1u;
    if (age[e] < best) {
      best = age[e];
      slot = e;
    }
  } while (e != cursor);
  return {static_cast<std::uint16_t>(slot), cursor};
}

// Hints of 255 stand for strings of 255 bytes or more.
constexpr unsigned long_string = 255;

// Bytes of a string taken through the byte-wise run-length path at a time.
constexpr unsigned piece_size = 256;

// Writes count bytes of the string of code to dst, in their order, skipping the string's last
// skip bytes: the walk from the entry goes from the string's last byte to its first. The walk
// follows the rules of the exact walk in expand (and marks the entries it passes with age 4), so
// skip + count must not pass the string's length.
void put_string(WorkArea& w, int code, unsigned last_entry, unsigned skip, unsigned count,
                std::uint8_t* dst) {
  int e = code;
  unsigned passed = 0;
  auto step = [&]() -> std::uint8_t {
    if (e > 0 && e <= static_cast<int>(last_entry) && passed < stack_size - 1u) {
      w.age_table[e] = age_walked;
      const std::uint8_t suffix = w.suffix_table[e];
      e = w.prefix_table[e];
      ++passed;
      return suffix;
    }
    return e < 0 ? static_cast<std::uint8_t>(-1 - e) : 0xFF;
  };
  for (unsigned j = 0; j < skip; ++j) step();
  for (unsigned j = count; j != 0; --j) dst[j - 1] = step();
}

// Puts out copies of a run's byte, as many as are owed and fit; run_left keeps the rest.
std::uint8_t* put_run(std::uint8_t* op, std::uint8_t* out_end, std::uint8_t byte,
                      unsigned& run_left) {
  const auto room = static_cast<std::size_t>(out_end - op);
  const std::size_t n = run_left < room ? run_left : room;
  for (std::size_t i = 0; i < n; ++i) op[i] = byte;
  run_left -= static_cast<unsigned>(n);
  return op + n;
}

}  // namespace

void init(std::uint8_t* work) {
  WorkArea& w = work_area_of(work);
  Scalars s{};
  s.code_width = 1;
  s.width_limit = 2;
  s.flagged_mode = 1;
  s.recycle_cursor = 1;
  s.last_plain_byte = 0;  // a run before any plain byte repeats 0x00
  copy_bytes(&w.scalars, &s, sizeof s);
  w.resume_state = Resume::next_code;
  for (auto& slot : w.history_ring) slot = 0;
}

std::uint8_t expand(const std::uint8_t* in, std::uint16_t& inCount, std::uint8_t* out,
                    std::uint16_t& outCount, std::uint8_t* work, std::uint16_t last) {
  WorkArea& w = work_area_of(work);
  Scalars saved;
  copy_bytes(&saved, &w.scalars, sizeof saved);
  Resume state = w.resume_state;

  // The scalar state as locals, so that the loop keeps it in registers.
  unsigned code_width = saved.code_width;
  unsigned flagged_mode = saved.flagged_mode;
  unsigned last_entry = saved.last_entry;
  unsigned first_byte = saved.first_byte;
  int previous_code = saved.previous_code;
  int current_code = saved.current_code;
  std::uint16_t recycle_cursor = saved.recycle_cursor;
  unsigned stack_depth = saved.stack_depth;
  int ring_references = saved.ring_references;
  unsigned ring_cursor = saved.ring_cursor;
  unsigned escape_pending = saved.escape_pending;
  unsigned run_left = saved.run_left;
  std::uint8_t last_plain_byte = static_cast<std::uint8_t>(saved.last_plain_byte);
  unsigned bit_position = saved.bit_position;
  unsigned flag_bit = saved.flag_bit;
  unsigned bits_wanted = saved.bits_wanted;

  const std::uint8_t* ip = in;
  const std::uint8_t* const in_end = in + inCount;
  std::uint8_t* op = out;
  std::uint8_t* const out_end = out + outCount;
  unsigned value = 0;
  std::uint8_t b = 0;
  // The bytes of the current string still owed: at owed when a walk has put them somewhere (a
  // piece, or the stack, which ends where the hint bytes end), else only in the chain.
  std::uint8_t* const stack_top = w.length_hints + stack_size;
  const std::uint8_t* owed = nullptr;
  std::uint8_t piece[piece_size];
  if (state == Resume::stack || state == Resume::run) owed = stack_top - stack_depth;

  switch (state) {
    case Resume::next_code:
      goto next_code;
    case Resume::flag_bit:
      goto flag_bit_wanted;
    case Resume::field_start:
      goto field_start;
    case Resume::stack:
      goto stack;
    case Resume::run:
      goto run;
    case Resume::middle_byte:
      goto middle_byte;
    case Resume::last_byte:
      goto last_byte;
  }
  goto next_code;  // not reached: every state is listed

next_code:
  if (op == out_end) {
    if (ip == in_end && last != 0) goto finished;
    state = Resume::next_code;
    goto suspend;
  }
  if (!dos::small_code && in_end - ip >= 4) {
    const std::uint32_t window = format::load_le32(ip) >> bit_position;
    unsigned used;
    if (flagged_mode != 0) {
      flag_bit = window & 1u;
      const unsigned n = flag_bit != 0 ? code_width : 8u;
      value = (window >> 1) & low_bits(n);
      used = n + 1;
    } else {
      value = window & low_bits(code_width);
      used = code_width;
    }
    used += bit_position;
    ip += used >> 3;
    bit_position = used & 7u;
    goto code_complete;
  }
  bits_wanted = code_width;
  if (flagged_mode == 0) goto field_start;

flag_bit_wanted:
  if (ip == in_end) {
    state = Resume::flag_bit;
    goto out_of_input;
  }
  flag_bit = (*ip >> bit_position) & 1u;
  if (++bit_position == 8) {
    ++ip;
    bit_position = 0;
  }
  if (flag_bit == 0) bits_wanted = 8;

field_start:
  if (ip == in_end) {
    state = Resume::field_start;
    goto out_of_input;
  }
  {
    const unsigned have = 8u - bit_position;
    value = static_cast<unsigned>(*ip) >> bit_position;
    if (bits_wanted <= have) {
      value &= low_bits(bits_wanted);
      bit_position += bits_wanted;
      if (bit_position == 8) {
        ++ip;
        bit_position = 0;
      }
      goto code_complete;
    }
    ++ip;
    current_code = static_cast<int>(value);
    bit_position = bits_wanted - have;  // bits missing
    bits_wanted = have;                 // bits assembled
    if (bit_position <= 8) goto last_byte;
  }

middle_byte:
  if (ip == in_end) {
    state = Resume::middle_byte;
    goto out_of_input;
  }
  current_code |= static_cast<int>(static_cast<unsigned>(*ip++) << bits_wanted);
  bits_wanted += 8;
  bit_position -= 8;

last_byte:
  if (ip == in_end) {
    state = Resume::last_byte;
    goto out_of_input;
  }
  value = static_cast<unsigned>(current_code) |
          (static_cast<unsigned>(*ip) & low_bits(bit_position)) << bits_wanted;
  if (bit_position == 8) {
    ++ip;
    bit_position = 0;
  }

code_complete:
  if (flagged_mode != 0) {
    current_code = flag_bit != 0 ? static_cast<int>(value) : -1 - static_cast<int>(value);
  } else {
    current_code = static_cast<int>(value) - 256;
  }
  if (current_code == 0) {
    // End code: the rest of the offered input counts as consumed.
    outCount = static_cast<std::uint16_t>(op - out);
    return 1;
  }

  // The string of the code goes straight into the output. Its length is known before the walk
  // from the entry's length hint, so the walk is a counted loop that writes each byte in its
  // place, from the string's last byte back to its first, and whose end does not wait for the
  // chain's loads. The hint is checked as the walk goes: the chain must stay within the entries
  // written and end in a literal (or above last_entry, the byte 0xFF) after exactly that many
  // steps. A recycled entry changes the strings of every entry built on it, so a hint can be
  // stale; the exact walk below then measures the string and corrects the hint.
  //
  // This path takes strings with no 0x90 and no escape pending; bytes from the first 0x90 on go
  // through the byte-wise run-length path below.
  {
    // A literal, or a reference above last_entry (the byte 0xFF), is one byte: no steps.
    const bool is_entry = static_cast<unsigned>(current_code - 1) < last_entry;
    const unsigned hint = w.length_hints[is_entry ? current_code : 0];
    const unsigned length = is_entry ? hint : 1u;
    // Entries' hints are 2 to 255, 255 meaning "255 or more"; the last eight bytes of the room
    // are spare so that the string's first eight are stored as one word.
    if (!dos::small_code && escape_pending == 0 && length - 1u < long_string - 1u &&
        length + 8u <= static_cast<std::size_t>(out_end - op)) {
      int e = current_code;
      std::uint64_t tail = 0;  // the string's first eight bytes, the first one lowest
      unsigned escapes = 0;
      // One loop for every length: each byte is stored in its place and also shifted into tail,
      // whose store below rewrites the first eight with the same values.
      for (unsigned i = length - 1; i != 0; --i) {
        if (static_cast<unsigned>(e - 1) >= last_entry) goto measure;
        w.age_table[e] = age_walked;
        const std::uint8_t suffix = w.suffix_table[e];
        op[i] = suffix;
        tail = tail << 8 | suffix;
        escapes |= suffix == escape_byte ? 1u : 0u;
        e = w.prefix_table[e];
      }
      if (static_cast<unsigned>(e - 1) < last_entry) goto measure;  // the string is longer
      first_byte = e < 0 ? static_cast<std::uint8_t>(-1 - e) : 0xFF;
      tail = tail << 8 | first_byte;
      format::store_le64(op, tail);
      if ((escapes | (first_byte == escape_byte ? 1u : 0u)) == 0) {
        last_plain_byte = op[length - 1];
        op += length;
        goto string_done;
      }
      const std::uint64_t marks = zero_lanes(tail ^ lanes_90);
      // A 0x90 in the string: the bytes before the first one are final.
      unsigned plain = marks != 0 ? lane_of(marks) : 8u;
      while (plain < length && op[plain] != escape_byte) ++plain;
      op += plain;
      if (plain != 0) last_plain_byte = op[-1];
      stack_depth = length - plain;
      // The rest is in the output already (the room held it whole): it is taken from there.
      for (unsigned i = 0; i < stack_depth; ++i) piece[i] = op[i];
      owed = piece;
      goto stack_bytewise;
    }
  }
measure:
  // The exact walk: as many entries as the chain holds within the entries written, at most
  // stack_size - 1 of them (a damaged chain may loop), then a literal, or 0xFF where the chain
  // leaves the entries written or the limit is reached.
  {
    int e = current_code;
    unsigned passed = 0;
    while (e > 0 && e <= static_cast<int>(last_entry) && passed < stack_size - 1u) {
      w.age_table[e] = age_walked;
      e = w.prefix_table[e];
      ++passed;
    }
    first_byte = e < 0 ? static_cast<std::uint8_t>(-1 - e) : 0xFF;
    stack_depth = passed + 1;
    if (!dos::small_code && passed != 0) {  // an entry: its hint corrected
      w.length_hints[current_code] =
          static_cast<std::uint8_t>(stack_depth < long_string ? stack_depth : long_string);
    }
  }

stack:
  // The last stack_depth bytes of current_code's string are still to go through the run-length
  // layer. Until a walk has put them somewhere they are taken from the chain, which is unchanged
  // until the dictionary update that follows the string (setting age 4 again on the same entries
  // changes nothing, as no scan comes in between); each string is walked a bounded number of
  // times, and a later call takes what is owed from the stack.
  while (stack_depth != 0) {
    if (!dos::small_code && escape_pending == 0) {
      // Straight out, as much as fits, up to the first 0x90.
      const auto room = static_cast<unsigned>(out_end - op);
      const unsigned n = stack_depth < room ? stack_depth : room;
      if (owed != nullptr) {
        for (unsigned i = 0; i < n; ++i) op[i] = owed[i];
      } else {
        put_string(w, current_code, last_entry, stack_depth - n, n, op);
      }
      unsigned plain = 0;
      while (plain < n && op[plain] != escape_byte) ++plain;
      op += plain;
      if (owed != nullptr) owed += plain;
      if (plain != 0) last_plain_byte = op[-1];
      stack_depth -= plain;
      if (stack_depth == 0) break;
      if (op == out_end) {
        state = Resume::stack;
        goto suspend;
      }
    }
  stack_bytewise:
    // Byte by byte through the run-length layer, a piece of the string at a time. What is owed
    // is walked out once: into a piece when it fits one, else onto the stack.
    {
      if (owed == nullptr) {
        std::uint8_t* const at = stack_depth <= piece_size ? piece : stack_top - stack_depth;
        put_string(w, current_code, last_entry, 0, stack_depth, at);
        owed = at;
      }
      const unsigned n = stack_depth < piece_size ? stack_depth : piece_size;
      for (unsigned i = 0; i < n; ++i) {
        b = *owed++;
        --stack_depth;
        if (escape_pending != 0) {
          if (b == 0) {
            *op++ = escape_byte;
            escape_pending = 0;
          } else {
            run_left = b - 1u;
            op = put_run(op, out_end, last_plain_byte, run_left);
            if (run_left != 0) {
              state = Resume::run;
              goto suspend;
            }
            escape_pending = 0;
          }
        } else if (b == escape_byte) {
          escape_pending = 1;
        } else {
          *op++ = b;
          last_plain_byte = b;
        }
        if (op == out_end && stack_depth != 0) {
          state = Resume::stack;
          goto suspend;
        }
      }
    }
  }
  goto string_done;

run:
  // The rest of a run, then the rest of the string.
  op = put_run(op, out_end, last_plain_byte, run_left);
  if (run_left != 0) {
    state = Resume::run;
    goto suspend;
  }
  escape_pending = 0;
  if (op == out_end && stack_depth != 0) {
    state = Resume::stack;
    goto suspend;
  }
  goto stack;

string_done:
  // Dictionary update, once the whole string has gone through the run-length layer; the
  // member's first code makes no entry and is not recorded.
  owed = nullptr;
  if (previous_code != 0) {
    std::uint8_t& recorded = w.history_ring[ring_cursor];
    const std::uint8_t is_reference = current_code > 0 ? 1 : 0;
    ring_references += is_reference - recorded;
    recorded = is_reference;
    ring_cursor = ring_cursor == ring_size - 1 ? 0 : ring_cursor + 1;

    const unsigned wanted = ring_references < flagless_threshold ? 1 : 0;
    flagged_mode = wanted;

    // The new entry's string is previous_code's and one byte more. previous_code's hint was
    // checked or corrected when its string was put out; a literal, or a reference above
    // last_entry (the byte 0xFF), is one byte.
    const bool prefix_is_entry = static_cast<unsigned>(previous_code - 1) < last_entry;
    const unsigned prefix_hint = w.length_hints[prefix_is_entry ? previous_code : 0];
    const unsigned prefix_length = prefix_is_entry ? prefix_hint : 1u;
    unsigned slot;
    if (last_entry < max_entry) {
      slot = ++last_entry;
      // width_limit always follows from the width and the layout, so it is not kept in a
      // local; it is stored back with the rest of the state.
      if (last_entry >= width_limit_for(code_width, flagged_mode != 0)) ++code_width;
    } else {
      const ScanResult scan = recycle_scan(recycle_cursor, w.age_table);
      slot = scan.slot;
      recycle_cursor = scan.cursor;
    }
    w.prefix_table[slot] = static_cast<std::int16_t>(previous_code);
    w.suffix_table[slot] = static_cast<std::uint8_t>(first_byte);
    w.age_table[slot] = age_written;
    // Only the hinted path reads the hints; the small form has none.
    if (!dos::small_code) {
      w.length_hints[slot] =
          static_cast<std::uint8_t>(prefix_length < long_string ? prefix_length + 1 : long_string);
    }
  }
  previous_code = current_code;
  goto next_code;

out_of_input:
  // Every offered byte has been used up. On the last block the unfinished code is dropped.
  if (last != 0) goto finished;

suspend:
  // A string cut off by the room keeps what it owes on the stack, so that the next call copies
  // it from there instead of walking the chain again.
  if (stack_depth != 0 && owed != stack_top - stack_depth) {
    std::uint8_t* const at = stack_top - stack_depth;
    if (owed != nullptr) {
      for (unsigned i = 0; i < stack_depth; ++i) at[i] = owed[i];  // from a piece
    } else {
      put_string(w, current_code, last_entry, 0, stack_depth, at);
    }
  }
  saved.code_width = static_cast<std::uint8_t>(code_width);
  saved.flagged_mode = static_cast<std::uint8_t>(flagged_mode);
  saved.width_limit = width_limit_for(code_width, flagged_mode != 0);
  saved.last_entry = static_cast<std::uint16_t>(last_entry);
  saved.first_byte = static_cast<std::uint16_t>(first_byte);
  saved.previous_code = static_cast<std::int16_t>(previous_code);
  saved.current_code = static_cast<std::int16_t>(current_code);
  saved.recycle_cursor = recycle_cursor;
  saved.stack_depth = static_cast<std::uint16_t>(stack_depth);
  saved.ring_references = static_cast<std::int16_t>(ring_references);
  saved.ring_cursor = static_cast<std::uint16_t>(ring_cursor);
  saved.escape_pending = static_cast<std::uint16_t>(escape_pending);
  saved.run_left = static_cast<std::uint16_t>(run_left);
  saved.last_plain_byte = last_plain_byte;
  saved.bit_position = static_cast<std::uint16_t>(bit_position);
  saved.flag_bit = static_cast<std::uint16_t>(flag_bit);
  saved.bits_wanted = static_cast<std::uint16_t>(bits_wanted);
  copy_bytes(&w.scalars, &saved, sizeof saved);
  w.resume_state = state;
  inCount = static_cast<std::uint16_t>(ip - in);
  outCount = static_cast<std::uint16_t>(op - out);
  return 0;

finished:
  inCount = static_cast<std::uint16_t>(ip - in);
  outCount = static_cast<std::uint16_t>(op - out);
  return 1;
}

}  // namespace zum::method10
