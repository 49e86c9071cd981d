// Methods 8 and 9: chunked LZW, with the 0x90 run-length layer on top for method 8.
//
// The code stream is cut into chunks; a chunk of a code width n is n bytes and holds 8 codes,
// lowest bit first. After a clear code and after the code that makes the width grow, the rest of
// the chunk is skipped. A chunk cut by the end of a (non-final) input block is finished in
// carry_buffer from the start of the next block.
//
// One call runs handle_code -> put_string -> read_code -> handle_code ... and stops where it has to
// wait; resume_state names what it waits for:
//
//   code_pending    room, for a code already read         -> handle_code
//   string_output   room, for the rest of output_stack    -> put_string
//   run_output      room, for the rest of a counted run   -> put_run -> put_string (method 8)
//   chunk_carry     input, for the rest of a chunk cut by the end of a block
//                                                          -> complete_carry -> read_code
//   start           the first call after init: the pending "code" is a clear code
//
// Host layout notes: the current chunk is kept as an offset (the pipeline re-offers the
// unconsumed rest of a block in place, and that rest begins with the current chunk), so no
// addresses survive a call. Dictionary entries are packed into one 32-bit word each (suffix,
// prefix and the string length when it is short); the length lets a string that fits the room be
// written straight into the output, back to front, instead of going through output_stack. The
// single bytes have entries as well, so that a walk of a fixed number of steps gathers a short
// string in a register whatever its length, and one store writes it.
#include "extractor/decoders/lzw.h"

#include <cstddef>

#include "extractor/decoders/block_decoder.h"
#include "format/byte_order.h"

namespace zum::lzw {
namespace {

constexpr std::uint16_t clear_code = 256;
constexpr std::uint16_t first_entry = 256;
constexpr std::uint16_t table_size = 8192;
constexpr std::uint16_t widest = 13;
constexpr std::uint8_t escape = 0x90;

enum class Resume : std::uint8_t {
  start,          // no call has run since init
  string_output,  // output_stack holds the rest of a string
  run_output,     // the run-length layer owes copies of last_plain_byte
  chunk_carry,    // the block ended inside a chunk; carry_buffer holds its start
  code_pending,   // a code has been read and waits for room
};

// The state header: taken into locals at the start of expand, stored back before returning 0.
struct State {
  std::uint16_t stack_depth;
  std::uint16_t first_byte;
  std::uint16_t current_code;
  std::uint16_t previous_code;
  std::uint16_t last_plain_byte;
  std::uint16_t run_left;
  std::uint16_t escape_pending;
  std::uint16_t code_width;
  std::uint16_t max_code;
  std::uint16_t code_limit;
  std::uint16_t bit_limit;  // chunk bit offset at which a new chunk begins; 0 forces one
  std::uint16_t bit_offset;
  std::uint16_t next_code;
  std::uint16_t chunk_length;  // bytes of the current chunk taken from the current block
  std::uint16_t carry_count;
  std::uint16_t max_width;
  Resume resume_state;
  std::uint8_t rle_mode;
  std::uint8_t chunk_in_carry;       // the current chunk is read from carry_buffer
  std::uint8_t byte_entries_intact;  // a string deeper than stack_free has not overwritten them
};

// A dictionary entry: suffix in bits 0-7, in bits 8-18 the length of the entry's string (0 when it
// is too long to note, or not known), and in bits 19-31 the slot of its prefix code.
//
// Code c >= 256 has its entry in slot c - 256; the single bytes follow the dictionary entries in
// slots 7,936 to 8,191, each its own prefix, so a walk along the prefixes that reaches the first
// byte of a string stays there. Those 256 slots share their memory with the far end of
// output_stack, which grows from its other end: only a string longer than stack_free bytes
// overwrites them, and they are rebuilt before the next walk that needs them.
using Entry = std::uint32_t;
constexpr unsigned length_shift = 8;
constexpr unsigned link_shift = 19;
constexpr std::uint32_t longest_noted = (1u << (link_shift - length_shift)) - 1;
constexpr unsigned byte_slots = table_size - first_entry;  // slot of the single byte 0
constexpr std::size_t stack_size = table_size;
constexpr std::size_t stack_free = stack_size - 256 * sizeof(Entry);

inline unsigned slot_of(unsigned code) {
  return (code - first_entry) & (table_size - 1);
}
inline Entry make_entry(std::uint16_t prefix, std::uint8_t suffix, std::uint32_t length) {
  if (length > longest_noted) length = 0;
  return suffix | length << length_shift |
         static_cast<std::uint32_t>(slot_of(prefix)) << link_shift;
}
inline std::uint8_t suffix_of(Entry e) {
  return static_cast<std::uint8_t>(e);
}
inline unsigned link_of(Entry e) {
  return e >> link_shift;
}
inline std::uint16_t prefix_of(Entry e) {
  return static_cast<std::uint16_t>((link_of(e) + first_entry) & (table_size - 1));
}
inline std::uint32_t length_of(Entry e) {
  return (e >> length_shift) & longest_noted;
}

struct Work {
  State state;
  // Entries 256 to 8,191, then the single bytes; after them the rest of output_stack, which holds
  // the current string in order, ending at the stack's end.
  Entry table[byte_slots + stack_size / sizeof(Entry)];
  std::uint8_t carry_buffer[widest];
};
static_assert(sizeof(Work) <= work_area_size, "the LZW tables must fit the work area");

inline Work& work_of(std::uint8_t* work) {
  return *reinterpret_cast<Work*>(work);
}

// Appends n bytes to carry_buffer; n never takes it past the widest chunk.
inline void carry(Work& w, std::uint16_t at, const std::uint8_t* from, std::uint16_t n) {
  for (std::uint16_t i = 0; i < n && at + i < widest; ++i) w.carry_buffer[at + i] = from[i];
}

inline std::uint8_t* stack_end(Work& w) {
  return reinterpret_cast<std::uint8_t*>(w.table + byte_slots) + stack_size;
}

inline void build_byte_entries(Work& w) {
  for (unsigned b = 0; b < 256; ++b) w.table[byte_slots + b] = make_entry(b, b, 1);
}

// Length of the string of code c as noted in the dictionary (0: unknown).
inline std::uint32_t noted_length(const Work& w, std::uint16_t c) {
  return c < first_entry ? 1 : length_of(w.table[c - first_entry]);
}

// The fast path of method 9: codes whose strings fit the room, read from chunks that lie whole in
// the block with two bytes to spare, so that no resume check is needed per code. It stops, with
// its state in f, at the first code that needs the general path (a clear code, the end of the
// data, a string too long to note or too long for the room) or where a chunk would begin that the
// block does not hold whole. Its output is that of the general path, step for step.
struct FastState {
  const std::uint8_t* chunk;
  const std::uint8_t* chunk_next;
  std::uint8_t* out;
  std::uint8_t* out_end;
  unsigned avail;
  unsigned chunk_length;
  unsigned bit_offset;
  unsigned bit_limit;
  unsigned code_width;
  unsigned next_code;
  unsigned max_code;
  unsigned code_limit;
  unsigned max_width;
  unsigned previous_code;
  unsigned first_byte;
  unsigned code;        // read and not yet handled
  unsigned last_plain;  // method 8: the last byte written, the one a run would repeat
};

// True when one of the eight bytes of v is the run-length escape.
inline bool holds_escape(std::uint64_t v) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  const std::uint64_t t = v ^ (ones * escape);
  return ((t - ones) & ~t & (ones << 7)) != 0;
}

// Returns true when it stopped with f.code read and not handled, false when it stopped where a
// new chunk begins (f.bit_offset >= f.bit_limit).
//
// With the run-length layer (method 8) it runs only while no escape is pending and stops at a
// string that holds the escape byte: every other string goes out as it is.
template <bool run_length>
inline bool run_fast(FastState& f, Entry* const entries) {
  const std::uint8_t* chunk = f.chunk;
  const std::uint8_t* chunk_next = f.chunk_next;
  std::uint8_t* out = f.out;
  std::uint8_t* const out_end = f.out_end;
  unsigned avail = f.avail;
  unsigned chunk_length = f.chunk_length;
  unsigned bit_offset = f.bit_offset;
  unsigned bit_limit = f.bit_limit;
  unsigned code_width = f.code_width;
  unsigned next_code = f.next_code;
  unsigned max_code = f.max_code;
  const unsigned code_limit = f.code_limit;
  unsigned previous_code = f.previous_code;
  unsigned first_byte = f.first_byte;
  unsigned code = f.code;
  unsigned last_plain = f.last_plain;
  unsigned code_mask = (1u << code_width) - 1;
  bool pending = true;

  for (;;) {
    if (code == clear_code) break;
    const unsigned incoming = code;
    unsigned extra = 0;
    unsigned c = code;
    if (c >= next_code) {
      extra = 1;
      c = previous_code;
      if (c >= next_code) break;
    }
    const Entry e0 = entries[slot_of(c)];
    const unsigned noted = length_of(e0);
    const std::size_t room = static_cast<std::size_t>(out_end - out);
    if (noted - 1u < 8u && room >= 16) {
      // A fixed number of steps, so that no branch depends on the exact length: once the walk
      // reaches the string's first byte it stays on that byte's slot. The bytes gather last one
      // first; one store writes the string, and the bytes after it are overwritten later.
      std::uint64_t gathered = suffix_of(e0);
      unsigned x = link_of(e0);
      for (int i = 0; i < 4; ++i) {
        const Entry e = entries[x];
        gathered = gathered << 8 | suffix_of(e);
        x = link_of(e);
      }
      if (noted > 5) {
        for (int i = 0; i < 3; ++i) {
          const Entry e = entries[x];
          gathered = gathered << 8 | suffix_of(e);
          x = link_of(e);
        }
        gathered >>= 8 * (8 - noted);
      } else {
        gathered >>= 8 * (5 - noted);
      }
      if (run_length && holds_escape(gathered)) break;
      format::store_le64(out, gathered);
      first_byte = static_cast<std::uint8_t>(gathered);
      out[noted] = static_cast<std::uint8_t>(first_byte);  // kept only for a code not yet made
    } else {
      if (noted == 0 || noted + extra > room) break;
      std::uint8_t* p = out + noted - 1;
      unsigned x = slot_of(c);
      bool escaped = false;
      for (unsigned n = noted - 1; n != 0; --n) {
        const Entry e = entries[x];
        *p-- = suffix_of(e);
        if (run_length) escaped |= suffix_of(e) == escape;
        x = link_of(e);
      }
      const std::uint8_t first = suffix_of(entries[x]);
      *out = first;
      // Written beyond out only: the general path writes this string again.
      if (run_length && (escaped || first == escape)) break;
      first_byte = first;
      if (extra) out[noted] = first;
    }
    if (run_length) last_plain = extra ? first_byte : suffix_of(e0);
    out += noted + extra;

    if (next_code < code_limit) {
      std::uint32_t length = 0;
      if (previous_code < next_code) {
        const std::uint32_t prefix_length = length_of(entries[slot_of(previous_code)]);
        if (prefix_length != 0) length = prefix_length + 1;
      }
      entries[slot_of(next_code)] = make_entry(static_cast<std::uint16_t>(previous_code),
                                               static_cast<std::uint8_t>(first_byte), length);
      ++next_code;
      if (next_code > max_code) {
        bit_limit = 0;
        ++code_width;
        code_mask = (1u << code_width) - 1;
        max_code = code_width == f.max_width ? code_limit : code_mask;
      }
    }
    previous_code = incoming;

    if (bit_offset >= bit_limit) {
      // A new chunk, if the block holds it whole and two bytes more for the reads below.
      if (avail - chunk_length < code_width + 2) {
        pending = false;
        break;
      }
      avail -= chunk_length;
      chunk = chunk_next;
      chunk_length = code_width;
      chunk_next = chunk + code_width;
      bit_offset = 0;
      bit_limit = 7 * code_width + 1;
    }
    // The last code of a whole chunk begins two bytes before the chunk's end, so the four bytes
    // read lie within the chunk and the two bytes the block holds after it.
    code = (format::load_le32(chunk + (bit_offset >> 3)) >> (bit_offset & 7u)) & code_mask;
    bit_offset += code_width;
  }

  f.chunk = chunk;
  f.chunk_next = chunk_next;
  f.out = out;
  f.avail = avail;
  f.chunk_length = chunk_length;
  f.bit_offset = bit_offset;
  f.bit_limit = bit_limit;
  f.code_width = code_width;
  f.next_code = next_code;
  f.max_code = max_code;
  f.previous_code = previous_code;
  f.first_byte = first_byte;
  f.code = code;
  f.last_plain = last_plain;
  return pending;
}

}  // namespace

void init(std::uint8_t* work, std::uint16_t max_width, std::uint16_t mode) {
  Work& w = work_of(work);
  State s;
  copy_bytes(&s, &w.state, sizeof s);
  s.stack_depth = 0;
  s.current_code = clear_code;
  // Set here rather than left as the last member left them, so that the first code of a
  // member, and a run before any plain byte, give the same bytes whatever ran before: a code
  // at or above next_code as the first one ends the data.
  s.previous_code = clear_code;
  s.first_byte = 0;
  s.last_plain_byte = 0;
  s.code_width = 9;
  s.max_code = 511;
  // The pipeline passes at most 13; a wider value could not address the tables.
  s.code_limit = max_width >= widest ? table_size : static_cast<std::uint16_t>(1u << max_width);
  s.max_width = max_width;
  s.rle_mode = static_cast<std::uint8_t>(mode);
  s.escape_pending = 0;
  s.bit_offset = 0;
  s.chunk_length = 0;
  s.resume_state = Resume::start;
  build_byte_entries(w);
  s.byte_entries_intact = 1;
  copy_bytes(&w.state, &s, sizeof s);
}

std::uint8_t expand(const std::uint8_t* in, std::uint16_t& inCount, std::uint8_t* out,
                    std::uint16_t& outCount, std::uint8_t* work, std::uint16_t last) {
  Work& w = work_of(work);
  State s;
  copy_bytes(&s, &w.state, sizeof s);

  std::uint8_t* const out_start = out;
  std::uint8_t* const out_end = out + outCount;
  // Bytes of the block from the start of the current chunk on (the chunk's own bytes included).
  std::uint16_t avail = inCount;
  const std::uint8_t* chunk = s.chunk_in_carry ? w.carry_buffer : in;
  const std::uint8_t* chunk_next = in + s.chunk_length;
  Entry* const entries = w.table;
  // output_stack from its end: the byte pushed d-th lies d bytes before stack_top.
  std::uint8_t* const stack_top = stack_end(w);

  // The hot fields of the state header live in registers during the call.
  unsigned bit_offset = s.bit_offset;
  unsigned bit_limit = s.bit_limit;
  unsigned code_width = s.code_width;
  unsigned next_code = s.next_code;
  unsigned max_code = s.max_code;
  unsigned previous_code = s.previous_code;
  unsigned first_byte = s.first_byte;
  unsigned current_code = s.current_code;
  const unsigned code_limit = s.code_limit;
  const unsigned max_width = s.max_width;

  unsigned code = 0;
  unsigned incoming = 0;
  std::uint16_t depth = 0;
  std::uint8_t extra = 0;
  std::uint16_t k = 0;

  switch (s.resume_state) {
    case Resume::start:
      chunk_next = in;
      goto handle_code;
    case Resume::string_output:
      goto put_string;
    case Resume::run_output:
      goto put_run;
    case Resume::chunk_carry:
      goto complete_carry;
    case Resume::code_pending:
      goto handle_code;
  }
  goto handle_code;

handle_code:
  // Room used up before the code is handled: with the last block used up the member ends here,
  // codes still waiting in a carried final chunk included.
  if (out == out_end) {
    if (avail == 0 && last != 0) goto ended;
    s.resume_state = Resume::code_pending;
    goto suspend;
  }
  if (!dos::small_code && s.escape_pending == 0 && !s.chunk_in_carry &&
      avail >= s.chunk_length + 2u) {
    if (!s.byte_entries_intact) {
      build_byte_entries(w);
      s.byte_entries_intact = 1;
    }
    FastState f{chunk,          chunk_next,       out,       out_end,       avail,
                s.chunk_length, bit_offset,       bit_limit, code_width,    next_code,
                max_code,       code_limit,       max_width, previous_code, first_byte,
                current_code,   s.last_plain_byte};
    const bool pending = s.rle_mode == 0 ? run_fast<false>(f, entries) : run_fast<true>(f, entries);
    s.last_plain_byte = static_cast<std::uint16_t>(f.last_plain);
    chunk = f.chunk;
    chunk_next = f.chunk_next;
    out = f.out;
    avail = static_cast<std::uint16_t>(f.avail);
    s.chunk_length = static_cast<std::uint16_t>(f.chunk_length);
    bit_offset = f.bit_offset;
    bit_limit = f.bit_limit;
    code_width = f.code_width;
    next_code = f.next_code;
    max_code = f.max_code;
    previous_code = f.previous_code;
    first_byte = f.first_byte;
    current_code = f.code;
    if (!pending) goto read_code;
    if (out == out_end) {
      s.resume_state = Resume::code_pending;
      goto suspend;
    }
  }
  code = current_code;
  if (code == clear_code) {
    next_code = first_entry;
    code_width = 9;
    max_code = 511;
    bit_limit = 0;
    goto read_code;
  }
  incoming = code;
  extra = 0;
  if (code >= next_code) {
    // Not yet in the dictionary: the string of the previous code and its own first byte.
    extra = 1;
    code = previous_code;
    if (code >= next_code) goto ended;
  }

  if (s.rle_mode == 0) {
    // Straight into the output, back to front, when the noted length fits the room. A noted
    // length is exact: entries below next_code were all made since the last clear, each from a
    // prefix below its own number, and an entry whose prefix was not has no length noted. The
    // walk is counted, not tested per byte, so that its end is known before the loads finish.
    const Entry e0 = entries[code >= first_entry ? code - first_entry : 0];
    const unsigned noted = code >= first_entry ? length_of(e0) : 1;
    if (noted != 0 && noted + extra <= static_cast<std::size_t>(out_end - out)) {
      std::uint8_t* p = out + noted - 1;
      unsigned c = code;
      for (unsigned n = noted - 1; n != 0; --n) {
        const Entry e = entries[c - first_entry];
        *p-- = suffix_of(e);
        c = prefix_of(e);
      }
      if (c < first_entry) {
        *out = static_cast<std::uint8_t>(c);
        if (extra) out[noted] = static_cast<std::uint8_t>(first_byte);
        out += noted + extra;
        first_byte = c;
        s.stack_depth = 0;
        goto add_entry;
      }
    }
  }

  // The string onto output_stack, last byte first.
  depth = 0;
  if (extra) stack_top[-++depth] = static_cast<std::uint8_t>(first_byte);
  while (code >= first_entry) {
    // A chain this deep, or one that leads to an entry not yet made (whose bytes are what an
    // earlier dictionary left), comes only from damaged data: it ends the member's data.
    if (depth == table_size - 1 || code >= next_code) goto ended;
    const Entry e = entries[code - first_entry];
    stack_top[-++depth] = suffix_of(e);
    code = prefix_of(e);
  }
  first_byte = code;
  stack_top[-++depth] = static_cast<std::uint8_t>(code);
  s.stack_depth = depth;
  if (depth > stack_free) s.byte_entries_intact = 0;

add_entry:
  if (next_code < code_limit) {
    // A prefix at or above next_code (only damaged data, or the first code after a start)
    // leads into entries of an earlier dictionary: its length is not noted.
    std::uint32_t length = 0;
    if (previous_code < first_entry) {
      length = 2;
    } else if (previous_code < next_code) {
      const std::uint32_t prefix_length = noted_length(w, previous_code);
      if (prefix_length != 0) length = prefix_length + 1;
    }
    entries[next_code - first_entry] =
        make_entry(previous_code, static_cast<std::uint8_t>(first_byte), length);
    ++next_code;
    if (next_code > max_code) {
      bit_limit = 0;  // the rest of the chunk is skipped
      ++code_width;
      max_code =
          code_width == max_width ? code_limit : static_cast<std::uint16_t>((1u << code_width) - 1);
    }
  }
  previous_code = incoming;
  if (s.stack_depth == 0) goto read_code;

put_string:
  depth = s.stack_depth;
  if (s.rle_mode == 0) {
    while (depth != 0 && out != out_end) *out++ = stack_top[-depth--];
  } else {
    while (depth != 0 && out != out_end) {
      const std::uint8_t b = stack_top[-depth--];
      if (s.escape_pending != 0) {
        if (b == 0) {
          *out++ = escape;
          s.escape_pending = 0;
        } else {
          s.run_left = static_cast<std::uint16_t>(b - 1);
          s.stack_depth = depth;
          goto put_run;
        }
      } else if (b == escape) {
        s.escape_pending = 1;
      } else {
        *out++ = b;
        s.last_plain_byte = b;
      }
    }
  }
  s.stack_depth = depth;
  if (depth != 0) {
    s.resume_state = Resume::string_output;
    goto suspend;
  }
  goto read_code;

put_run : {
  std::uint16_t n = s.run_left;
  if (n > out_end - out) n = static_cast<std::uint16_t>(out_end - out);
  const auto repeat = static_cast<std::uint8_t>(s.last_plain_byte);
  for (std::uint16_t i = 0; i < n; ++i) *out++ = repeat;
  s.run_left = static_cast<std::uint16_t>(s.run_left - n);
  if (s.run_left != 0) {
    s.resume_state = Resume::run_output;
    goto suspend;
  }
  s.escape_pending = 0;
  goto put_string;
}

read_code:
  if (bit_offset >= bit_limit) {
    // A new chunk begins where the previous one ended.
    const std::uint8_t* start = chunk_next;
    avail = static_cast<std::uint16_t>(avail - s.chunk_length);
    if (avail >= code_width) {
      k = code_width;
    } else if (last != 0) {
      if (avail < 2) goto ended;
      k = avail;
    } else {
      carry(w, 0, start, avail);
      s.carry_count = avail;
      s.chunk_length = 0;
      avail = 0;
      s.resume_state = Resume::chunk_carry;
      goto suspend;
    }
    chunk = start;
    s.chunk_in_carry = 0;
    chunk_next = start + k;
    s.chunk_length = k;
    bit_offset = 0;
    bit_limit = static_cast<std::uint16_t>(8 * k - code_width + 1);
  }
  {
    const std::uint8_t* p = chunk + (bit_offset >> 3);
    const unsigned shift = bit_offset & 7u;
    std::uint32_t v = p[0] | static_cast<std::uint32_t>(p[1]) << 8;
    if (shift + code_width > 16) v |= static_cast<std::uint32_t>(p[2]) << 16;
    current_code = static_cast<std::uint16_t>((v >> shift) & ((1u << code_width) - 1));
    bit_offset = static_cast<std::uint16_t>(bit_offset + code_width);
  }
  goto handle_code;

complete_carry : {
  // The new block supplies the rest of the chunk whose start is in carry_buffer.
  const std::uint16_t need = static_cast<std::uint16_t>(code_width - s.carry_count);
  if (avail >= need) {
    carry(w, s.carry_count, in, need);
    chunk_next = in + need;
    s.chunk_length = need;
    k = code_width;
  } else {
    carry(w, s.carry_count, in, avail);
    s.carry_count = static_cast<std::uint16_t>(s.carry_count + avail);
    s.chunk_length = avail;
    if (last == 0) {
      avail = 0;
      goto suspend;
    }
    if (s.carry_count < 2) goto ended;
    chunk_next = in + avail;
    k = s.carry_count;
  }
  chunk = w.carry_buffer;
  s.chunk_in_carry = 1;
  bit_offset = 0;
  bit_limit = static_cast<std::uint16_t>(8 * k - code_width + 1);
  goto read_code;
}

suspend:
  s.bit_offset = static_cast<std::uint16_t>(bit_offset);
  s.bit_limit = static_cast<std::uint16_t>(bit_limit);
  s.code_width = static_cast<std::uint16_t>(code_width);
  s.next_code = static_cast<std::uint16_t>(next_code);
  s.max_code = static_cast<std::uint16_t>(max_code);
  s.previous_code = static_cast<std::uint16_t>(previous_code);
  s.first_byte = static_cast<std::uint16_t>(first_byte);
  s.current_code = static_cast<std::uint16_t>(current_code);
  inCount = static_cast<std::uint16_t>(inCount - avail);
  outCount = static_cast<std::uint16_t>(out - out_start);
  copy_bytes(&w.state, &s, sizeof s);
  return 0;

ended:
  outCount = static_cast<std::uint16_t>(out - out_start);
  return 1;
}

}  // namespace zum::lzw
