#include "archive/walk.h"

#include "format/self_record.h"
#include "format/trailer.h"

namespace zum::archive {
namespace {

// The stretch of the file the scans look at.
std::uint8_t window[1024];

Line at_offset(const char* what, std::uint32_t at) {
  Line l;
  l.add(what).add(" at offset ").number(at);
  return l;
}

// The bytes at pos into the window, at most its size; the count, 0 at the end of the file or
// after a read error (which ends the file there, noted as damage).
std::uint16_t load(ArchiveWalk& w, std::uint32_t pos, std::uint16_t want) {
  if (pos >= w.size) return 0;
  if (want > w.size - pos) want = static_cast<std::uint16_t>(w.size - pos);
  std::uint16_t error = dos::ok;
  if (!read_at(w.handle, pos, window, want, error)) {
    Line l = at_offset("cannot read the archive", pos);
    l.add(": ").add(error_text(error));
    w.damage.add(l);
    w.size = pos;
    return 0;
  }
  return want;
}

void header_at(ArchiveWalk& w, std::uint32_t pos, format::MemberHeader& h) {
  const std::uint16_t got = load(w, pos, format::member_header_size);
  format::header_from(h, window, got);
}

constexpr std::uint32_t not_found = 0xFFFFFFFF;

template <class Scan>
std::uint32_t find_marker(ArchiveWalk& w, std::uint32_t pos, Scan scan) {
  for (;;) {
    const std::uint16_t n = load(w, pos, sizeof window);
    if (n == 0) return not_found;
    const bool ended = pos + n >= w.size;
    const format::ScanResult r = scan(window, n, 0, ended);
    switch (r.step) {
      case format::ScanStep::found:
        return pos + static_cast<std::uint32_t>(r.at);
      case format::ScanStep::need_more:
        if (r.at == 0) return not_found;
        pos += static_cast<std::uint32_t>(r.at);
        break;
      case format::ScanStep::none:
        if (ended) return not_found;
        pos += n;
        break;
    }
  }
}

void skipped(ArchiveWalk& w, std::uint32_t bytes) {
  Line l;
  l.add("skipped ").number(bytes).add(" bytes");
  w.damage.add(l);
}

void read_trailer(ArchiveWalk& w, std::uint32_t pos) {
  for (;;) {
    const std::uint32_t avail = pos < w.size ? w.size - pos : 0;
    const std::uint16_t n = load(w, pos, format::record_head_size);
    if (n >= 2 && window[0] == format::record_marker && window[1] == 0) {
      w.end_record = true;
      return;
    }
    if (avail < format::record_head_size || n < format::record_head_size) {
      Line l;
      if (avail == 0)
        l.add("the trailer has no end record");
      else
        l = at_offset("the trailer is cut short", pos);
      w.damage.add(l);
      return;
    }
    if (window[0] != format::record_marker) {
      w.damage.add(at_offset("bad trailer record", pos));
      const std::uint32_t s = find_marker(w, pos + 1, format::scan_for_record);
      if (s == not_found) {
        Line l;
        l.add("no further trailer record before the end of the file");
        w.damage.add(l);
        return;
      }
      skipped(w, s - pos);
      pos = s;
      continue;
    }
    TrailerRecord r;
    r.head_offset = pos;
    r.type = window[1];
    r.index = format::load_le16(&window[2]);
    r.length = format::load_le32(&window[4]);
    r.shown = false;
    const std::uint32_t data = pos + format::record_head_size;
    const std::uint32_t left = w.size - data;
    r.available = r.length < left ? r.length : left;
    if (w.record_count < ArchiveWalk::record_capacity)
      w.records[w.record_count++] = r;
    else
      w.records_lost = true;
    if (r.available < r.length) {
      Line l = at_offset("trailer record", pos);
      l.add(" is cut short by the end of the file");
      w.damage.add(l);
      return;
    }
    pos = data + r.length;
  }
}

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
  error = r.error != dos::ok ? r.error : r.count != count ? dos::error_read_fault : dos::ok;
  return error == dos::ok;
}

bool walk_begin(ArchiveWalk& w, dos::Handle handle, std::uint32_t offset, std::uint16_t& error) {
  w = ArchiveWalk{};
  w.handle = handle;
  const dos::SeekResult end = dos::seek(handle, 0, dos::Origin::end);
  if (end.error != dos::ok) {
    error = end.error;
    return false;
  }
  w.size = end.position;
  w.offset = w.pos = offset;
  return true;
}

bool walk_next(ArchiveWalk& w, WalkMember& m) {
  if (w.ended) return false;
  std::uint32_t pos = w.pos;
  if (pos >= w.size) {
    Line l = at_offset("the archive ends", w.size);
    l.add(" without its end marker");
    w.damage.add(l);
    w.ended = true;
    return false;
  }
  format::MemberHeader& h = m.header;
  header_at(w, pos, h);
  if (!format::header_is_valid(h)) {
    w.damage.add(at_offset("bad member header", pos));
    const std::uint32_t s = find_marker(w, pos + 1, format::scan_for_header);
    if (s == not_found) {
      Line l;
      l.add("no further member header before the end of the file");
      w.damage.add(l);
      w.ended = true;
      return false;
    }
    skipped(w, s - pos);
    pos = s;
    header_at(w, pos, h);
  }
  if (h.method == format::number(format::Method::end)) {
    w.ended = true;
    w.end_marker = true;
    w.trailer_offset = pos + format::end_marker_size;
    read_trailer(w, w.trailer_offset);
    format::CommentPlacement placement(w.members);
    for (unsigned i = 0; i < w.record_count; ++i)
      if (w.records[i].type == static_cast<std::uint8_t>(format::RecordType::comment))
        w.records[i].shown = placement.shown(w.records[i].index);
    return false;
  }
  m.header_offset = pos;
  m.data_offset = pos + format::member_header_size;
  const std::uint32_t size = format::compressed_size(h);
  m.available =
      m.data_offset < w.size ? (size < w.size - m.data_offset ? size : w.size - m.data_offset) : 0;
  unsigned i = 0;
  for (; i < format::file_name_size - 1 && h.file_name[i] != 0; ++i) m.name[i] = h.file_name[i];
  m.name[i] = 0;
  ++w.members;
  if (m.available < size) {
    Line l = at_offset("the data of the member", pos);
    l.add(" is cut short by the end of the file");
    w.damage.add(l);
  }
  w.pos = m.data_offset + size;
  return true;
}

Start find_start(dos::Handle handle, std::uint32_t size) {
  Start s{};
  std::uint16_t error = dos::ok;
  std::uint8_t head[format::member_header_size];
  for (auto& b : head) b = 0xFF;
  const std::uint16_t n = size < sizeof head ? static_cast<std::uint16_t>(size) : sizeof head;
  if (n == 0) return s;
  if (!read_at(handle, 0, head, n, error)) return s;
  if (head[0] == format::header_marker) {
    format::MemberHeader h;
    format::header_from(h, head, n);
    s.archive = format::header_is_valid(h);
    return s;
  }
  // A self-extracting file: the first signature, looked for in blocks that overlap by a record.
  constexpr std::uint16_t block = sizeof window;
  constexpr std::uint16_t overlap = sizeof(format::SelfRecord);
  for (std::uint32_t at = 0; at < size; at += block - overlap) {
    const std::uint16_t got = size - at < block ? static_cast<std::uint16_t>(size - at) : block;
    if (!read_at(handle, at, window, got, error)) return s;
    for (std::uint16_t i = 0; i + sizeof(format::SelfRecord) <= got; ++i) {
      std::uint16_t k = 0;
      while (k < format::self_signature_size && window[i + k] == format::self_signature[k]) ++k;
      if (k != format::self_signature_size) continue;
      s.offset = format::load_le32(&window[i + format::self_offset_field]);
      for (k = 0; k < format::stored_name_size && window[i + format::self_name_field + k] != 0; ++k)
        s.stored_name[k] = static_cast<char>(window[i + format::self_name_field + k]);
      s.stored_name[k] = 0;
      s.self_extracting = s.archive = s.offset <= size;
      return s;
    }
    if (at + got >= size) break;
  }
  return s;
}

}  // namespace zum::archive
