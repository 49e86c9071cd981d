// The archive's layout: the 29-byte member header and its validity rule, the end marker, the
// 8-byte head of a trailer record, and the rule by which a reader finds its way back after a bad
// header or record. Plain bytes as they stand in the archive; the accessors read the
// little-endian fields.
//
// An archive: members (a header, then compressed_size bytes of data), the end marker 0x1A 0x00,
// then the trailer: records, ending with the end record 0xFE 0x00.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/byte_order.h"
#include "format/method.h"

namespace zum::format {

inline constexpr std::uint8_t header_marker = 0x1A;
inline constexpr std::uint16_t file_name_size = 13;  // 12 characters and a NUL

// The largest sizes a valid header states: the high word of compressed_size is not negative as a
// signed number, and that of expanded_size at most 0x1CA.
inline constexpr std::uint32_t max_compressed_size = 0x7FFFFFFF;
inline constexpr std::uint32_t max_expanded_size = 0x1CAFFFF;  // 30,081,023

struct MemberHeader {
  std::uint8_t marker;
  std::uint8_t method;
  char file_name[file_name_size];  // NUL-terminated within the field, or all 13 bytes used
  std::uint8_t compressed_size[4];
  std::uint8_t date[2];
  std::uint8_t time[2];
  std::uint8_t crc[2];
  std::uint8_t expanded_size[4];
};
static_assert(sizeof(MemberHeader) == 29);
static_assert(offsetof(MemberHeader, compressed_size) == 15);
static_assert(offsetof(MemberHeader, date) == 19);
static_assert(offsetof(MemberHeader, time) == 21);
static_assert(offsetof(MemberHeader, crc) == 23);
static_assert(offsetof(MemberHeader, expanded_size) == 25);
inline constexpr std::uint16_t member_header_size = sizeof(MemberHeader);
// Only the marker and the method of the end marker belong to the archive.
inline constexpr std::uint16_t end_marker_size = 2;

inline std::uint32_t compressed_size(const MemberHeader& h) {
  return load_le32(h.compressed_size);
}
inline std::uint32_t expanded_size(const MemberHeader& h) {
  return load_le32(h.expanded_size);
}
inline std::uint16_t header_crc(const MemberHeader& h) {
  return load_le16(h.crc);
}
inline std::uint16_t header_date(const MemberHeader& h) {
  return load_le16(h.date);
}
inline std::uint16_t header_time(const MemberHeader& h) {
  return load_le16(h.time);
}
inline std::uint8_t* header_bytes(MemberHeader& h) {
  return reinterpret_cast<std::uint8_t*>(&h);
}
inline const std::uint8_t* header_bytes(const MemberHeader& h) {
  return reinterpret_cast<const std::uint8_t*>(&h);
}

// Decides on the marker, the method and the high words of the two sizes only, in that order: an
// end marker (method 0) is valid whatever follows its two bytes.
bool header_is_valid(const MemberHeader& header);

// The values a header takes before it is read: marker 0, every other byte 0xFF. A header cut
// short by the end of the file keeps them in its unread bytes and so fails the validity rule
// (with its last byte missing the high word of expanded_size is at least 0xFF00; with less,
// compressed_size is negative, the method 0xFF or the marker 0), while an end marker needs only
// its two bytes.
void reset_header(MemberHeader& header);
// A header from the bytes at hand: reset, then the first available of them (at most 29) copied.
void header_from(MemberHeader& header, const std::uint8_t* bytes, std::size_t available);

inline constexpr std::uint8_t record_marker = 0xFE;
enum class RecordType : std::uint8_t { end = 0, comment = 1, directory = 2 };

// The 8-byte head of a trailer record; its data follows.
struct ExtendedRecord {
  std::uint8_t marker;
  std::uint8_t type;
  std::uint8_t index[2];   // 0 the archive, n the n-th member
  std::uint8_t length[4];  // bytes of data behind the head
};
static_assert(sizeof(ExtendedRecord) == 8);
inline constexpr std::uint16_t record_head_size = sizeof(ExtendedRecord);

// Writing: the bytes of the end marker and of the end record as they stand in the archive, the
// fields of a member header and of a record head set from values.
inline constexpr std::uint8_t end_marker_bytes[end_marker_size] = {header_marker, 0};
inline constexpr std::uint8_t end_record_bytes[2] = {record_marker,
                                                     static_cast<std::uint8_t>(RecordType::end)};

// The name field: the name's characters up to its NUL (12 at most), zeros behind them.
inline void set_file_name(MemberHeader& h, const char* name) {
  for (std::uint16_t k = 0; k < file_name_size; ++k) {
    h.file_name[k] = k < file_name_size - 1 ? *name : 0;
    if (*name != 0) ++name;
  }
}
// Every field but the name; the marker is the header marker.
inline void set_header_fields(MemberHeader& h, std::uint8_t method, std::uint32_t compressed,
                              std::uint16_t date, std::uint16_t time, std::uint16_t crc,
                              std::uint32_t expanded) {
  h.marker = header_marker;
  h.method = method;
  store_le32(h.compressed_size, compressed);
  store_le16(h.date, date);
  store_le16(h.time, time);
  store_le16(h.crc, crc);
  store_le32(h.expanded_size, expanded);
}

inline void set_record_head(ExtendedRecord& r, std::uint8_t type, std::uint16_t index,
                            std::uint32_t length) {
  r.marker = record_marker;
  r.type = type;
  store_le16(r.index, index);
  store_le32(r.length, length);
}
inline void set_record_index(ExtendedRecord& r, std::uint16_t index) {
  store_le16(r.index, index);
}
inline std::uint8_t* record_bytes(ExtendedRecord& r) {
  return reinterpret_cast<std::uint8_t*>(&r);
}
inline const std::uint8_t* record_bytes(const ExtendedRecord& r) {
  return reinterpret_cast<const std::uint8_t*>(&r);
}

inline std::uint16_t record_index(const ExtendedRecord& r) {
  return load_le16(r.index);
}
inline std::uint32_t record_length(const ExtendedRecord& r) {
  return load_le32(r.length);
}
// A step over a record's data that would reach 2 GiB or more cannot stay inside a file a seek
// by a signed 32-bit offset reaches: it ends the trailer.
inline bool record_length_steppable(std::uint32_t length) {
  return length <= 0x7FFFFFFF;
}

// The resynchronisation after a bad header or record, over a stretch of the file in memory.
// A reader loads a window of the file and asks where the next marker stands that the rule takes:
//  - a member header: the next 0x1A whose 29 bytes from it (with the reset values past the end
//    of the file) make a valid header; a 0x1A that does not is passed over, and the scan goes on
//    with the byte right after it, so that a header starting inside those 29 bytes is found;
//  - a trailer record: the next 0xFE, taken whatever follows, if its 8 bytes are in the file;
//    with fewer the trailer ends there.
enum class ScanStep : std::uint8_t {
  found,      // a marker the rule takes begins at `at`
  need_more,  // the candidate at `at` reaches past the window: load from `at` and ask again
  none,       // nothing from `from` to the end of the window; at the end of the file, nothing
};
inline constexpr std::size_t no_marker = ~std::size_t{0};
struct ScanResult {
  ScanStep step;
  std::size_t at;  // for none: the window's size
  // The last marker byte looked at (at, for found and need_more); no_marker when none was. A
  // reader's mark stands one past it.
  std::size_t last_marker;
};
// bytes[0, size) is a window of the file; ended: the file ends with it.
ScanResult scan_for_header(const std::uint8_t* bytes, std::size_t size, std::size_t from,
                           bool ended);
// For none with ended, the marker found (if any) had too few bytes behind it: the trailer ends.
ScanResult scan_for_record(const std::uint8_t* bytes, std::size_t size, std::size_t from,
                           bool ended);

}  // namespace zum::format
