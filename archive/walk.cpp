/*
 * Runs the shared archive walk over an open DOS handle and finds where in a file the archive
 * begins. The offset from find_start goes to walk_begin, which resets the state and measures the
 * file; walk_next is then called until it returns false. Reads go through read_at, which seeks
 * first, so a caller may move the handle between members, as unpacking does. The walk and
 * find_start share one static window, so bytes in it last only until the next read.
 */
#include "archive/walk.h"

#include "format/self_record.h"

namespace zum::archive {
namespace {

// The stretch of the file the walk looks at.
std::uint8_t window[1024];
// A scan asks for up to scan_want bytes in one read, and bytes() does not check want against the
// window itself.
static_assert(sizeof window >= walk_detail::scan_want);

// The file through the platform, want bytes at a time into the window.
struct HandleSource {
  dos::Handle handle;
  std::uint16_t code = dos::ok;
  const std::uint8_t* bytes(std::uint32_t at, std::size_t want, std::size_t& got) {
    got = want;
    return read_at(handle, at, window, static_cast<std::uint16_t>(want), code) ? window : nullptr;
  }
  const char* error() const { return error_text(code); }
};

// The walk's records and damage lines, as many as there is room for.
struct BoundedStore {
  using Line = archive::Line;
  ArchiveWalk& w;
  void damage(const Line& l) { w.damage.add(l); }
  void record(const TrailerRecord& r) {
    if (w.record_count < ArchiveWalk::record_capacity)
      w.records[w.record_count++] = r;
    else
      w.records_lost = true;
  }
};

}  // namespace

const char* error_text(std::uint16_t code) {
  switch (code) {
    case dos::error_file_not_found:
      return "file not found";
    case dos::error_path_not_found:
      return "path not found";
    case dos::error_too_many_open_files:
      return "too many open files";
    case dos::error_access_denied:
      return "access denied";
    case dos::error_insufficient_memory:
      return "not enough memory";
    case dos::error_invalid_drive:
      return "invalid drive";
    case dos::error_write_fault:
      return "write fault";
    case dos::error_read_fault:
      return "read fault";
    case 0x70:
      return "the disk is full";
    default:
      return "disk error";
  }
}

bool read_at(dos::Handle handle, std::uint32_t at, void* into, std::uint16_t count,
             std::uint16_t& error) {
  const dos::SeekResult s = dos::seek(handle, static_cast<std::int32_t>(at), dos::Origin::start);
  if (s.error != dos::ok) {
    error = s.error;
    return false;
  }
  const dos::CountResult r = dos::read(handle, into, count);
  // A short read without a DOS error becomes a read fault, so callers never take stale window
  // bytes for file data.
  error = r.error != dos::ok ? r.error : r.count != count ? dos::error_read_fault : dos::ok;
  return error == dos::ok;
}

bool walk_begin(ArchiveWalk& w, dos::Handle handle, std::uint32_t offset, std::uint16_t& error) {
  // This clears records and damage lines left from an earlier walk, so the handle has to be set
  // after it.
  w = ArchiveWalk{};
  w.handle = handle;
  const dos::SeekResult end = dos::seek(handle, 0, dos::Origin::end);
  if (end.error != dos::ok) {
    error = end.error;
    return false;
  }
  walk_start<std::uint32_t>(w, end.position, offset);
  return true;
}

bool walk_next(ArchiveWalk& w, WalkMember& m) {
  HandleSource src{w.handle};
  BoundedStore store{w};
  if (!walk_step<std::uint32_t>(w, src, store, m)) return false;
  // Stopping one short of file_name_size leaves room for the NUL when the header's name fills its
  // field.
  unsigned i = 0;
  for (; i < format::file_name_size - 1 && m.header.file_name[i] != 0; ++i)
    m.name[i] = m.header.file_name[i];
  m.name[i] = 0;
  return true;
}

Start find_start(dos::Handle handle, std::uint32_t size) {
  Start s{};
  std::uint16_t error = dos::ok;
  // The count is cut to the file's size because read_at fails on a short read.
  const std::uint16_t n = size < format::member_header_size ? static_cast<std::uint16_t>(size)
                                                            : format::member_header_size;
  if (n == 0) return s;
  if (!read_at(handle, 0, window, n, error)) return s;
  if (window[0] == format::header_marker) {
    format::MemberHeader h;
    format::header_from(h, window, n);
    // A leading marker settles the answer: with an invalid header the file is no archive, and no
    // self-extractor record is looked for.
    s.archive = format::header_is_valid(h);
    return s;
  }
  // A self-extracting file: its record, looked for a window at a time.
  std::uint32_t at;
  format::SelfFields fields;
  const auto read = [&](std::uint32_t from, std::uint8_t* into, std::size_t count) {
    return read_at(handle, from, into, static_cast<std::uint16_t>(count), error);
  };
  if (!format::find_self_record_in(size, window, sizeof window, read, at, fields)) return s;
  s.offset = fields.archive_offset;
  for (unsigned k = 0; (s.stored_name[k] = fields.stored_name[k]) != 0; ++k) {
  }
  // An offset equal to the size still passes: in a 5,000-byte file 5,000 is accepted and 5,001
  // refused, though s.offset keeps the refused value.
  s.self_extracting = s.archive = s.offset <= size;
  return s;
}

}  // namespace zum::archive
