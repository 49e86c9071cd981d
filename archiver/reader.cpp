#include "archiver/reader.h"

#include <algorithm>

namespace zum::archive {
namespace {

// A header read at pos, with the bytes the file does not have at their reset values (marker 0,
// the rest 0xFF), so that a header cut short never passes the validity rule.
MemberHeader header_at(std::span<const std::uint8_t> file, std::size_t pos, bool marker_known) {
  std::array<std::uint8_t, header_size> buf;
  buf.fill(0xFF);
  buf[0] = marker_known ? header_marker : 0;
  std::size_t from = marker_known ? 1 : 0;
  if (pos + from < file.size()) {
    std::size_t n = std::min(header_size - from, file.size() - pos - from);
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(pos + from), n, buf.begin() + from);
  }
  return decode_header(buf);
}

std::string at(std::size_t offset) {
  return " at offset " + std::to_string(offset);
}

void read_trailer(ArchiveView& v, std::size_t pos) {
  std::span<const std::uint8_t> f = v.file;
  for (;;) {
    std::size_t avail = pos < f.size() ? f.size() - pos : 0;
    if (avail >= 2 && f[pos] == record_marker && f[pos + 1] == 0) {
      v.end_record = true;
      return;
    }
    if (avail < record_head_size) {
      v.damage.push_back(avail == 0 ? "the trailer has no end record"
                                    : "the trailer is cut short" + at(pos));
      return;
    }
    if (f[pos] != record_marker) {
      v.damage.push_back("bad trailer record" + at(pos));
      std::size_t s = pos + 1;
      while (s < f.size() && f[s] != record_marker) ++s;
      if (s + record_head_size > f.size()) {
        if (s + 2 <= f.size() && f[s + 1] == 0) {
          v.damage.push_back("skipped " + std::to_string(s - pos) + " bytes");
          v.end_record = true;
        } else {
          v.damage.push_back("no further trailer record before the end of the file");
        }
        return;
      }
      v.damage.push_back("skipped " + std::to_string(s - pos) + " bytes");
      pos = s;
      continue;
    }
    TrailerRecord r;
    r.type = f[pos + 1];
    r.index = get16(&f[pos + 2]);
    r.length = get32(&f[pos + 4]);
    r.data_offset = pos + record_head_size;
    r.data_available = std::min<std::size_t>(r.length, f.size() - r.data_offset);
    v.records.push_back(r);
    if (r.data_available < r.length) {
      v.damage.push_back("trailer record" + at(pos) + " is cut short by the end of the file");
      return;
    }
    pos = r.data_offset + r.length;
  }
}

}  // namespace

ArchiveView read_archive(std::span<const std::uint8_t> file, std::size_t archive_offset) {
  ArchiveView v;
  v.file = file;
  v.archive_offset = archive_offset;
  std::size_t pos = archive_offset;
  for (;;) {
    if (pos >= file.size()) {
      v.damage.push_back("the archive ends" + at(file.size()) + " without its end marker");
      return v;
    }
    MemberHeader h = header_at(file, pos, false);
    if (!header_is_valid(h)) {
      v.damage.push_back("bad member header" + at(pos));
      std::size_t s = pos + 1;
      for (; s < file.size(); ++s) {
        if (file[s] != header_marker) continue;
        h = header_at(file, s, true);
        if (header_is_valid(h)) break;
      }
      if (s >= file.size()) {
        v.damage.push_back("no further member header before the end of the file");
        return v;
      }
      v.damage.push_back("skipped " + std::to_string(s - pos) + " bytes");
      pos = s;
    }
    if (h.method == 0) {
      v.end_marker = true;
      read_trailer(v, pos + 2);
      return v;
    }
    MemberEntry m;
    m.header = h;
    m.header_offset = pos;
    m.data_offset = pos + header_size;
    m.data_available = std::min<std::size_t>(h.compressed_size, file.size() - m.data_offset);
    v.members.push_back(m);
    if (m.data_available < h.compressed_size)
      v.damage.push_back("the data of the member" + at(pos) +
                         " is cut short by the end of the file");
    pos = m.data_offset + h.compressed_size;
  }
}

}  // namespace zum::archive
