// The archive behind the extractor: member headers, the header reader with its resynchronisation,
// and the trailer of extended records that carries the comments.
#pragma once

#include <cstdint>

namespace zum {

// Little-endian fields of the archive, read and written byte by byte.
inline std::uint16_t get_le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t get_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void put_le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline constexpr std::uint8_t header_marker = 0x1A;
inline constexpr std::uint8_t method_end = 0;
inline constexpr std::uint8_t method_highest = 11;
inline constexpr std::uint16_t file_name_size = 13;

// The 29-byte member header as it stands in the archive.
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
inline constexpr std::uint16_t member_header_size = sizeof(MemberHeader);

inline std::uint32_t compressed_size(const MemberHeader& h) {
  return get_le32(h.compressed_size);
}
inline std::uint32_t expanded_size(const MemberHeader& h) {
  return get_le32(h.expanded_size);
}
inline std::uint16_t header_crc(const MemberHeader& h) {
  return get_le16(h.crc);
}
inline std::uint16_t header_date(const MemberHeader& h) {
  return get_le16(h.date);
}
inline std::uint16_t header_time(const MemberHeader& h) {
  return get_le16(h.time);
}

inline constexpr std::uint8_t record_marker = 0xFE;
inline constexpr std::uint8_t record_end = 0;
inline constexpr std::uint8_t record_comment = 1;
inline constexpr std::uint16_t no_pending_comment = 0xFFFF;

// The 8-byte head of a trailer record; its data follows.
struct ExtendedRecord {
  std::uint8_t marker;
  std::uint8_t type;
  std::uint8_t index[2];   // 0 the archive, n the n-th member
  std::uint8_t length[4];  // bytes of data behind the head
};
static_assert(sizeof(ExtendedRecord) == 8);

// Only the marker, the method and the high words of the two sizes decide.
bool header_is_valid(const MemberHeader& header);

enum class HeaderResult : std::uint8_t { member_found, archive_end };

// What the header reader and the comment display keep between calls.
struct ArchiveState {
  MemberHeader current_header;
  // One past the marker byte of the header (or trailer record) last read, or of the marker that
  // a scan is looking at.
  std::uint32_t mark_position;
  std::uint8_t quiet;  // 1 during the pre-scan: no warning, no skipped-bytes line
  // The comment search: the head of the record found; its index is the pending index
  // (no_pending_comment when none) and its length the comment bytes not yet shown.
  ExtendedRecord record_head;
  std::uint16_t member_counter;
};
extern ArchiveState archive;

// Reads the header at the current position of the member handle, resynchronising over damage.
HeaderResult read_member_header();

// Searches the comment handle for the next comment record; false when there is none.
bool next_comment_record();
// Counts a member (0 for the call before the first one) and shows the comment pending for it.
void show_pending_comment();

}  // namespace zum
