#include "archiver/reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "format/trailer.h"

namespace zum::archive {
namespace {

std::string at(std::size_t offset) {
  return " at offset " + std::to_string(offset);
}

// The archive file seen through a window of 64 KB read on demand. A read that fails ends the
// file where it failed, the failure noted as damage.
class Window {
 public:
  Window(const Data& file, std::vector<std::string>& damage)
      : file_(file), damage_(damage), size_(static_cast<std::size_t>(file.size)) {}

  std::size_t size() const { return size_; }

  // The byte at pos, which must be below size().
  std::uint8_t operator[](std::size_t pos) {
    if (pos < start_ || pos >= start_ + filled_) load(pos);
    return pos < start_ + filled_ ? buf_[pos - start_] : 0;
  }

  // The bytes from pos to the end of the window that holds it (empty at the end of the file).
  std::span<const std::uint8_t> from(std::size_t pos) {
    if (pos >= size_) return {};
    if (pos < start_ || pos >= start_ + filled_) load(pos);
    if (pos >= start_ + filled_) return {};
    return {buf_ + (pos - start_), start_ + filled_ - pos};
  }

  // Copies at most n bytes from pos (fewer at the end of the file); the count copied.
  std::size_t copy(std::size_t pos, std::uint8_t* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n && pos + got < size_) {
      out[got] = (*this)[pos + got];
      ++got;
    }
    return got;
  }

 private:
  void load(std::size_t pos) {
    if (file_.file == nullptr) {
      start_ = 0;
      filled_ = size_;
      buf_ = file_.memory.data();
      return;
    }
    store_.resize(window_size);
    start_ = pos;
    std::size_t n = std::min(window_size, size_ - pos);
    if (!file_.read(pos, {store_.data(), n})) {
      damage_.push_back(std::string("cannot read the archive") + at(pos) + ": " +
                        std::strerror(errno));
      size_ = pos;
      n = 0;
    }
    filled_ = n;
    buf_ = store_.data();
  }

  static constexpr std::size_t window_size = 65536;
  const Data& file_;
  std::vector<std::string>& damage_;
  std::size_t size_;
  std::vector<std::uint8_t> store_;
  const std::uint8_t* buf_ = nullptr;
  std::size_t start_ = 0;
  std::size_t filled_ = 0;
};

// A header read at pos, with the bytes the file does not have at the format's reset values, so
// that a header cut short never passes the validity rule.
MemberHeader header_at(Window& f, std::size_t pos) {
  std::array<std::uint8_t, header_size> buf;
  const std::size_t got = f.copy(pos, buf.data(), header_size);
  format::MemberHeader raw;
  format::header_from(raw, buf.data(), got);
  return decode_header(
      std::span<const std::uint8_t, header_size>(format::header_bytes(raw), header_size));
}

constexpr std::size_t not_found = ~std::size_t{0};

// The format's resynchronisation over the file from pos on, a window at a time: the position of
// the marker the scan takes, or not_found.
template <class Scan>
std::size_t find_marker(Window& f, std::size_t pos, Scan scan) {
  for (;;) {
    const std::span<const std::uint8_t> w = f.from(pos);
    if (w.empty()) return not_found;
    const bool ended = pos + w.size() >= f.size();
    const format::ScanResult r = scan(w.data(), w.size(), 0, ended);
    switch (r.step) {
      case format::ScanStep::found:
        return pos + r.at;
      case format::ScanStep::need_more:
        if (r.at == 0) return not_found;  // cannot happen with a window of 64 KB
        pos += r.at;
        break;
      case format::ScanStep::none:
        if (ended) return not_found;
        pos += w.size();
        break;
    }
  }
}

void read_trailer(ArchiveView& v, Window& f, std::size_t pos) {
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
      // The format's rule: the next marker with a whole head behind it, else the trailer ends
      // there (an end record of two bytes included), as the extractor reads it.
      const std::size_t s = find_marker(f, pos + 1, format::scan_for_record);
      if (s == not_found) {
        v.damage.push_back("no further trailer record before the end of the file");
        return;
      }
      v.damage.push_back("skipped " + std::to_string(s - pos) + " bytes");
      pos = s;
      continue;
    }
    std::uint8_t head[record_head_size];
    f.copy(pos, head, record_head_size);
    TrailerRecord r;
    r.type = head[1];
    r.index = format::load_le16(&head[2]);
    r.length = format::load_le32(&head[4]);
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

Bytes ArchiveView::bytes(const TrailerRecord& r) const {
  Bytes out(r.data_available);
  if (!file.read(r.data_offset, out)) out.clear();
  return out;
}

ArchiveView read_archive(const Data& data, std::size_t archive_offset) {
  ArchiveView v;
  v.file = data;
  v.archive_offset = archive_offset;
  Window file(v.file, v.damage);
  std::size_t pos = archive_offset;
  for (;;) {
    if (pos >= file.size()) {
      v.damage.push_back("the archive ends" + at(file.size()) + " without its end marker");
      return v;
    }
    MemberHeader h = header_at(file, pos);
    if (!header_is_valid(h)) {
      v.damage.push_back("bad member header" + at(pos));
      const std::size_t s = find_marker(file, pos + 1, format::scan_for_header);
      if (s == not_found) {
        v.damage.push_back("no further member header before the end of the file");
        return v;
      }
      v.damage.push_back("skipped " + std::to_string(s - pos) + " bytes");
      pos = s;
      h = header_at(file, pos);
    }
    if (h.method == format::number(format::Method::end)) {
      v.end_marker = true;
      read_trailer(v, file, pos + 2);
      format::CommentPlacement placement(static_cast<std::uint32_t>(v.members.size()));
      for (TrailerRecord& r : v.records) {
        if (r.type == static_cast<std::uint8_t>(RecordType::comment))
          r.shown = placement.shown(r.index);
      }
      return v;
    }
    MemberEntry m;
    m.header = h;
    m.header_offset = pos;
    m.data_offset = pos + header_size;
    m.data_available = m.data_offset < file.size()
                           ? std::min<std::size_t>(h.compressed_size, file.size() - m.data_offset)
                           : 0;
    v.members.push_back(m);
    if (m.data_available < h.compressed_size)
      v.damage.push_back("the data of the member" + at(pos) +
                         " is cut short by the end of the file");
    pos = m.data_offset + h.compressed_size;
  }
}

}  // namespace zum::archive
