// The two readers of the format on the same bytes: the extractor's walk (its header reader with
// the resynchronisation, the pre-scan's steps, the comment search over the trailer) and zum's
// reader. The first byte chooses the extractor's input_buffer size, so that the scans' windows
// end at different places, and whether zum reads the bytes from memory or from the file in
// blocks. Checks that both find the same members (header offsets, names, methods, sizes, dates,
// CRCs, data offsets), the same end, the same comment records (index, length, data offset), the
// same comments shown by the extractor's display, and the same damage reports: a warning for
// every bad header or record, and the bytes skipped. ZUM.EXE's walk (the same walk as zum's, kept
// in bounded room and read through the platform's files) is held to zum's reader too: the same
// members, records and damage lines, as far as its room goes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/exe_walk.h"
#include "archiver/expand.h"
#include "archiver/reader.h"
#include "extractor/archive.h"
#include "extractor/console.h"
#include "extractor/startup.h"
#include "platform/host/internal.h"
#include "platform/platform.h"

namespace {

struct Member {
  std::size_t header_offset, data_offset;
  std::string name;
  std::uint8_t method;
  std::uint32_t compressed_size, expanded_size;
  std::uint16_t date, time, crc;
  bool operator==(const Member&) const = default;
};

struct Comment {
  std::uint16_t index;
  std::uint32_t length;
  std::size_t data_offset;
  bool operator==(const Comment&) const = default;
};

struct Walk {
  std::vector<Member> members;
  bool end_marker = false;
  std::vector<Comment> comments;
  std::vector<std::size_t> shown;  // the data offsets of the comments shown
  std::string damage;  // the extractor's lines: the warnings and the skipped-bytes lines
};

constexpr char warning[] = "Warning!  Encountered bad archive header!\r\n";

std::string name_of(const char* field) {
  std::size_t n = 0;
  while (n < zum::format::file_name_size && field[n] != '\0') ++n;
  return std::string(field, n);
}

struct Harness {
  std::string path;
  int console = -1;  // the file that standard output goes to
  std::uint8_t* input_block = nullptr;
};

Harness& harness() {
  static Harness* h = [] {
    auto* made = new Harness;
    char pattern[] = "/tmp/zum-fuzz-readers.XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    ::close(fd);
    made->path = pattern;
    char console[] = "/tmp/zum-fuzz-readers-console.XXXXXX";
    made->console = mkstemp(console);
    if (made->console < 0) std::abort();
    ::unlink(console);
    dup2(made->console, 1);
    dos::resize_program(1024);
    made->input_block = dos::allocate(65024 / 16).block;
    if (made->input_block == nullptr) std::abort();
    std::atexit([] { ::unlink(harness().path.c_str()); });
    return made;
  }();
  return *h;
}

std::uint32_t position(dos::Handle h) {
  return dos::seek(h, 0, dos::Origin::current).position;
}

void move_to(dos::Handle h, std::uint32_t at) {
  dos::seek(h, static_cast<std::int32_t>(at), dos::Origin::start);
}

// The extractor's two walks, as its run makes them, but recording instead of extracting: the
// member loop steps from header to header, the comment search reads the trailer, and each
// comment's text is stepped over instead of shown.
Walk extractor_walk(std::uint16_t input_size) {
  Harness& h = harness();
  zum::run = {};
  zum::run.input_buffer = h.input_block;
  zum::run.input_size = input_size;
  zum::archive_state = {};
  zum::reset_exit_level();
  ftruncate(h.console, 0);
  lseek(h.console, 0, SEEK_SET);

  Walk w;
  const dos::Handle file = dos::open(h.path.c_str(), dos::Access::read).handle;
  if (file == dos::invalid_handle) std::abort();
  zum::run.member_handle = file;
  std::uint32_t at = 0;
  for (;;) {
    move_to(file, at);
    if (zum::read_member_header() == zum::HeaderResult::archive_end) break;
    const zum::MemberHeader& m = zum::archive_state.current_header;
    const std::uint32_t header_at = zum::archive_state.mark_position - 1;
    w.members.push_back({header_at, position(file), name_of(m.file_name), m.method,
                         zum::compressed_size(m), zum::expanded_size(m), zum::header_date(m),
                         zum::header_time(m), zum::header_crc(m)});
    at = position(file) + zum::compressed_size(m);
  }
  const zum::MemberHeader& last = zum::archive_state.current_header;
  w.end_marker = zum::exit_level() < 7 && zum::header_is_valid(last) && last.method == 0;
  const std::uint32_t trailer_at = zum::archive_state.mark_position + 1;
  if (w.end_marker) {
    zum::run.comment_handle = file;
    move_to(file, trailer_at);
    while (zum::next_comment_record()) {
      const zum::ExtendedRecord& r = zum::archive_state.record_head;
      const std::uint32_t data_at = position(file);
      w.comments.push_back({zum::format::record_index(r), zum::format::record_length(r), data_at});
      const std::uint32_t length = zum::format::record_length(r);
      if (!zum::format::record_length_steppable(length)) break;
      dos::seek(file, static_cast<std::int32_t>(length), dos::Origin::current);
    }
  }
  dos::host::detail::flush_console();
  const off_t size = lseek(h.console, 0, SEEK_END);
  w.damage.resize(static_cast<std::size_t>(size));
  if (size > 0 && pread(h.console, w.damage.data(), w.damage.size(), 0) != size) std::abort();

  // The display, as the run makes it: the pre-scan's search and call, then one call before each
  // member. A comment is shown when the count reaches the pending index; its text stands at the
  // file position then.
  if (w.end_marker && zum::exit_level() < 7) {
    move_to(file, trailer_at);
    zum::archive_state.member_counter = 0;
    zum::next_comment_record();
    for (std::size_t c = 0; c <= w.members.size() && zum::exit_level() < 7; ++c) {
      if (c == zum::format::record_index(zum::archive_state.record_head))
        w.shown.push_back(position(file));
      zum::show_pending_comment();
    }
  }
  dos::close(file);
  dos::host::detail::flush_console();
  return w;
}

// zum's reader, its damage put as the extractor words it: a warning for each bad header or
// record, the skipped-bytes line after it; what the extractor passes over in silence (a record
// or member cut short by the end of the file, no end marker) has no line.
Walk zum_walk(const zum::archive::ArchiveView& v) {
  Walk w;
  for (const zum::archive::MemberEntry& m : v.members) {
    const auto& hd = m.header;
    w.members.push_back({m.header_offset, m.data_offset, hd.name(), hd.method, hd.compressed_size,
                         hd.expanded_size, hd.date, hd.time, hd.crc});
  }
  w.end_marker = v.end_marker;
  for (const zum::archive::TrailerRecord& r : v.records) {
    if (r.type != static_cast<std::uint8_t>(zum::format::RecordType::comment)) continue;
    w.comments.push_back({r.index, r.length, r.data_offset});
    if (r.shown) w.shown.push_back(r.data_offset);
  }
  for (const std::string& d : v.damage) {
    // The extractor reads a header where the archive has ended, and finds it bad.
    if (d.rfind("bad member header", 0) == 0 || d.rfind("bad trailer record", 0) == 0 ||
        d.rfind("the archive ends", 0) == 0) {
      w.damage += warning;
    } else if (d.rfind("skipped ", 0) == 0) {
      w.damage += "Skipped " + d.substr(8, d.size() - 8 - 6) + " bytes.\r\n";
    }
  }
  return w;
}

void show(const char* who, const Walk& w) {
  std::fprintf(stderr, "%s: %zu members, end marker %d, %zu comments, damage:\n%s\n", who,
               w.members.size(), w.end_marker ? 1 : 0, w.comments.size(), w.damage.c_str());
  for (const Member& m : w.members)
    std::fprintf(stderr, "  member at %zu, data at %zu, method %u, size %u\n", m.header_offset,
                 m.data_offset, m.method, m.compressed_size);
  for (const Comment& c : w.comments)
    std::fprintf(stderr, "  comment %u, %u bytes at %zu\n", c.index, c.length, c.data_offset);
  for (std::size_t at : w.shown) std::fprintf(stderr, "  shown: the comment at %zu\n", at);
}

[[noreturn]] void differ(const char* what, const Walk& ours, const Walk& theirs) {
  std::fprintf(stderr, "the readers differ: %s\n", what);
  show("extractor", ours);
  show("zum", theirs);
  std::abort();
}

[[noreturn]] void exe_differs(const char* what, const std::vector<std::string>& exe,
                              const std::vector<std::string>& zum) {
  std::fprintf(stderr, "ZUM.EXE's walk and zum's reader differ: %s\nZUM.EXE:\n", what);
  for (const std::string& l : exe) std::fprintf(stderr, "  %s\n", l.c_str());
  std::fprintf(stderr, "zum:\n");
  for (const std::string& l : zum) std::fprintf(stderr, "  %s\n", l.c_str());
  std::abort();
}

// ZUM.EXE's walk of the file against zum's view of the same bytes.
void hold_exe_to_zum(const std::string& path, const zum::archive::ArchiveView& v) {
  const zum::test::ExeWalk w = zum::test::zum_exe_walk(path, 0);
  if (!w.opened) std::abort();
  std::vector<zum::test::ExeMember> members;
  for (const zum::archive::MemberEntry& e : v.members)
    members.push_back({static_cast<std::uint32_t>(e.header_offset),
                       static_cast<std::uint32_t>(e.data_offset),
                       static_cast<std::uint32_t>(e.data_available), e.header.name().substr(0, 12),
                       e.header.method, e.header.compressed_size});
  const std::size_t kept = std::min(v.damage.size(), w.damage_capacity);
  const std::vector<std::string> lines(v.damage.begin(), v.damage.begin() + kept);
  if (w.members != members || w.member_count != v.members.size())
    exe_differs("members", w.damage, lines);
  if (w.end_marker != v.end_marker || w.end_record != v.end_record)
    exe_differs("the end", w.damage, lines);
  std::vector<zum::test::ExeRecord> records;
  for (const zum::archive::TrailerRecord& r : v.records) {
    if (records.size() == w.record_capacity) break;
    records.push_back({static_cast<std::uint32_t>(r.data_offset), r.length,
                       static_cast<std::uint32_t>(r.data_available), r.index, r.type, r.shown});
  }
  if (w.records != records || w.records_lost != (v.records.size() > w.record_capacity))
    exe_differs("records", w.damage, lines);
  if (w.damage != lines || w.damage_lost != v.damage.size() - kept)
    exe_differs("damage lines", w.damage, lines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Harness& h = harness();
  const unsigned choice = data[0];
  const std::uint8_t* archive = data + 1;
  const std::size_t archive_size = size - 1;
  FILE* f = std::fopen(h.path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (archive_size > 0 && std::fwrite(archive, 1, archive_size, f) != archive_size) std::abort();
  std::fclose(f);

  // input_buffer from 1,024 to 65,024 bytes in steps of 512.
  const auto input_size = static_cast<std::uint16_t>(1024 + 512 * ((choice & 0x7F) % 126));
  const Walk ours = extractor_walk(input_size);

  zum::archive::ArchiveFile file;
  zum::archive::ArchiveView view;
  if (choice & 0x80) {
    if (!file.open(h.path)) std::abort();
    view = zum::archive::read_archive(zum::archive::Data(file, 0, file.size()), 0);
  } else {
    view = zum::archive::read_archive(std::span<const std::uint8_t>(archive, archive_size), 0);
  }
  const Walk theirs = zum_walk(view);
  hold_exe_to_zum(h.path, view);

  if (ours.members != theirs.members) differ("members", ours, theirs);
  if (ours.end_marker != theirs.end_marker) differ("the end marker", ours, theirs);
  if (ours.comments != theirs.comments) differ("comment records", ours, theirs);
  if (ours.damage != theirs.damage) differ("damage reports", ours, theirs);
  if (ours.shown != theirs.shown) differ("the comments shown", ours, theirs);
  return 0;
}
