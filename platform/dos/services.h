// DOS services that only the DOS archiver calls: directory searches, file stamps, truncation,
// far memory blocks and the console's standard output handle.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace dos {

// The fields of the transfer area that find_first and find_next fill.
inline constexpr unsigned found_attribute = 21;
inline constexpr unsigned found_time = 22;
inline constexpr unsigned found_date = 24;
inline constexpr unsigned found_size = 26;
inline constexpr unsigned found_name = 30;
inline constexpr std::uint8_t attribute_directory = 0x10;
// Normal, read-only, hidden and system files, and directories.
inline constexpr std::uint16_t search_files_and_folders = 0x17;

// The next entry of the search that find_first began in the current transfer area (4Fh).
std::uint16_t find_next();

struct Stamp {
  std::uint16_t date;
  std::uint16_t time;
  std::uint16_t error;
};
// The date and time words of an open file (5700h).
Stamp file_time(Handle handle);

// Cuts the file at its current position (a write of no bytes).
std::uint16_t truncate_here(Handle handle);

// A block of conventional memory anywhere DOS has one, reached by its segment (48h); 0 when DOS
// has no block that large.
std::uint16_t allocate_far(std::uint16_t paragraphs);

}  // namespace dos
