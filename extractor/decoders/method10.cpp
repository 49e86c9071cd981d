// Method 10: recycling LZW under the 0x90 run-length layer.
//
// Codes are read least significant bit first. In the flagged layout a flag bit comes before each
// code (0: an 8-bit literal follows, 1: a code_width-bit reference, 0 being the end code); in the
// flagless layout every code is code_width bits, 0 to 255 being the literals 255 down to 0, 256
// the end code and 257 up the entries. The layout follows the share of references among the last
// 500 codes. Once all 7,935 entries exist, each new one replaces the entry a circular scan over
// the age counters picks.
//
// expand keeps the scalar state in a local record and stores it back only when it returns 0.
// While at least three input bytes remain, a code is read from one 24-bit window (a code with
// its flag bit never needs more than 7 + 14 bits); near the end of the block the field is
// assembled byte by byte and the call can stop at any byte of it.
#include "extractor/decoders/method10.h"

#include "extractor/decoders/block_decoder.h"
#include "extractor/decoders/method10_layout.h"

namespace zum::method10 {

namespace {

constexpr std::uint8_t escape_byte = 0x90;

constexpr unsigned low_bits(unsigned n) {
  return (1u << n) - 1u;
}

// Picks the slot for a new entry once the dictionary is full: the entry with the lowest age
// (the first one met among equals) from the cursor on, ageing every entry passed, stopping at the
// first that reaches 0 or after a full lap.
std::uint16_t recycle_scan(Scalars& s, std::uint8_t* age) {
  std::uint16_t e = s.recycle_cursor;
  unsigned best = 257;
  std::uint16_t slot = 0;
  do {
    e = e == max_entry ? 1 : static_cast<std::uint16_t>(e + 1);
    if (age[e] < best) {
      slot = e;
      best = age[e];
    }
    --age[e];
  } while (age[e] != 0 && e != s.recycle_cursor);
  s.recycle_cursor = e;
  return slot;
}

// After the whole string of code c has gone through the run-length layer.
void update_dictionary(Scalars& s, WorkArea& w, std::int16_t c) {
  std::uint8_t& slot_of_ring = w.history_ring[s.ring_cursor];
  if (slot_of_ring != 0) --s.ring_references;
  slot_of_ring = c > 0 ? 1 : 0;
  s.ring_references = static_cast<std::int16_t>(s.ring_references + slot_of_ring);
  s.ring_cursor =
      s.ring_cursor == ring_size - 1 ? 0 : static_cast<std::uint16_t>(s.ring_cursor + 1);

  const std::uint8_t wanted = s.ring_references < flagless_threshold ? 1 : 0;
  if (wanted != s.flagged_mode) {
    s.flagged_mode = wanted;
    s.width_limit = width_limit_for(s.code_width, wanted != 0);
  }

  std::uint16_t slot;
  if (s.last_entry < max_entry) {
    slot = ++s.last_entry;
    if (s.last_entry >= s.width_limit) {
      ++s.code_width;
      s.width_limit = width_limit_for(s.code_width, s.flagged_mode != 0);
    }
  } else {
    slot = recycle_scan(s, w.age_table);
  }
  w.prefix_table[slot] = s.previous_code;
  w.suffix_table[slot] = static_cast<std::uint8_t>(s.first_byte);
  w.age_table[slot] = age_written;
}

// Pushes the string of code c (never 0) and sets first_byte. A reference above last_entry is the
// single byte 0xFF. On damaged data a chain may lead above last_entry or around a loop: the walk
// then ends with 0xFF as the string's first byte, so it reads only written entries and pushes at
// most stack_size bytes.
void build_string(Scalars& s, WorkArea& w, std::int16_t c) {
  std::uint16_t depth = 0;
  if (c > static_cast<std::int16_t>(s.last_entry)) {
    w.output_stack[depth++] = 0xFF;
    s.first_byte = 0xFF;
    s.stack_depth = depth;
    return;
  }
  std::int16_t e = c;
  while (e > 0) {
    if (e > static_cast<std::int16_t>(s.last_entry) || depth == stack_size - 1) {
      e = 0;  // damaged chain: ends as the byte 0xFF below
      break;
    }
    w.age_table[e] = age_walked;
    w.output_stack[depth++] = w.suffix_table[e];
    e = w.prefix_table[e];
  }
  const auto first = static_cast<std::uint8_t>(-1 - e);
  w.output_stack[depth++] = first;
  s.first_byte = first;
  s.stack_depth = depth;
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
  Scalars s;
  copy_bytes(&s, &w.scalars, sizeof s);
  Resume state = w.resume_state;

  const std::uint8_t* ip = in;
  const std::uint8_t* const in_end = in + inCount;
  std::uint8_t* op = out;
  std::uint8_t* const out_end = out + outCount;
  unsigned value = 0;
  std::uint8_t b = 0;

  switch (state) {
    case Resume::next_code:
      goto next_code;
    case Resume::flag_bit:
      goto flag_bit;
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
  if (in_end - ip >= 3) {
    std::uint32_t window =
        (static_cast<std::uint32_t>(ip[0]) | static_cast<std::uint32_t>(ip[1]) << 8 |
         static_cast<std::uint32_t>(ip[2]) << 16) >>
        s.bit_position;
    unsigned used;
    if (s.flagged_mode != 0) {
      s.flag_bit = window & 1u;
      const unsigned n = s.flag_bit != 0 ? s.code_width : 8u;
      value = (window >> 1) & low_bits(n);
      used = n + 1;
    } else {
      value = window & low_bits(s.code_width);
      used = s.code_width;
    }
    used += s.bit_position;
    ip += used >> 3;
    s.bit_position = static_cast<std::uint16_t>(used & 7u);
    goto code_complete;
  }
  s.bits_wanted = s.code_width;
  if (s.flagged_mode == 0) goto field_start;

flag_bit:
  if (ip == in_end) {
    state = Resume::flag_bit;
    goto out_of_input;
  }
  s.flag_bit = (*ip >> s.bit_position) & 1u;
  if (++s.bit_position == 8) {
    ++ip;
    s.bit_position = 0;
  }
  if (s.flag_bit == 0) s.bits_wanted = 8;

field_start:
  if (ip == in_end) {
    state = Resume::field_start;
    goto out_of_input;
  }
  {
    const unsigned have = 8u - s.bit_position;
    value = static_cast<unsigned>(*ip) >> s.bit_position;
    if (s.bits_wanted <= have) {
      value &= low_bits(s.bits_wanted);
      s.bit_position = static_cast<std::uint16_t>(s.bit_position + s.bits_wanted);
      if (s.bit_position == 8) {
        ++ip;
        s.bit_position = 0;
      }
      goto code_complete;
    }
    ++ip;
    s.current_code = static_cast<std::int16_t>(value);
    s.bit_position = static_cast<std::uint16_t>(s.bits_wanted - have);  // bits missing
    s.bits_wanted = static_cast<std::uint16_t>(have);                   // bits assembled
    if (s.bit_position <= 8) goto last_byte;
  }

middle_byte:
  if (ip == in_end) {
    state = Resume::middle_byte;
    goto out_of_input;
  }
  s.current_code = static_cast<std::int16_t>(static_cast<unsigned>(s.current_code) |
                                             static_cast<unsigned>(*ip++) << s.bits_wanted);
  s.bits_wanted = static_cast<std::uint16_t>(s.bits_wanted + 8);
  s.bit_position = static_cast<std::uint16_t>(s.bit_position - 8);

last_byte:
  if (ip == in_end) {
    state = Resume::last_byte;
    goto out_of_input;
  }
  value = static_cast<unsigned>(s.current_code) |
          (static_cast<unsigned>(*ip) & low_bits(s.bit_position)) << s.bits_wanted;
  if (s.bit_position == 8) {
    ++ip;
    s.bit_position = 0;
  }

code_complete:
  if (s.flagged_mode != 0) {
    s.current_code = s.flag_bit != 0 ? static_cast<std::int16_t>(value)
                                     : static_cast<std::int16_t>(-1 - static_cast<int>(value));
  } else {
    s.current_code = static_cast<std::int16_t>(static_cast<int>(value) - 256);
  }
  if (s.current_code == 0) {
    // End code: the rest of the offered input counts as consumed.
    outCount = static_cast<std::uint16_t>(op - out);
    return 1;
  }
  build_string(s, w, s.current_code);

stack:
  while (s.stack_depth != 0) {
    b = w.output_stack[--s.stack_depth];
    if (s.escape_pending != 0) {
      if (b == 0) {
        *op++ = escape_byte;
        s.escape_pending = 0;
      } else {
        s.run_left = static_cast<std::uint16_t>(b - 1);
      run:
        const auto room = static_cast<std::size_t>(out_end - op);
        const std::size_t n = s.run_left < room ? s.run_left : room;
        for (std::size_t i = 0; i < n; ++i) op[i] = static_cast<std::uint8_t>(s.last_plain_byte);
        op += n;
        s.run_left = static_cast<std::uint16_t>(s.run_left - n);
        if (s.run_left != 0) {
          state = Resume::run;
          goto suspend;
        }
        s.escape_pending = 0;
      }
    } else if (b == escape_byte) {
      s.escape_pending = 1;
    } else {
      // Plain bytes: copy the stretch up to the next 0x90 or the end of the room in one go.
      *op++ = b;
      std::uint16_t depth = s.stack_depth;
      std::uint8_t plain = b;
      while (depth != 0 && op != out_end) {
        const std::uint8_t next = w.output_stack[depth - 1];
        if (next == escape_byte) break;
        *op++ = next;
        plain = next;
        --depth;
      }
      s.stack_depth = depth;
      s.last_plain_byte = plain;
    }
    if (op == out_end && s.stack_depth != 0) {
      state = Resume::stack;
      goto suspend;
    }
  }
  if (s.previous_code != 0) update_dictionary(s, w, s.current_code);
  s.previous_code = s.current_code;
  goto next_code;

out_of_input:
  // Every offered byte has been used up. On the last block the unfinished code is dropped.
  if (last != 0) goto finished;

suspend:
  copy_bytes(&w.scalars, &s, sizeof s);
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
