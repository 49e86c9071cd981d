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

// What a scan makes of a marker it found, given the bytes from the marker on.
enum class Found : std::uint8_t { pass_over, take, stop };

// The search over a damaged stretch, shared by member headers and trailer records: from origin
// on, the next marker byte that judge takes, given up to size bytes from the marker (fewer where
// the file ends). The stretch is read through input_buffer a block at a time, never a byte per
// call, so that megabytes of damage cost little; input_buffer is free between members. Sets
// mark_position one past each marker looked at. False at the end of the file, when judge stops,
// or after a read error that it has reported; else the file position is right behind the size
// bytes from the marker taken.
template <typename Judge>
bool scan_to_marker(dos::Handle handle, std::uint32_t origin, std::uint8_t marker,
                    std::uint16_t size, Judge judge) {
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
  std::uint16_t at = 0;
  for (;;) {
    while (at < fill && buffer[at] != marker) ++at;
    if (at == fill) {
      if (ended || !load(start + fill)) return false;
      at = 0;
      continue;
    }
    if (fill - at < size && !ended) {
      if (!load(start + at)) return false;
      at = 0;
    }
    archive.mark_position = start + at + 1;
    const std::uint16_t available = fill - at < size ? static_cast<std::uint16_t>(fill - at) : size;
    switch (judge(buffer + at, available)) {
      case Found::take:
        move_to(handle, start + at + size);
        return true;
      case Found::stop:
        return false;
      case Found::pass_over:
        ++at;  // a valid one may start inside the bytes just judged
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

  // Damage, or the end of the file before the end marker: the archive is not whole.
  if (!archive.quiet) {
    write_line(bad_header_warning);
    raise_exit_level(level_member_failed);
  }
  const std::uint32_t origin = archive.mark_position;
  const bool found =
      scan_to_marker(handle, origin, header_marker, member_header_size,
                     [](const std::uint8_t* bytes, std::uint16_t available) {
                       // Most markers in damage fail at once on their method byte.
                       if (available > 1 && bytes[1] > method_highest) return Found::pass_over;
                       MemberHeader& header = archive.current_header;
                       reset_header(header);
                       auto* into = reinterpret_cast<std::uint8_t*>(&header);
                       for (std::uint16_t i = 0; i < available; ++i) into[i] = bytes[i];
                       return header_is_valid(header) ? Found::take : Found::pass_over;
                     });
  if (!found) return HeaderResult::archive_end;
  if (!archive.quiet) write_skipped(archive.mark_position - origin);
  return header_result();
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
      raise_exit_level(level_member_failed);
      const std::uint32_t origin = archive.mark_position;
      const bool found = scan_to_marker(handle, origin, record_marker, sizeof head,
                                        [](const std::uint8_t* bytes, std::uint16_t available) {
                                          constexpr std::uint16_t size = sizeof(ExtendedRecord);
                                          if (available < size) return Found::stop;
                                          auto* into =
                                              reinterpret_cast<std::uint8_t*>(&archive.record_head);
                                          for (std::uint16_t i = 0; i < size; ++i)
                                            into[i] = bytes[i];
                                          return Found::take;
                                        });
      if (!found) return comment_not_found();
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
    write_comment(reinterpret_cast<const char*>(run.input_buffer));
  }
  write_line("");
  next_comment_record();
}

}  // namespace zum
