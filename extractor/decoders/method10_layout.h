// Method 10: how the decoder lays out the 40,214-byte work area.
//
// The scalar state comes first (34 bytes), then the length hints, the three entry tables and the
// history ring. The two byte-wide scalars sit side by side so that no padding is needed and every
// 16-bit field and table is 2-byte aligned; the whole record is exactly the work area.
//
// The 7,936 bytes after the scalars are the place of the string stack, which holds the current
// string while it goes out. The decoder writes most strings straight into the output, so the
// bytes hold one length hint per entry: the length of the entry's string when it was last known,
// 255 standing for 255 bytes or more. Only when the room runs out inside a string do the bytes
// it still owes go onto the stack, in their order and ending at the last byte, where the next
// call copies them from; they overwrite the hints of the highest entries. A hint is checked on
// every walk and corrected when it is wrong (a recycled entry has changed the string, or the
// stack has overwritten it), so it only ever decides how a string is walked, never what comes
// out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extractor/decoders/block_decoder.h"

namespace zum::method10 {

inline constexpr std::uint16_t max_entry = 7935;    // entries are numbered 1 to 7,935
inline constexpr std::uint16_t table_slots = 7936;  // slot 0 is never an entry
inline constexpr std::uint16_t stack_size = 7936;   // the longest string: 7,935 entries + literal
inline constexpr std::uint16_t ring_size = 500;     // codes of history the layout choice looks at
inline constexpr std::int16_t flagless_threshold = 375;  // references among them that go flagless
inline constexpr std::uint8_t max_width = 13;
inline constexpr std::uint8_t age_written = 2;
inline constexpr std::uint8_t age_walked = 4;

// Entry number at which the code width grows, for a width and a layout.
constexpr std::uint16_t width_limit_for(unsigned width, bool flagged) {
  return static_cast<std::uint16_t>(flagged ? (1u << width) : (1u << width) - 256u);
}

// Where the next expand call continues; named for what it waits for.
//
//   next_code -> flag_bit (flagged only) -> field_start -> middle_byte -> last_byte
//       ^                                  (a field may end in any of these three)
//       |                                                   |
//   dictionary update <- stack <-> run  <- string built <---+
enum class Resume : std::uint16_t {
  next_code = 0,    // room ran out at a code boundary
  flag_bit = 1,     // no input for the flag bit
  field_start = 2,  // no input for the first part of the code field
  stack = 3,        // room ran out inside a string: its last stack_depth bytes are on the stack
  run = 4,          // room ran out inside a run of the run-length layer
  middle_byte = 5,  // no input for the whole middle byte of a three-byte field
  last_byte = 6,    // no input for the last, partial byte of a field
};

// The scalar state, copied into a local record on entry and stored back on every return of 0.
struct Scalars {
  std::uint8_t code_width;       // bits in a code field, 1 to 13; never decreases
  std::uint8_t flagged_mode;     // 1 flagged layout, 0 flagless
  std::uint16_t width_limit;     // entry number at which code_width grows
  std::uint16_t last_entry;      // newest entry; 0 while the dictionary is empty
  std::uint16_t first_byte;      // first byte of the current code's string
  std::int16_t previous_code;    // 0 before the member's first code
  std::int16_t current_code;     // the code being assembled, then expanded
  std::uint16_t recycle_cursor;  // entry at which the last recycling scan stopped
  std::uint16_t stack_depth;     // bytes of the current string still to go out: its last ones
  std::int16_t ring_references;  // slots of history_ring holding 1
  std::uint16_t ring_cursor;     // next slot of history_ring to overwrite
  std::uint16_t escape_pending;  // a 0x90 was taken, its count byte was not
  std::uint16_t run_left;        // copies of last_plain_byte still owed
  std::uint16_t last_plain_byte;
  // While a field spans bytes: bits still missing; otherwise bits used of the current byte.
  std::uint16_t bit_position;
  std::uint16_t flag_bit;
  // While a field spans bytes: bits already assembled; otherwise the field's length.
  std::uint16_t bits_wanted;
};

struct WorkArea {
  Scalars scalars;
  Resume resume_state;
  std::uint8_t length_hints[table_slots];  // per entry, and the stack at its top; see above
  std::int16_t prefix_table[table_slots];  // a literal (-1 - byte) or an entry number
  std::uint8_t suffix_table[table_slots];
  std::uint8_t age_table[table_slots];
  std::uint8_t history_ring[ring_size];  // 1 where a recorded code was a reference
};

static_assert(sizeof(Scalars) == 32);
static_assert(offsetof(WorkArea, length_hints) == 34);
static_assert(sizeof(WorkArea) == work_area_size, "method 10 fills the work area exactly");

// The work area as the decoder's record. The block comes from the platform's memory services,
// which hand out paragraph-aligned storage.
inline WorkArea& work_area_of(std::uint8_t* work) {
  return *reinterpret_cast<WorkArea*>(work);
}

}  // namespace zum::method10
