// The archive behind the extractor: member headers, the header reader with its resynchronisation,
// and the trailer of extended records that carries the comments.
#pragma once

#include <cstdint>

#include "format/header.h"

namespace zum {

// The layout and its rules are the format module's; the extractor names them as its own.
using format::compressed_size;
using format::expanded_size;
using format::ExtendedRecord;
using format::file_name_size;
using format::header_crc;
using format::header_date;
using format::header_is_valid;
using format::header_marker;
using format::header_time;
using format::member_header_size;
using format::MemberHeader;
using format::record_marker;

inline constexpr std::uint16_t no_pending_comment = 0xFFFF;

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
extern ArchiveState archive_state;

// Reads the header at the current position of the member handle, resynchronising over damage.
HeaderResult read_member_header();

// Searches the comment handle for the next comment record; false when there is none.
bool next_comment_record();
// Counts a member (0 for the call before the first one) and shows the comment pending for it.
void show_pending_comment();

}  // namespace zum
