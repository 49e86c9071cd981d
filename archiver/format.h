// The archiver's face of the format module (format/): the member header with its fields decoded,
// appenders for the bytes it writes, and the DOS words of host times. The layout, the validity
// rule, the byte order and the date clamp are the format module's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "format/byte_order.h"
#include "format/dos_date.h"
#include "format/header.h"

namespace zum::archive {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t header_size = format::member_header_size;
inline constexpr std::size_t name_field_size = format::file_name_size;
using format::header_marker;
using format::max_compressed_size;
using format::max_expanded_size;
using format::record_marker;
using format::RecordType;
inline constexpr std::size_t record_head_size = format::record_head_size;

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
  std::uint8_t b[2];
  format::store_le16(b, v);
  out.insert(out.end(), b, b + 2);
}
inline void put32(Bytes& out, std::uint32_t v) {
  std::uint8_t b[4];
  format::store_le32(b, v);
  out.insert(out.end(), b, b + 4);
}

using format::DosStamp;
using format::DosWords;
// The fields of DOS words as they stand (no range check: stored words show as they are).
inline DosStamp decode_stamp(std::uint16_t date, std::uint16_t time) {
  return format::decode_dos_words(date, time);
}
// Local time to DOS words, clamped by the format's one rule (clamped set when it applied).
DosWords dos_words_from_time(std::time_t t);
// DOS words read as local time.
std::time_t time_from_dos_words(std::uint16_t date, std::uint16_t time);

}  // namespace zum::archive
