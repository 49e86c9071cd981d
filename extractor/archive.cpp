#include "extractor/archive.h"

#include "extractor/console.h"
#include "extractor/startup.h"
#include "platform/platform.h"

namespace zum {

ArchiveState archive_state;

namespace {

constexpr char bad_header_warning[] = "Warning!  Encountered bad archive header!";

std::uint32_t current_position(dos::Handle handle) {
  return dos::seek(handle, 0, dos::Origin::current).position;
}

void move_to(dos::Handle handle, std::uint32_t position) {
  dos::seek(handle, static_cast<std::int32_t>(position), dos::Origin::start);
}

// The search over a damaged stretch, for member headers and trailer records alike: from origin
// on, the next marker that the format's scan takes, handed to take with the bytes from it (at
// most size, fewer where the file ends). The stretch is read through input_buffer a block at a
// time, never a byte per call, so that megabytes of damage cost little; input_buffer is free
// between members. Sets mark_position one past each marker looked at. False at the end of the file
// or after a read error that it has reported; else the file position is right behind the size bytes
// from the marker taken.
template <typename Scan, typename Take>
bool scan_to_marker(dos::Handle handle, std::uint32_t origin, std::uint16_t size, Scan scan,
                    Take take) {
  std::uint8_t* const buffer = run.input_buffer;
  std::uint32_t start = 0;  // file position of buffer[0]
  std::uint16_t fill = 0;
  bool ended = false;  // the file ends at start + fill
  auto load = [&](std::uint32_t from) {
    move_to(handle, from);
    const dos::CountResult got = dos::read(handle, buffer, run.input_size);
    if (got.error != dos::ok) {
      report_error(got.error);
      return false;
    }
    start = from;
    fill = got.count;
    ended = got.count < run.input_size;
    return true;
  };
  if (!load(origin)) return false;
  for (;;) {
    const format::ScanResult r = scan(buffer, fill, 0, ended);
    if (r.last_marker != format::no_marker) {
      archive_state.mark_position = start + static_cast<std::uint32_t>(r.last_marker) + 1;
    }
    const auto at = static_cast<std::uint16_t>(r.at);
    switch (r.step) {
      case format::ScanStep::found:
        take(buffer + at, fill - at < size ? static_cast<std::uint16_t>(fill - at) : size);
        move_to(handle, start + at + size);
        return true;
      case format::ScanStep::need_more:
        if (!load(start + at)) return false;
        break;
      case format::ScanStep::none:
        if (ended || !load(start + fill)) return false;
        break;
    }
  }
}

void write_skipped(std::uint32_t distance) {
  write_string("Skipped ");
  write_decimal(distance);
  write_line(" bytes.");
}

HeaderResult header_result() {
  return archive_state.current_header.method == format::number(format::Method::end)
             ? HeaderResult::archive_end
             : HeaderResult::member_found;
}

bool comment_not_found() {
  archive_state.record_head.index[0] = 0xFF;
  archive_state.record_head.index[1] = 0xFF;
  return false;
}

}  // namespace

HeaderResult read_member_header() {
  const dos::Handle handle = run.member_handle;
  MemberHeader& header = archive_state.current_header;
  archive_state.mark_position = current_position(handle) + 1;
  format::reset_header(header);
  const dos::CountResult first = dos::read(handle, &header, member_header_size);
  if (first.error != dos::ok) {
    report_error(first.error);
    return HeaderResult::archive_end;
  }
  if (header_is_valid(header)) return header_result();

  // Damage, or the end of the file before the end marker: the archive is not whole.
  if (!archive_state.quiet) {
    write_line(bad_header_warning);
    raise_exit_level(level_member_failed);
  }
  const std::uint32_t origin = archive_state.mark_position;
  const bool found = scan_to_marker(handle, origin, member_header_size, format::scan_for_header,
                                    [](const std::uint8_t* bytes, std::uint16_t n) {
                                      format::header_from(archive_state.current_header, bytes, n);
                                    });
  if (!found) return HeaderResult::archive_end;
  if (!archive_state.quiet) write_skipped(archive_state.mark_position - origin);
  return header_result();
}

bool next_comment_record() {
  const dos::Handle handle = run.comment_handle;
  ExtendedRecord& head = archive_state.record_head;
  for (;;) {
    archive_state.mark_position = current_position(handle) + 1;
    const dos::CountResult got = dos::read(handle, &head, sizeof head);
    if (got.error != dos::ok) {
      report_error(got.error);
      return comment_not_found();
    }
    if (got.count < sizeof head) return comment_not_found();

    if (head.marker != record_marker) {
      write_line(bad_header_warning);
      raise_exit_level(level_member_failed);
      const std::uint32_t origin = archive_state.mark_position;
      const bool found =
          scan_to_marker(handle, origin, sizeof head, format::scan_for_record,
                         [](const std::uint8_t* bytes, std::uint16_t n) {
                           auto* into = reinterpret_cast<std::uint8_t*>(&archive_state.record_head);
                           for (std::uint16_t i = 0; i < n; ++i) into[i] = bytes[i];
                         });
      if (!found) return comment_not_found();
      write_skipped(archive_state.mark_position - origin);
    }

    if (head.type == static_cast<std::uint8_t>(format::RecordType::end)) return comment_not_found();
    if (head.type == static_cast<std::uint8_t>(format::RecordType::comment)) return true;
    // Any other record is stepped over. A length that would reach past 2 GiB cannot be inside
    // the file; taken as a signed step it would lead back and loop, so it ends the trailer.
    const std::uint32_t length = format::record_length(head);
    if (!format::record_length_steppable(length)) return comment_not_found();
    dos::seek(handle, static_cast<std::int32_t>(length), dos::Origin::current);
  }
}

void show_pending_comment() {
  const std::uint16_t counter = archive_state.member_counter;
  archive_state.member_counter = static_cast<std::uint16_t>(counter + 1);
  ExtendedRecord& head = archive_state.record_head;
  if (counter != format::record_index(head)) return;

  std::uint32_t left = format::record_length(head);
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
    format::store_le32(head.length, left);
    write_comment(reinterpret_cast<const char*>(run.input_buffer));
  }
  write_line("");
  next_comment_record();
}

}  // namespace zum
