// The expansion pipeline: member data read in blocks, expanded by the method's decoder, written
// out when the output buffer runs short of room, checked by its CRC-16, with a ten-cell bar.
#pragma once

#include <cstdint>

#include "format/header.h"
#include "platform/platform.h"

namespace zum {

inline constexpr std::uint16_t progress_cells = 10;
inline constexpr std::uint16_t flush_threshold = 500;  // room this low or lower is written out

// The state of one expansion, reset for every member (the drive itself keeps the counts).
struct Expansion {
  std::uint16_t cells_shown;
  std::uint16_t output_fill;
  std::uint8_t* write_source;  // output_buffer, or input_buffer for stored members
  // The first bytes the member expands to, for the platforms that tell programs by them.
  std::uint8_t head[4];
  std::uint8_t head_size;
};
extern Expansion expansion;
extern dos::Handle output_handle;

// Writes the name as stored (up to its NUL, at most 13 bytes) with write_name_char; its length.
std::uint16_t write_member_name(const format::MemberHeader& header);

// Expands the member of the current header into output_handle. True when the decoder finished,
// the CRC matched and every byte was written; false after a reported failure.
bool expand_member();

// Whether the member just expanded is a program by its first bytes: an ELF header, or "#!".
bool expanded_program();

// Writes the waiting bytes. 0, the platform's error code, or code_short_write.
std::uint16_t flush_output();

// Cells due for done of total bytes: both halved together until they fit in 16 bits.
std::uint16_t progress_due(std::uint32_t done, std::uint32_t total, std::uint16_t cells);
void update_progress(std::uint32_t done, std::uint32_t total, std::uint16_t cells,
                     std::uint16_t& cells_shown);

}  // namespace zum
