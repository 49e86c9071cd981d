#include "extractor/archive.h"

#include "extractor/console.h"
#include "extractor/startup.h"
#include "platform/platform.h"

namespace zum {

ArchiveState archive;

namespace {

constexpr char bad_header_warning[] = "Warning!  Encountered bad archive header!";

std::uint32_t current_position(dos::Handle handle) {
  return dos::seek(handle, 0, dos::Origin::current).position;
}

void move_to(dos::Handle handle, std::uint32_t position) {
  dos::seek(handle, static_cast<std::int32_t>(position), dos::Origin::start);
}

// A header cut short by the end of the file keeps these values in its unread bytes, so that it
// fails the validity rule while an end marker needs only its two bytes.
void reset_header(MemberHeader& header) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(&header);
  bytes[0] = 0;
  for (std::uint16_t i = 1; i < member_header_size; ++i) bytes[i] = 0xFF;
}

// The byte-wise search over a damaged stretch, shared by member headers and trailer records:
// reads one byte at a time until marker. False at the end of the file, or after a read error
// that it has reported; the file position is then one past the marker found.
bool scan_to_marker(dos::Handle handle, std::uint8_t marker) {
  for (;;) {
    std::uint8_t byte = 0;
    const dos::CountResult scan = dos::read(handle, &byte, 1);
    if (scan.error != dos::ok) {
      report_error(scan.error);
      return false;
    }
    if (scan.count == 0) return false;
    if (byte == marker) return true;
  }
}

void write_skipped(std::uint32_t distance) {
  write_string("Skipped ");
  write_decimal(distance);
  write_line(" bytes.");
}

HeaderResult header_result() {
  return archive.current_header.method == method_end ? HeaderResult::archive_end
                                                     : HeaderResult::member_found;
}

bool comment_not_found() {
  archive.record_head.index[0] = 0xFF;
  archive.record_head.index[1] = 0xFF;
  return false;
}

}  // namespace

bool header_is_valid(const MemberHeader& header) {
  if (header.marker != header_marker) return false;
  if (header.method > method_highest) return false;
  if (header.method == method_end) return true;
  if (header.compressed_size[3] & 0x80) return false;  // high word negative as a signed number
  return get_le16(header.expanded_size + 2) <= 0x1CA;
}

HeaderResult read_member_header() {
  const dos::Handle handle = run.member_handle;
  MemberHeader& header = archive.current_header;
  archive.mark_position = current_position(handle) + 1;
  reset_header(header);
  const dos::CountResult first = dos::read(handle, &header, member_header_size);
  if (first.error != dos::ok) {
    report_error(first.error);
    return HeaderResult::archive_end;
  }
  if (header_is_valid(header)) return header_result();

  if (!archive.quiet) write_line(bad_header_warning);
  const std::uint32_t origin = archive.mark_position;
  move_to(handle, origin);
  for (;;) {
    if (!scan_to_marker(handle, header_marker)) return HeaderResult::archive_end;
    archive.mark_position = current_position(handle);
    reset_header(header);
    header.marker = header_marker;
    const dos::CountResult rest = dos::read(handle, &header.method, member_header_size - 1);
    if (rest.error != dos::ok) {
      report_error(rest.error);
      return HeaderResult::archive_end;
    }
    if (!header_is_valid(header)) {
      // Go on right after this marker: a valid header may start inside the 28 bytes just read.
      move_to(handle, archive.mark_position);
      continue;
    }
    if (!archive.quiet) write_skipped(archive.mark_position - origin);
    return header_result();
  }
}

bool next_comment_record() {
  const dos::Handle handle = run.comment_handle;
  ExtendedRecord& head = archive.record_head;
  for (;;) {
    archive.mark_position = current_position(handle) + 1;
    const dos::CountResult got = dos::read(handle, &head, sizeof head);
    if (got.error != dos::ok) {
      report_error(got.error);
      return comment_not_found();
    }
    if (got.count < sizeof head) return comment_not_found();

    if (head.marker != record_marker) {
      write_line(bad_header_warning);
      const std::uint32_t origin = archive.mark_position;
      move_to(handle, origin);
      if (!scan_to_marker(handle, record_marker)) return comment_not_found();
      archive.mark_position = current_position(handle);
      const dos::CountResult rest = dos::read(handle, &head.type, sizeof head - 1);
      if (rest.error != dos::ok) {
        report_error(rest.error);
        return comment_not_found();
      }
      if (rest.count < sizeof head - 1) return comment_not_found();
      head.marker = record_marker;
      write_skipped(archive.mark_position - origin);
    }

    if (head.type == record_end) return comment_not_found();
    if (head.type == record_comment) return true;
    // Any other record is stepped over. A length that would reach past 2 GiB cannot be inside
    // the file; taken as a signed step it would lead back and loop, so it ends the trailer.
    const std::uint32_t length = get_le32(head.length);
    if (length > 0x7FFFFFFF) return comment_not_found();
    dos::seek(handle, static_cast<std::int32_t>(length), dos::Origin::current);
  }
}

void show_pending_comment() {
  const std::uint16_t counter = archive.member_counter;
  archive.member_counter = static_cast<std::uint16_t>(counter + 1);
  ExtendedRecord& head = archive.record_head;
  if (counter != get_le16(head.index)) return;

  std::uint32_t left = get_le32(head.length);
  const std::uint16_t chunk_max = static_cast<std::uint16_t>(run.input_size - 1);
  while (left != 0) {
    const std::uint16_t chunk = left < chunk_max ? static_cast<std::uint16_t>(left) : chunk_max;
    const dos::CountResult got = dos::read(run.comment_handle, run.input_buffer, chunk);
    if (got.error != dos::ok) {
      report_error(got.error);
      return;
    }
    if (got.count == 0) break;
    run.input_buffer[got.count] = 0;
    left -= got.count;
    put_le32(head.length, left);
    write_string(reinterpret_cast<const char*>(run.input_buffer));
  }
  write_line("");
  next_comment_record();
}

}  // namespace zum
