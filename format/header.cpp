/*
 * Judges member headers and finds the next usable header or trailer record in a window of the
 * file. scan_for_header copies each candidate through header_from, which resets the header first,
 * and then asks header_is_valid; scan_for_record needs only a marker with a full head behind it.
 */
#include "format/header.h"

namespace zum::format {

bool header_is_valid(const MemberHeader& header) {
  if (header.marker != header_marker) return false;
  if (header.method > method_highest) return false;
  if (header.method == number(Method::end)) return true;
  if (header.compressed_size[3] & 0x80) return false;  // high word negative as a signed number
  // The high word is enough, as the limit's low word is 0xFFFF: 0x1CAFFFF passes and 0x1CB0000
  // fails.
  return load_le16(header.expanded_size + 2) <= (max_expanded_size >> 16);
}

void reset_header(MemberHeader& header) {
  std::uint8_t* bytes = header_bytes(header);
  bytes[0] = 0;
  for (std::uint16_t i = 1; i < member_header_size; ++i) bytes[i] = 0xFF;
}

void header_from(MemberHeader& header, const std::uint8_t* bytes, std::size_t available) {
  reset_header(header);
  std::uint8_t* into = header_bytes(header);
  // The scan passes all that is left of its window, so the copy is cut to the 29 bytes of a
  // header.
  const std::size_t n = available < member_header_size ? available : member_header_size;
  for (std::size_t i = 0; i < n; ++i) into[i] = bytes[i];
}

ScanResult scan_for_header(const std::uint8_t* bytes, std::size_t size, std::size_t from,
                           bool ended) {
  std::size_t last = no_marker;
  for (std::size_t at = from; at < size; ++at) {
    if (bytes[at] != header_marker) continue;
    last = at;
    const std::size_t available = size - at;
    // Most markers in damage fail at once on their method byte.
    if (available > 1 && bytes[at + 1] > method_highest) continue;
    // With 20 bytes left the caller must load more from at, unless the file ends here; then the
    // reset values stand in for the rest.
    if (available < member_header_size && !ended) return {ScanStep::need_more, at, at};
    MemberHeader header;
    header_from(header, bytes + at, available);
    if (header_is_valid(header)) return {ScanStep::found, at, at};
  }
  return {ScanStep::none, size, last};
}

ScanResult scan_for_record(const std::uint8_t* bytes, std::size_t size, std::size_t from,
                           bool ended) {
  for (std::size_t at = from; at < size; ++at) {
    if (bytes[at] != record_marker) continue;
    if (size - at >= record_head_size) return {ScanStep::found, at, at};
    return {ended ? ScanStep::none : ScanStep::need_more, ended ? size : at, at};
  }
  return {ScanStep::none, size, no_marker};
}

}  // namespace zum::format
