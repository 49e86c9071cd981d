/*
 * Walks an archive once and keeps what it meets in an ArchiveView. read_archive drives walk_step,
 * which is given a Window to get bytes from and a ViewStore to report records and damage to, while
 * each member comes back through m. Member and record data are not copied, only their offsets and
 * available lengths, and are fetched later through the view.
 */
#include "archiver/reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/walk_core.h"

namespace zum::archive {
namespace {

// The archive file for the walk: held in memory, or seen through a window of 64 KB read on
// demand.
class Window {
 public:
  explicit Window(const Data& file) : file_(file), size_(file.size) {}

  // Sets got to the bytes available at pos, which may be more than want, or fewer near the end of
  // the file. pos must not lie past the end. For a file, the pointer holds only until the next
  // call, which may refill the buffer.
  const std::uint8_t* bytes(std::size_t pos, std::size_t want, std::size_t& got) {
    if (file_.file == nullptr) {
      got = size_ - pos;
      return file_.memory.data() + pos;
    }
    if (pos < start_ || pos + want > start_ + filled_) {
      store_.resize(window_size);
      start_ = pos;
      // Cleared before the read, so that after a failure old bytes do not count as loaded.
      filled_ = 0;
      const std::size_t n = std::min<std::uint64_t>(window_size, size_ - pos);
      if (!file_.read(pos, {store_.data(), n})) {
        // errno is saved at once, before another call can change it.
        error_ = errno;
        return nullptr;
      }
      filled_ = n;
    }
    got = start_ + filled_ - pos;
    return store_.data() + (pos - start_);
  }
  const char* error() const { return std::strerror(error_); }

 private:
  static constexpr std::size_t window_size = 65536;
  // A reference, so the Data must outlive the window.
  const Data& file_;
  std::uint64_t size_;
  std::vector<std::uint8_t> store_;
  std::size_t start_ = 0;
  std::size_t filled_ = 0;
  int error_ = 0;
};

// The view's members, records and damage lines, kept whole.
struct ViewStore {
  using Line = Text<256>;
  ArchiveView& v;
  void damage(const Line& l) { v.damage.emplace_back(l.c_str()); }
  void record(const WalkRecord<std::size_t>& w) {
    TrailerRecord r;
    r.type = w.type;
    r.index = w.index;
    r.length = w.length;
    r.data_offset = w.head_offset + record_head_size;
    r.data_available = w.available;
    r.shown = w.shown;
    v.records.push_back(r);
  }
};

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
  // Both helpers refer into v, so v.file is set before them and v must stay in place during the
  // walk.
  Window source(v.file);
  ViewStore store{v};
  WalkState<std::size_t> w;
  walk_start<std::size_t>(w, static_cast<std::size_t>(data.size), archive_offset);
  WalkedMember<std::size_t> m;
  while (walk_step(w, source, store, m)) {
    MemberEntry e;
    e.header = decode_header(
        std::span<const std::uint8_t, header_size>(format::header_bytes(m.header), header_size));
    e.header_offset = m.header_offset;
    e.data_offset = m.data_offset;
    e.data_available = m.available;
    v.members.push_back(e);
  }
  // Taken from the walk state only after the loop, when the walk has ended.
  v.end_marker = w.end_marker;
  v.end_record = w.end_record;
  return v;
}

}  // namespace zum::archive
