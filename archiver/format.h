// The bytes of a ZUM archive as the archiver writes and reads them: the 29-byte member header,
// the end marker, the trailer records and the DOS date and time words the headers carry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

namespace zum::archive {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t header_size = 29;
inline constexpr std::size_t name_field_size = 13;
inline constexpr std::uint8_t header_marker = 0x1A;
inline constexpr std::uint8_t record_marker = 0xFE;
inline constexpr std::size_t record_head_size = 8;

// The largest sizes a header may state and still be read as valid.
inline constexpr std::uint32_t max_compressed_size = 0x7FFFFFFF;
inline constexpr std::uint32_t max_expanded_size = 0x1CAFFFF;  // 30,081,023

enum class RecordType : std::uint8_t { end = 0, comment = 1, directory = 2 };

struct MemberHeader {
  std::uint8_t marker = header_marker;
  std::uint8_t method = 0;
  std::array<std::uint8_t, name_field_size> file_name{};
  std::uint32_t compressed_size = 0;
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  std::uint16_t crc = 0;
  std::uint32_t expanded_size = 0;

  // The name up to its NUL, at most the 13 bytes of the field.
  std::string name() const;
};

// Fills the name field: the name, a NUL, zeros behind it. The name must fit (12 bytes at most).
void set_name(MemberHeader& header, const std::string& name);

std::array<std::uint8_t, header_size> encode_header(const MemberHeader& header);
MemberHeader decode_header(std::span<const std::uint8_t, header_size> bytes);

// The extractor's rule: marker, method at most 11, and the high words of both sizes in range.
bool header_is_valid(const MemberHeader& header);

// Appends one trailer record: marker, type, index, length, data.
void append_record(Bytes& out, std::uint8_t type, std::uint16_t index,
                   std::span<const std::uint8_t> data);

inline void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(Bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
inline std::uint16_t get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// DOS date and time words, decoded field by field (no range check: stored words show as they are).
struct DosStamp {
  unsigned year, month, day, hour, minute, second;
};
DosStamp decode_stamp(std::uint16_t date, std::uint16_t time);

struct DosWords {
  std::uint16_t date;
  std::uint16_t time;
  bool clamped = false;  // the time lies outside what the words carry
};
// Local time to DOS words; years before 1980 give 1980-01-01 00:00:00, after 2107 the last day
// (clamped set).
DosWords dos_words_from_time(std::time_t t);
// DOS words read as local time.
std::time_t time_from_dos_words(std::uint16_t date, std::uint16_t time);

}  // namespace zum::archive
