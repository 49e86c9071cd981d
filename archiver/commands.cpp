#include "archiver/commands.h"

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "archiver/encoders/encoders.h"
#include "archiver/expand.h"
#include "archiver/format.h"
#include "archiver/methods.h"
#include "archiver/names.h"
#include "archiver/progress.h"
#include "archiver/reader.h"
#include "archiver/sfx/sfx.h"
#include "extractor/crc16.h"
#include "extractor/extractor_image.h"
#include "format/self_record.h"

namespace zum::cli {
namespace {

using archive::ArchiveView;
using archive::Bytes;
using archive::MemberEntry;

// Every line zum writes for a person (results, messages, listings) goes out through here, so
// that the names of the host in it are shown in one way everywhere.
void put_line(std::FILE* to, const std::string& text) {
  std::fprintf(to, "%s\n", archive::shown(text).c_str());
}

void error(const std::string& text) {
  put_line(stderr, "zum: " + text);
}

// Result lines: to standard output, or to standard error when standard output carries data.
struct Results {
  std::FILE* to = stdout;
  Verbosity say;
  void line(const std::string& text) const {
    if (!say.quiet) put_line(to, text);
  }
  void detail(const std::string& text) const {
    if (say.verbose && !say.quiet) put_line(to, text);
  }
};

// A name followed by the blanks that make it take width columns once shown.
std::string padded(const std::string& name, std::size_t width) {
  const std::size_t columns = archive::shown_width(archive::shown(name));
  return name + std::string(columns < width ? width - columns : 0, ' ');
}

std::string percent(std::uint64_t done, std::uint64_t total) {
  return std::to_string(total == 0 ? 100 : done * 100 / total) + "%";
}

// A DOS stamp as l lists it: 1991-02-01 11:17:56.
std::string stamp_text(std::uint16_t date, std::uint16_t time) {
  const archive::DosStamp st = archive::decode_stamp(date, time);
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", st.year, st.month, st.day,
                st.hour, st.minute, st.second);
  return text;
}

// A file time in local time, in the same form, whatever its year.
std::string local_time_text(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::to_string(t) + " seconds after 1970";
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d",
                static_cast<long long>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return text;
}

std::string plural(std::size_t n, const std::string& word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The archive file, read in blocks, and walked; where the archive begins in it.
struct Opened {
  archive::ArchiveFile file;
  std::size_t offset = 0;
  std::string stored_name;  // of a self-extracting file
  bool self_extracting = false;
  ArchiveView view;
};

// The extractor's record of a self-extracting file: the first signature in the file, looked for
// in blocks that overlap by more than a record.
sfx::SelfInfo find_self_record(const archive::ArchiveFile& file) {
  constexpr std::size_t block = 1 << 20, overlap = 4096;
  static_assert(sizeof(format::SelfRecord) < overlap);
  Bytes buf;
  for (std::uint64_t at = 0; at < file.size(); at += block - overlap) {
    buf.resize(static_cast<std::size_t>(std::min<std::uint64_t>(block, file.size() - at)));
    if (!file.read(at, buf)) break;
    sfx::SelfInfo self = sfx::find_self_record(buf);
    if (self.found) {
      self.record_offset += static_cast<std::size_t>(at);
      return self;
    }
    if (at + buf.size() >= file.size()) break;
  }
  return {};
}

// A plain archive begins with a member header or its end marker; anything else is taken for a
// self-extracting file when it carries the extractor's record.
bool open_archive(const std::string& path, Opened& o) {
  if (!o.file.open(path)) {
    error(o.file.error);
    return false;
  }
  std::uint8_t first = 0;
  if (o.file.size() == 0 || !o.file.read(0, {&first, 1}) || first != archive::header_marker) {
    sfx::SelfInfo self = find_self_record(o.file);
    if (self.found && self.archive_offset <= o.file.size()) {
      o.self_extracting = true;
      o.offset = self.archive_offset;
      o.stored_name = self.stored_name;
    }
  }
  o.view = archive::read_archive(archive::Data(o.file, 0, o.file.size()), o.offset);
  return true;
}

std::string shown_path(const std::string& path) {
  return path == "-" ? "standard input" : path;
}

// Whether the file is a ZUM archive: one that begins with a member header or its end marker
// (an empty file, a tar or zip file does not, even where a header turns up further on), or a
// self-extracting file in which a member or an end marker turns up behind the extractor.
bool is_archive(const Opened& o) {
  if (o.self_extracting) return !o.view.members.empty() || o.view.end_marker;
  std::array<std::uint8_t, archive::header_size> head;
  head.fill(0xFF);  // what a short file lacks never passes as a header
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), o.file.size()));
  if (n == 0) return false;
  if (!o.file.read(0, {head.data(), n})) return !o.view.members.empty() || o.view.end_marker;
  return archive::header_is_valid(archive::decode_header(head));
}

// Reads and walks the archive; a file that is not one is reported as no archive at all.
bool load(const std::string& path, Opened& o) {
  if (!open_archive(path, o)) return false;
  if (!is_archive(o)) {
    error(shown_path(path) + ": not a ZUM archive");
    return false;
  }
  return true;
}

void report_damage(const std::string& path, const ArchiveView& v) {
  for (const std::string& d : v.damage) error(shown_path(path) + ": " + d);
}

// The members a selection names, in archive order; each pattern that matches none is reported.
struct Chosen {
  std::vector<const MemberEntry*> members;
  std::size_t unmatched = 0;
};
Chosen choose(const ArchiveView& v, const Selection& s, bool dest_given = false) {
  Chosen c;
  std::vector<bool> used(s.patterns.size(), false);
  for (const MemberEntry& m : v.members) {
    bool take = s.patterns.empty();
    for (std::size_t i = 0; i < s.patterns.size(); ++i) {
      if (archive::wildcard_match(s.patterns[i], m.header.name())) take = used[i] = true;
    }
    if (take) c.members.push_back(&m);
  }
  for (std::size_t i = 0; i < s.patterns.size(); ++i) {
    if (used[i]) continue;
    // Member names hold no slash; such a word was most likely meant as a folder, unless one
    // was given with -d.
    const bool folder = !dest_given && s.patterns[i].find('/') != std::string::npos;
    error(shown_path(s.archive) + ": no member matches " + s.patterns[i] +
          (folder ? " (a folder to extract into is given with -d)" : ""));
    ++c.unmatched;
  }
  return c;
}

// ---- adding, updating and deleting ----

// A file to be added, found by its name or inside a folder.
struct InputFile {
  std::string path;
  std::string base;  // its last name component
  std::uint64_t size = 0;
  std::time_t mtime = 0;
  std::string member;   // the member name it goes in under
  bool mapped = false;  // the member name was made up
};

// The files named and the files in the folders named, folders walked in name order. What cannot
// be added is reported and counted; with strict the walk stops there.
struct Collector {
  const archive::OutputTarget* archive = nullptr;
  bool strict = false;
  std::vector<InputFile> files;
  std::size_t failures = 0;
  bool unreadable = false;  // a folder could not be read to its end: the walk stopped

  bool skip(const std::string& message) {
    error(message + (strict ? "" : "; skipped"));
    ++failures;
    return !strict;
  }

  // False once the walk must stop.
  bool add(const std::string& path, bool named) {
    struct stat st {};
    if (!named && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      struct stat to {};
      if (stat(path.c_str(), &to) == 0 && S_ISDIR(to.st_mode)) {
        error(path + ": a link to a folder; not followed");
        return true;
      }
    }
    if (stat(path.c_str(), &st) != 0) {
      const int why = errno;
      // A link whose target is gone holds nothing to store: said, and not a failure.
      if ((why == ENOENT || why == ENOTDIR) && lstat(path.c_str(), &st) == 0 &&
          S_ISLNK(st.st_mode)) {
        error(path + ": a link whose target does not exist; skipped");
        return true;
      }
      return skip("cannot open " + path + ": " + std::strerror(why));
    }
    if (archive != nullptr && archive->exists && st.st_dev == archive->device &&
        st.st_ino == archive->inode) {
      if (!named) return true;  // the archive in a folder being added is passed over
      return skip(path + ": this is the archive itself");
    }
    if (S_ISDIR(st.st_mode)) return add_folder(path);
    if (!S_ISREG(st.st_mode))
      return skip(path + ": not a regular file (" + archive::kind_of(st.st_mode) + ")");
    if (st.st_size > static_cast<off_t>(archive::max_expanded_size))
      return skip(path + ": too large (" + std::to_string(st.st_size) + " bytes; at most " +
                  std::to_string(archive::max_expanded_size) + ")");
    if (access(path.c_str(), R_OK) != 0)
      return skip("cannot open " + path + ": " + std::strerror(errno));
    std::string base = path;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (auto slash = base.rfind('/'); slash != std::string::npos) base = base.substr(slash + 1);
    files.push_back({path, base, static_cast<std::uint64_t>(st.st_size), st.st_mtime, "", false});
    return true;
  }

  bool add_folder(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (d == nullptr) return skip("cannot open the folder " + path + ": " + std::strerror(errno));
    std::vector<std::string> names;
    for (;;) {
      errno = 0;
      dirent* e = readdir(d);
      if (e == nullptr) break;
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    if (errno != 0) {
      // A folder read only in part: what it holds is not known, so nothing is written.
      error("cannot read the folder " + path + ": " + std::strerror(errno));
      closedir(d);
      ++failures;
      unreadable = true;
      return false;
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    for (const std::string& n : names)
      if (!add(prefix + n, false)) return false;
    return true;
  }
};

// Gives every input a member name: DOS 8.3 names (upper-cased) first come, first served; then
// the others, and the later ones of equal names, get made-up unique names. False (after the
// message) when strict_names refuses one.
bool name_inputs(std::vector<InputFile>& files, bool strict_names) {
  archive::NamePicker picker;
  for (InputFile& f : files) {
    archive::NameCheck check = archive::member_name_for(f.base);
    if (check.error.empty() && picker.take(check.name)) f.member = check.name;
  }
  for (InputFile& f : files) {
    if (!f.member.empty()) continue;
    archive::NameCheck check = archive::member_name_for(f.base);
    if (strict_names) {
      if (!check.error.empty())
        error(f.path + ": " + check.name + " is not a DOS 8.3 name: " + check.error);
      else
        error(f.path + ": a member named " + check.name + " is already in the archive");
      return false;
    }
    f.member = picker.make_unique(f.base);
    f.mapped = true;
  }
  return true;
}

// One member of the archive being written: a member of the old archive copied as it is, or a
// file packed anew (replacing an old member or not).
struct Slot {
  const MemberEntry* old = nullptr;
  const InputFile* input = nullptr;
};

// Member data in a spool, as an encoder makes it.
class SpoolData final : public archive::MemberData {
 public:
  void put(std::span<const std::uint8_t> bytes) override { spool.write(bytes); }
  std::uint64_t size() const override { return spool.size(); }
  void clear() override { spool.clear(); }
  archive::Spool spool;
};

// A file packed as a member, waiting for its turn to be written: the header, and the data
// behind it in a spool, or for a stored member the file to be copied in blocks.
struct PackedMember {
  archive::MemberHeader header;
  std::unique_ptr<SpoolData> data;
  bool copy_file = false;  // the data is the file itself, copied when it is written
  std::string error;       // empty on success
  bool refused = false;    // the error is the packer's refusal, not a file that failed
  // The file's modification time, when it lies outside what the DOS words carry and the stamp
  // stored was taken from it.
  std::optional<std::time_t> clamped_mtime;
};

// What packing a file needs besides the file: the method, the stamp the options give, where the
// spools go.
struct PackPlan {
  archive::MethodChoice method;
  std::optional<std::uint16_t> date, time;
  std::string spool_folder;
};

// Notes a file whose time the DOS words could not carry, where the member's stamp comes from it.
void note_clamped(PackedMember& p, const archive::DosWords& words, std::time_t mtime,
                  const PackPlan& plan) {
  if (words.clamped && (!plan.date || !plan.time)) p.clamped_mtime = mtime;
}

// Reads a file in blocks: its size and CRC-16, each block handed to sink (which may be empty).
// An error text, empty on success.
// The message for a file that is not what it was when it was found.
std::string changed(const std::string& path) {
  return path + ": changed while it was being added";
}

// Reads into.size() bytes of a file being added, at `at`: an error text, empty when they were
// all read (a file that ends before them has changed).
std::string read_input(const archive::ArchiveFile& file, const std::string& path, std::uint64_t at,
                       std::span<std::uint8_t> into) {
  std::size_t got = 0;
  if (!file.read_some(at, into, got)) return "cannot read " + path + ": " + std::strerror(errno);
  return got < into.size() ? changed(path) : std::string();
}

std::string scan_file(const archive::ArchiveFile& file, const std::string& path, std::uint16_t& crc,
                      const archive::Sink& sink) {
  Bytes block(archive::pipeline_block);
  crc = 0;
  for (std::uint64_t at = 0; at < file.size();) {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), file.size() - at));
    if (std::string failure = read_input(file, path, at, {block.data(), n}); !failure.empty())
      return failure;
    crc = crc16_update(crc, block.data(), n);
    if (sink && !sink({block.data(), n})) return {};
    at += n;
  }
  return {};
}

// Packs a file with a method that reads its input once: the file is read in blocks as the
// encoder asks for them, never held whole; its size and CRC are taken as it is read.
PackedMember pack_streamed(const InputFile& f, const std::string& name, const PackPlan& plan) {
  PackedMember p;
  archive::ArchiveFile file;
  if (!file.open(f.path)) {
    p.error = file.error;
    return p;
  }
  if (file.size() < f.size) {
    p.error = changed(f.path);
    return p;
  }
  auto out = std::make_unique<SpoolData>();
  if (!out->spool.open(plan.spool_folder)) {
    p.error = out->spool.error();
    return p;
  }
  std::uint64_t at = 0;
  std::string failure;
  const encoders::Source from_file = [&](std::span<std::uint8_t> room) -> std::size_t {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), file.size() - at));
    if (n == 0 || !failure.empty()) return 0;
    failure = read_input(file, f.path, at, room.first(n));
    if (!failure.empty()) return 0;
    at += n;
    return n;
  };
  archive::DosWords words = archive::dos_words_from_time(file.mtime);
  note_clamped(p, words, file.mtime, plan);
  archive::MemberHeader named;
  archive::set_name(named, name);
  named.date = plan.date.value_or(words.date);
  named.time = plan.time.value_or(words.time);
  p.header = archive::encode_member_from(named, from_file, plan.method, *out).header;
  p.data = std::move(out);
  if (!failure.empty())
    p.error = failure;
  else if (p.data->spool.failed())
    p.error = p.data->spool.error();
  return p;
}

// Packs one file as the member named name. A member stored by choice is not held: its CRC is
// taken in a first read and the file copied by write_packed. Any other is read whole (not
// shorter than it was found) and its data made into a spool; the file's bytes are let go once
// packed.
PackedMember pack_file(const InputFile& f, const std::string& name, const PackPlan& plan) {
  PackedMember p;
  const std::string& path = f.path;
  try {
    if (!plan.method.best && plan.method.method == 2) {
      archive::ArchiveFile file;
      if (!file.open(path)) {
        p.error = file.error;
        return p;
      }
      if (file.size() > archive::max_expanded_size) {
        p.error = path + ": too large (" + std::to_string(file.size()) + " bytes; at most " +
                  std::to_string(archive::max_expanded_size) + ")";
        return p;
      }
      archive::DosWords words = archive::dos_words_from_time(file.mtime);
      note_clamped(p, words, file.mtime, plan);
      p.error = scan_file(file, path, p.header.crc, {});
      archive::set_name(p.header, name);
      p.header.method = 2;
      p.header.date = plan.date.value_or(words.date);
      p.header.time = plan.time.value_or(words.time);
      p.header.expanded_size = p.header.compressed_size = static_cast<std::uint32_t>(file.size());
      p.copy_file = true;
      return p;
    }
    if (archive::reads_once(plan.method)) return pack_streamed(f, name, plan);
    archive::FileRead r = archive::read_file(path, archive::max_expanded_size);
    if (!r.error.empty()) {
      p.error = r.error;
      return p;
    }
    if (r.bytes.size() < f.size) {  // cut short while it was read
      p.error = changed(path);
      return p;
    }
    auto out = std::make_unique<SpoolData>(), spare = std::make_unique<SpoolData>();
    if (!out->spool.open(plan.spool_folder) ||
        (plan.method.best && !spare->spool.open(plan.spool_folder))) {
      p.error = out->spool.failed() ? out->spool.error() : spare->spool.error();
      return p;
    }
    archive::DosWords words = archive::dos_words_from_time(r.mtime);
    note_clamped(p, words, r.mtime, plan);
    archive::MemberInput m{name, std::move(r.bytes), plan.date.value_or(words.date),
                           plan.time.value_or(words.time)};
    archive::Encoded e = archive::encode_member(m, plan.method, *out, *spare);
    p.header = e.header;
    p.data = e.data == out.get() ? std::move(out) : std::move(spare);
    if (p.data->spool.failed()) p.error = p.data->spool.error();
  } catch (const std::runtime_error& e) {
    p.error = e.what();
    p.refused = true;
  } catch (const std::bad_alloc&) {
    p.error = path + ": " + std::strerror(ENOMEM);
  }
  return p;
}

// Writes a packed member: its header, then its data from its spool, or the file copied again
// in blocks (it must not have changed since its CRC was taken). An error text, empty on success.
std::string write_packed(const PackedMember& p, const std::string& path, archive::Output& out) {
  auto head = archive::encode_header(p.header);
  if (!out.write(head)) return out.error();
  if (!p.copy_file) {
    if (p.data->spool.copy_to(out)) return {};
    return p.data->spool.failed() ? p.data->spool.error() : out.error();
  }
  archive::ArchiveFile file;
  if (!file.open(path)) return file.error;
  std::uint16_t crc = 0;
  bool written = true;
  std::string failure = scan_file(file, path, crc, [&](std::span<const std::uint8_t> block) {
    return written = out.write(block);
  });
  if (!written) return out.error();
  if (!failure.empty()) return failure;
  if (file.size() != p.header.expanded_size || crc != p.header.crc) return changed(path);
  return {};
}

// The memory packing a member of `size` bytes on `threads` threads takes, roughly (as measured
// on mixed text and binaries): its input, held whole unless it is stored by choice, and the
// encoder's own room beside it.
std::uint64_t packing_memory(const archive::MethodChoice& method, std::uint64_t size,
                             unsigned threads) {
  constexpr std::uint64_t mb = 1u << 20;
  if (!method.best && method.method == 2) return mb / 4;
  const std::uint64_t t = threads;
  const std::uint64_t lzw = std::min<std::uint64_t>(t, encoders::lzw_stretches_at_once);
  const std::uint64_t method10 = 4 * mb + mb / 2;  // the dictionary's lookup table
  // A workspace per thread (its search trees and a piece's path and parse), and the parse of
  // the member, which the encoder keeps to a quarter of the input (three bytes a match; pieces
  // beyond that are parsed again when their parse is wanted).
  const std::uint64_t method11 = t * 7 * mb / 4 + size / 4 + mb / 2;
  // Methods 3, 8, 9 and 10 read the file as they go and never hold it.
  switch (method.best ? 0 : method.method) {
    case 3:
      return mb / 4;
    case 8:  // each stretch in hand: its run-length layer and its output
      return lzw * 10 * mb;
    case 9:
      return lzw * 9 * mb;
    case 10:
      return method10;
    case 11:
      return size + method11;
    default:  // best: methods 11 and 10 side by side
      return size + method11 + method10;
  }
}

// The threads packing a member of `size` bytes can keep busy: a method-11 piece or an LZW
// stretch each (best packs with method 10 on a thread of its own beside them).
std::uint64_t useful_threads(const archive::MethodChoice& method, std::uint64_t size) {
  auto parts = [size](std::uint64_t part) {
    return std::max<std::uint64_t>(1, (size + part - 1) / part);
  };
  if (method.best || method.method == 11) return parts(encoders::method11_piece_size);
  if (method.method == 8 || method.method == 9)
    return std::min<std::uint64_t>(parts(encoders::lzw_stretch_size),
                                   encoders::lzw_stretches_at_once);
  return 1;
}

// How many members may be packed or wait for their turn at once, for the files they hold open:
// a spool each, and a second while best packs one. The limit on open files is raised to its
// hard limit first; with two files a member, the members stay within it.
std::size_t members_open_at_once(unsigned jobs) {
  std::size_t files = 1024;
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) == 0) {
    if (r.rlim_cur != r.rlim_max) {
      rlimit raised = r;
      raised.rlim_cur = r.rlim_max;
      if (setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
    }
    files = r.rlim_cur == RLIM_INFINITY
                ? SIZE_MAX / 4
                : static_cast<std::size_t>(std::min<rlim_t>(r.rlim_cur, SIZE_MAX / 4));
  }
  const std::size_t room = files > 64 ? (files - 64) / 2 : 1;
  const std::size_t wanted = std::max<std::size_t>(jobs, std::min<std::size_t>(4 * jobs, 512));
  return std::clamp<std::size_t>(wanted, 1, room);
}

// Packs the files of an archive on jobs threads within a memory budget shared by the members
// being packed, so that memory stays bounded however many files there are and however large.
// A member waits for its share of the threads (the share of the budget its memory is), and
// the last one to start takes as many more as are free, as it can keep busy and as the budget
// has room for: small members are packed side by side on one thread each, a large one alone on
// as many threads as the budget allows, and a file packed on its own on every core it can use.
// The packed data waits in spools, so members ahead of the one being written hold no memory.
// Members come out in archive order, the same for every number of jobs.
class Packer {
 public:
  Packer(std::vector<const InputFile*> inputs, const AddOptions& add, unsigned jobs,
         std::string spool_folder)
      : inputs_(std::move(inputs)),
        results_(inputs_.size()),
        plan_{add.method, add.date, add.time, std::move(spool_folder)},
        jobs_(jobs) {
    archive::SignalsHeld held;  // the workers leave the ending signals to the main thread
    // As many workers as can be made: with none (no thread may be made), the calling thread
    // packs each member when it is asked for; the archive is the same.
    try {
      for (std::size_t i = 0; i < std::min<std::size_t>({jobs_, inputs_.size(), ahead_}); ++i)
        workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
    }
  }
  ~Packer() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : workers_) t.join();
  }
  Packer(const Packer&) = delete;
  Packer& operator=(const Packer&) = delete;

  // The k-th member packed (waited for); release(k) once it is written.
  PackedMember& get(std::size_t k) {
    std::unique_lock<std::mutex> hold(lock_);
    while (workers_.empty() && !results_[k].done) pack_next(hold);
    changed_.wait(hold, [&] { return results_[k].done; });
    return results_[k].packed;
  }
  void release(std::size_t k) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      results_[k].packed = PackedMember{};
      ++written_;
    }
    changed_.notify_all();
  }

 private:
  // The memory the members being packed may take together.
  static constexpr std::uint64_t budget = 56u << 20;

  // The threads a member waits for: the share of the jobs that its memory is of the budget, as
  // many as it can keep busy and as fit in the budget.
  unsigned share_of(std::uint64_t size) const {
    const std::uint64_t one = packing_memory(plan_.method, size, 1);
    const std::uint64_t share = std::min((std::uint64_t{jobs_} * one + budget - 1) / budget,
                                         useful_threads(plan_.method, size));
    auto t = static_cast<unsigned>(std::clamp<std::uint64_t>(share, 1, jobs_));
    while (t > 1 && packing_memory(plan_.method, size, t) > budget) --t;
    return t;
  }

  // The threads a member gets once it may start (next_ counts it): its share; the last member
  // to start also takes the threads that are free, up to as many as it can keep busy, within
  // what the budget has left (members still to start would need them).
  unsigned threads_for(std::uint64_t size) const {
    const unsigned share = share_of(size);
    if (next_ < inputs_.size()) return share;
    const unsigned free = jobs_ > threads_in_use_ ? jobs_ - threads_in_use_ : 0;
    auto t = static_cast<unsigned>(std::max<std::uint64_t>(
        share, std::min<std::uint64_t>(free, useful_threads(plan_.method, size))));
    while (t > share && in_use_ + packing_memory(plan_.method, size, t) > budget) --t;
    return t;
  }

  bool can_start() const {
    if (next_ >= inputs_.size()) return true;
    if (next_ >= written_ + ahead_) return false;
    if (in_use_ == 0) return true;
    const std::uint64_t size = inputs_[next_]->size;
    const unsigned share = share_of(size);
    return threads_in_use_ + share <= jobs_ &&
           in_use_ + packing_memory(plan_.method, size, share) <= budget;
  }

  void work() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      changed_.wait(hold, [&] { return stop_ || can_start(); });
      if (stop_ || next_ >= inputs_.size()) return;
      pack_next(hold);
    }
  }

  // Packs the next member, the lock held on entry and on return but not while it packs.
  void pack_next(std::unique_lock<std::mutex>& hold) {
    const std::size_t k = next_++;
    const InputFile& f = *inputs_[k];
    PackPlan plan = plan_;
    const unsigned threads = threads_for(f.size);
    plan.method.options.threads = threads;
    const std::uint64_t memory = packing_memory(plan.method, f.size, threads);
    in_use_ += memory;
    threads_in_use_ += threads;
    hold.unlock();
    PackedMember p = pack_file(f, f.member, plan);
    hold.lock();
    in_use_ -= memory;
    threads_in_use_ -= threads;
    results_[k].packed = std::move(p);
    results_[k].done = true;
    changed_.notify_all();
  }

  struct Result {
    PackedMember packed;
    bool done = false;
  };
  std::vector<const InputFile*> inputs_;
  std::vector<Result> results_;
  const PackPlan plan_;
  const unsigned jobs_;
  // Members packed but not yet written hold a spool open each: at most this many ahead of the
  // one being written.
  const std::size_t ahead_ = members_open_at_once(jobs_);
  std::mutex lock_;
  std::condition_variable changed_;
  std::size_t next_ = 0;         // the next member to start
  std::size_t written_ = 0;      // members written so far
  std::uint64_t in_use_ = 0;     // the memory of the members being packed
  unsigned threads_in_use_ = 0;  // and their threads
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

std::string result_line(const archive::MemberHeader& h, const char* note) {
  char line[160];
  std::snprintf(line, sizeof line, "%s  method %2u  %10u -> %10u  %s%s",
                padded(h.name(), 12).c_str(), h.method, h.expanded_size, h.compressed_size,
                h.expanded_size == 0 ? "-" : percent(h.compressed_size, h.expanded_size).c_str(),
                note);
  return line;
}

// The old archive that a or d changes: absent, or a plain undamaged archive.
bool read_old(const std::string& path, const archive::OutputTarget& target, Opened& old) {
  if (!target.exists) return true;
  if (!open_archive(path, old)) return false;
  if (old.self_extracting) {
    error(path +
          ": a self-extracting file; change the archive it was made from (it is left as "
          "it is)");
    return false;
  }
  if (!is_archive(old)) {
    error(path + ": not a ZUM archive; it is left as it is");
    return false;
  }
  if (!old.view.damage.empty() || !old.view.end_record) {
    error(path + ": the archive is damaged (" +
          (old.view.damage.empty() ? std::string("no end record") : old.view.damage.front()) +
          "); it is left as it is ('zum t' shows more)");
    return false;
  }
  return true;
}

// The trailer of the archive being written: the old records carried to their members' new
// places (those of members no longer there dropped), then what the options say.
archive::TrailerInput carry_trailer(const Opened& old, const std::vector<Slot>& slots,
                                    bool dir_records) {
  archive::TrailerInput t;
  t.directory_records = dir_records;
  std::map<std::size_t, std::uint16_t> new_index;  // old member position -> new index
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (slots[i].old != nullptr)
      new_index[static_cast<std::size_t>(slots[i].old - old.view.members.data())] =
          static_cast<std::uint16_t>(i + 1);
  const auto comment = static_cast<std::uint8_t>(archive::RecordType::comment);
  const auto directory = static_cast<std::uint8_t>(archive::RecordType::directory);
  for (const archive::TrailerRecord& r : old.view.records) {
    Bytes bytes = old.view.bytes(r);
    if (r.index == 0) {
      if (r.type == comment)
        t.archive_comment = bytes;
      else
        t.others.push_back({r.type, 0, bytes});
      continue;
    }
    auto it = new_index.find(r.index - 1u);
    if (it == new_index.end()) continue;
    if (r.type == comment)
      t.member_comments[it->second] = bytes;
    else if (!(dir_records && r.type == directory && bytes == Bytes{0x5C}))
      t.others.push_back({r.type, it->second, bytes});
  }
  return t;
}

// Whether every member of the old archive has the directory record the writer makes.
bool all_have_directory_records(const Opened& old) {
  if (old.view.members.empty()) return false;
  std::set<std::uint16_t> with;
  for (const archive::TrailerRecord& r : old.view.records)
    if (r.type == static_cast<std::uint8_t>(archive::RecordType::directory) && r.length == 1 &&
        old.view.bytes(r) == Bytes{0x5C})
      with.insert(r.index);
  for (std::size_t i = 1; i <= old.view.members.size(); ++i)
    if (with.count(static_cast<std::uint16_t>(i)) == 0) return false;
  return true;
}

// Copies a member of the old archive, header and data, in blocks; false when the archive cannot
// be read (errno set) or out fails.
bool copy_member(const Opened& old, const MemberEntry& m, archive::Output& out) {
  Bytes block(archive::pipeline_block);
  const std::uint64_t end = m.data_offset + m.data_available;
  for (std::uint64_t at = m.header_offset; at < end;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end - at));
    if (!old.file.read(at, {block.data(), n})) return false;
    if (!out.write({block.data(), n})) return false;
    at += n;
  }
  return true;
}

// Writes the slots and the trailer to path through a temporary file; the result lines are
// given out only once the archive is in place. False after the message otherwise.
struct Written {
  bool ok = false;
  std::vector<std::string> lines;
};
Written write_archive(const std::string& path, const Opened& old, const std::vector<Slot>& slots,
                      const archive::TrailerInput& trailer, const AddOptions* add) {
  Written w;
  archive::AtomicFile out;
  if (!out.open(path, 0666, true)) {
    error(out.error());
    return w;
  }
  Progress progress;
  std::uint64_t total = 0, done = 0;
  std::size_t count = 0;
  for (const Slot& s : slots) {
    if (s.input == nullptr) continue;
    total += s.input->size;
    ++count;
  }
  std::vector<const InputFile*> inputs;
  for (const Slot& s : slots)
    if (s.input != nullptr) inputs.push_back(s.input);
  std::optional<Packer> packer;
  if (!inputs.empty()) packer.emplace(inputs, *add, add->jobs, archive::spool_folder(path));
  std::size_t packed = 0;
  for (const Slot& s : slots) {
    if (s.input == nullptr) {
      if (!copy_member(old, *s.old, out)) {
        progress.clear();
        error(out.error().empty() ? path + ": " + archive::read_failure() : out.error());
        return w;
      }
      continue;
    }
    const InputFile& f = *s.input;
    progress.show("zum: adding " + f.member + " (" + std::to_string(packed + 1) + " of " +
                      std::to_string(count) + ", " + percent(done, total) + " of all)",
                  true);
    PackedMember& p = packer->get(packed);
    if (p.error.empty()) p.error = write_packed(p, f.path, out);
    done += f.size;
    if (!p.error.empty()) {
      progress.clear();
      error(p.error);
      // A file that could no longer be read: the archive is not changed for it.
      if (out.error().empty() && path != "-" && !p.refused)
        error(path + (old.view.members.empty() && !old.view.end_marker ? ": not written"
                                                                       : ": left as it was"));
      return w;
    }
    if (p.clamped_mtime) {
      progress.clear();
      error(f.path + ": its date " + local_time_text(*p.clamped_mtime) +
            " is outside 1980 to 2107; stored as " + stamp_text(p.header.date, p.header.time));
    }
    if (f.mapped) w.lines.push_back("adding " + f.path + " as " + f.member);
    w.lines.push_back(result_line(p.header, s.old != nullptr ? "  (replaced)" : ""));
    packer->release(packed++);
  }
  progress.clear();
  Bytes tail = archive::end_and_trailer(trailer, slots.size());
  if (!out.write(tail) || !out.commit()) {
    error(out.error());
    return w;
  }
  w.ok = true;
  return w;
}

bool read_comment(const std::string& file, Bytes& text) {
  archive::FileRead r = archive::read_file(file);
  if (!r.error.empty()) {
    error(r.error);
    return false;
  }
  text = archive::comment_text(r.bytes);
  return true;
}

// Takes the lock of the archive at path that is about to be changed; false after the message
// when another zum holds it and wait is not set.
bool lock_archive(archive::ArchiveLock& lock, const std::string& path, bool wait,
                  const Verbosity& say) {
  auto holder = [&](bool in_folder) {
    return path + (in_folder ? ": another zum is making an archive in its folder"
                             : ": another zum is changing it");
  };
  const auto taken = lock.take(path, wait, [&](bool in_folder) {
    if (!say.quiet) error(holder(in_folder) + "; waiting until it is done");
  });
  if (taken == archive::ArchiveLock::Taken::locked) return true;
  error(holder(lock.in_folder()) + (lock.in_folder() ? "; not written" : "; left as it is") +
        " (--no-wait)");
  return false;
}

}  // namespace

int run_add(const AddOptions& o) {
  const bool to_stdout = o.archive == "-";
  Results results{to_stdout ? stderr : stdout, o.say};
  if (to_stdout && isatty(STDOUT_FILENO) == 1) {
    error("an archive is not written to a terminal; redirect standard output or name a file");
    return exit_failure;
  }
  archive::ArchiveLock lock;
  if (!to_stdout && !lock_archive(lock, o.archive, o.wait, o.say)) return exit_failure;
  archive::OutputTarget target;
  if (!to_stdout) {
    target = archive::resolve_output(o.archive);
    if (!target.error.empty()) {
      error(target.error);
      return exit_failure;
    }
  }
  Opened old;
  if (!read_old(o.archive, target, old)) return exit_failure;

  Collector inputs;
  inputs.archive = &target;
  inputs.strict = o.strict;
  for (const std::string& path : o.files) {
    if (!inputs.add(path, true)) {
      if (inputs.unreadable)
        error(o.archive + (target.exists ? ": left as it was" : ": not written"));
      else
        error(o.archive + ": nothing written (--strict)");
      return exit_failure;
    }
  }
  if (!name_inputs(inputs.files, o.strict_names)) return exit_failure;

  // Members of the same name are replaced where they stand; new ones go behind the old ones.
  std::vector<Slot> slots;
  std::map<std::string, std::size_t> by_name;
  for (const MemberEntry& m : old.view.members) {
    by_name.emplace(m.header.name(), slots.size());
    slots.push_back({&m, nullptr});
  }
  std::size_t changes = 0;
  for (const InputFile& f : inputs.files) {
    auto it = by_name.find(f.member);
    if (it == by_name.end()) {
      by_name.emplace(f.member, slots.size());
      slots.push_back({nullptr, &f});
      ++changes;
      continue;
    }
    Slot& s = slots[it->second];
    if (o.only_newer) {
      archive::DosWords w = archive::dos_words_from_time(f.mtime);
      std::uint32_t mine =
          static_cast<std::uint32_t>(o.date.value_or(w.date)) << 16 | o.time.value_or(w.time);
      std::uint32_t theirs =
          static_cast<std::uint32_t>(s.old->header.date) << 16 | s.old->header.time;
      if (mine <= theirs) {
        results.detail("kept " + f.member + " (" + f.path + " is not newer)");
        continue;
      }
    }
    s.input = &f;
    ++changes;
  }
  if (slots.size() > 0xFFFF) {
    error("an archive holds at most 65,535 members");
    return exit_failure;
  }
  const bool had_archive = target.exists;
  if (changes == 0 && !o.comment_file && o.member_comment_files.empty() &&
      (had_archive || inputs.failures != 0)) {
    if (inputs.failures != 0) error(o.archive + (had_archive ? ": not changed" : ": not written"));
    return inputs.failures == 0 ? exit_ok : exit_failure;
  }

  archive::TrailerInput trailer =
      carry_trailer(old, slots, o.dir_records || all_have_directory_records(old));
  if (o.comment_file) {
    Bytes text;
    if (!read_comment(*o.comment_file, text)) return exit_failure;
    trailer.archive_comment = text;
  }
  for (const auto& [index, file] : o.member_comment_files) {
    if (index == 0 || index > slots.size()) {
      error("--member-comment " + std::to_string(index) + ": the archive has " +
            std::to_string(slots.size()) + " member(s)");
      return exit_usage;
    }
    Bytes text;
    if (!read_comment(file, text)) return exit_failure;
    trailer.member_comments[index] = text;
  }

  Written w = write_archive(o.archive, old, slots, trailer, &o);
  if (!w.ok) return exit_failure;
  for (const auto& line : w.lines) results.line(line);
  return inputs.failures == 0 ? exit_ok : exit_failure;
}

int run_delete(const Verbosity& say, const Selection& s, bool wait) {
  archive::ArchiveLock lock;
  if (!lock_archive(lock, s.archive, wait, say)) return exit_failure;
  archive::OutputTarget target = archive::resolve_output(s.archive);
  if (!target.error.empty()) {
    error(target.error);
    return exit_failure;
  }
  if (!target.exists) {
    error("cannot open " + s.archive + ": " + std::strerror(ENOENT));
    return exit_failure;
  }
  Opened old;
  if (!read_old(s.archive, target, old)) return exit_failure;
  Chosen gone = choose(old.view, s);
  std::vector<Slot> slots;
  for (const MemberEntry& m : old.view.members)
    if (std::find(gone.members.begin(), gone.members.end(), &m) == gone.members.end())
      slots.push_back({&m, nullptr});
  if (gone.members.empty()) {
    error(s.archive + ": not changed");
    return exit_failure;
  }
  archive::TrailerInput trailer = carry_trailer(old, slots, all_have_directory_records(old));
  Written w = write_archive(s.archive, old, slots, trailer, nullptr);
  if (!w.ok) return exit_failure;
  Results results{stdout, say};
  for (const MemberEntry* m : gone.members) results.line("deleted " + m->header.name());
  return gone.unmatched == 0 ? exit_ok : exit_failure;
}

}  // namespace zum::cli

namespace zum::cli {
namespace {

// The folder and each folder above it that is missing, as `mkdir -p` makes them. False, with
// errno telling why, when one cannot be made or a name on the way is no folder.
bool make_folders(const std::string& path) {
  for (std::size_t end = 1; end <= path.size(); ++end) {
    if (end < path.size() && path[end] != '/') continue;
    if (::mkdir(path.substr(0, end).c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

void print_comment(std::span<const std::uint8_t> text) {
  // Line breaks in comments are CR LF; shown here as the host's line ends.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(static_cast<char>(text[i]));
  }
  // Redirected, the comment goes out byte for byte; a terminal is never sent its controls.
  if (isatty(STDOUT_FILENO) == 1) out = archive::shown_text(out);
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

int run_list(const Verbosity&, const Selection& s) {
  Opened o;
  if (!load(s.archive, o)) return exit_failure;
  const ArchiveView& v = o.view;
  Chosen chosen = choose(v, s);
  if (o.self_extracting) {
    put_line(stdout, "Self-extracting file: archive at offset " + std::to_string(o.offset) +
                         ", stored name " + o.stored_name);
    std::printf("\n");
  }
  for (const auto& r : v.records) {
    if (r.type == static_cast<std::uint8_t>(archive::RecordType::comment) && r.index == 0) {
      std::printf("Archive comment:\n");
      print_comment(v.bytes(r));
      std::printf("\n");
    }
  }
  std::printf("Name          Method      Packed    Expanded  Ratio  Date        Time      CRC\n");
  std::printf("------------  ------  ----------  ----------  -----  ----------  --------  ----\n");
  std::uint64_t packed = 0, expanded = 0;
  for (const MemberEntry* m : chosen.members) {
    const archive::MemberHeader& h = m->header;
    archive::DosStamp st = archive::decode_stamp(h.date, h.time);
    char line[160];
    std::snprintf(line, sizeof line,
                  "%s  %6u  %10u  %10u  %5s  %04u-%02u-%02u  %02u:%02u:%02u  %04X",
                  padded(h.name(), 12).c_str(), h.method, h.compressed_size, h.expanded_size,
                  h.expanded_size == 0 ? "-" : percent(h.compressed_size, h.expanded_size).c_str(),
                  st.year, st.month, st.day, st.hour, st.minute, st.second, h.crc);
    put_line(stdout, line);
    packed += h.compressed_size;
    expanded += h.expanded_size;
  }
  std::printf("------------  ------  ----------  ----------  -----\n");
  std::printf("%-20s  %10llu  %10llu  %5s\n", plural(chosen.members.size(), "member").c_str(),
              static_cast<unsigned long long>(packed), static_cast<unsigned long long>(expanded),
              expanded == 0 ? "-" : percent(packed, expanded).c_str());
  for (const auto& r : v.records) {
    if (r.type != static_cast<std::uint8_t>(archive::RecordType::comment) || r.index == 0) continue;
    const MemberEntry* whose = r.index <= v.members.size() ? &v.members[r.index - 1] : nullptr;
    if (!s.patterns.empty() &&
        std::find(chosen.members.begin(), chosen.members.end(), whose) == chosen.members.end())
      continue;
    std::printf("\n");
    put_line(stdout, "Comment of member " + std::to_string(r.index) + " (" +
                         (whose != nullptr ? whose->header.name() : "no such member") + "):");
    print_comment(v.bytes(r));
  }
  report_damage(s.archive, v);
  return v.damage.empty() && chosen.unmatched == 0 ? exit_ok : exit_failure;
}

int run_test(const Verbosity& say, const Selection& s, unsigned jobs) {
  Opened o;
  if (!load(s.archive, o)) return exit_failure;
  const ArchiveView& v = o.view;
  Chosen chosen = choose(v, s);
  Results results{stdout, say};
  Progress progress;
  // Members are tested on jobs threads, each with its own block and work area; the results are
  // shown in archive order as they come in.
  struct Tested {
    std::string failure;
    bool done = false;
  };
  std::vector<Tested> tested(chosen.members.size());
  std::mutex lock;
  std::condition_variable changed;
  std::size_t next = 0;
  bool alone = jobs <= 1 || chosen.members.size() <= 1;
  auto test_one = [&](std::size_t k, const std::function<void(std::size_t)>& shown_progress) {
    const MemberEntry* m = chosen.members[k];
    archive::Expansion x;
    x.sink = [](std::span<const std::uint8_t>) { return true; };
    x.progress = shown_progress;
    bool ok = archive::expand_member(v.range(*m), m->header, x);
    std::lock_guard<std::mutex> hold(lock);
    tested[k].failure = ok ? std::string() : x.failure.empty() ? "failed" : x.failure;
    tested[k].done = true;
    changed.notify_all();
  };
  std::vector<std::thread> workers;
  if (!alone) {
    archive::SignalsHeld held;  // the workers leave the ending signals to the main thread
    // As many workers as can be made; with none, the members are tested here, one by one.
    try {
      for (unsigned i = 0; i < std::min<std::size_t>(jobs, chosen.members.size()); ++i)
        workers.emplace_back([&] {
          for (;;) {
            std::size_t k;
            {
              std::lock_guard<std::mutex> hold(lock);
              k = next++;
            }
            if (k >= chosen.members.size()) return;
            test_one(k, {});
          }
        });
    } catch (const std::system_error&) {
      alone = workers.empty();
    }
  }
  std::size_t failed = 0;
  for (std::size_t k = 0; k < chosen.members.size(); ++k) {
    const MemberEntry* m = chosen.members[k];
    const std::string name = m->header.name();
    if (alone) {
      test_one(k, [&](std::size_t done) {
        progress.show("zum: testing " + name + " " + percent(done, m->data_available));
      });
    } else {
      progress.show("zum: testing " + name + " (" + std::to_string(k + 1) + " of " +
                    std::to_string(chosen.members.size()) + ")");
      std::unique_lock<std::mutex> hold(lock);
      changed.wait(hold, [&] { return tested[k].done; });
    }
    progress.clear();
    char line[160];
    if (tested[k].failure.empty()) {
      std::snprintf(line, sizeof line, "%s  ok", padded(name, 12).c_str());
      results.line(line);
    } else {
      ++failed;
      std::snprintf(line, sizeof line, "%s  FAILED: %s", padded(name, 12).c_str(),
                    tested[k].failure.c_str());
      put_line(stdout, line);  // shown even when quiet
    }
  }
  for (std::thread& t : workers) t.join();
  const std::string count = plural(chosen.members.size(), "member") + " tested, ";
  if (failed == 0)
    results.line(count + "all passed");
  else
    std::printf("%s%zu failed\n", count.c_str(), failed);
  if (!v.damage.empty()) std::printf("The archive is damaged.\n");
  report_damage(s.archive, v);
  return failed == 0 && v.damage.empty() && chosen.unmatched == 0 ? exit_ok : exit_failure;
}

unsigned available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

int run_extract(const ExtractOptions& xo) {
  const Selection& s = xo.selection;
  Opened o;
  if (!load(s.archive, o)) return exit_failure;
  const ArchiveView& v = o.view;
  Chosen chosen = choose(v, s, xo.dest_given);
  Results results{stdout, xo.say};
  Progress progress;
  // The folder is made when the first member is about to be written into it, so that a run
  // that writes nothing makes nothing.
  bool folder_made = xo.to_stdout;
  std::size_t failed = chosen.unmatched;
  for (const MemberEntry* m : chosen.members) {
    std::string stored = m->header.name();
    std::string why;
    std::string name = archive::output_name(stored, why);
    if (name.empty() && !xo.to_stdout) {
      error("member " + stored + ": " + why + "; not extracted");
      ++failed;
      continue;
    }
    const std::string path = xo.dest + "/" + name;
    // An existing entry: skipped, or a failure. Checked before expanding to spare the work, and
    // again when the file is put in place.
    auto exists = [&] {
      if (xo.existing == archive::Existing::skip) {
        results.line("skipped " + name + " (exists)");
      } else {
        error(xo.dest + "/" + name + " exists; not extracted (use --overwrite or --skip)");
        ++failed;
      }
    };
    if (!xo.to_stdout && xo.existing != archive::Existing::overwrite &&
        archive::entry_exists(path)) {
      exists();
      continue;
    }
    archive::Expansion x;
    x.progress = [&](std::size_t done) {
      progress.show("zum: extracting " + stored + " " + percent(done, m->data_available));
    };
    auto expand_into = [&](const archive::Sink& sink) {
      x.sink = sink;
      return archive::expand_member(v.range(*m), m->header, x);
    };
    if (xo.to_stdout) {
      // What went out before a failure stays out; the failure is reported.
      bool ok = expand_into([](std::span<const std::uint8_t> piece) {
        return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
      });
      progress.clear();
      if (!ok) {
        if (x.failure.empty()) x.failure = "cannot write standard output";
        error(stored + ": " + x.failure + "; not extracted");
        ++failed;
      }
      continue;
    }
    if (!folder_made) {
      if (!make_folders(xo.dest)) {
        error("cannot create the folder " + xo.dest + ": " + std::strerror(errno));
        return exit_failure;
      }
      folder_made = true;
    }
    archive::Placed placed = archive::place_file(
        xo.dest, name, expand_into, archive::time_from_dos_words(m->header.date, m->header.time),
        xo.existing);
    progress.clear();
    switch (placed.result) {
      case archive::PlaceResult::written:
        results.line("extracted " + name);
        results.detail("  as " + path + ", " + plural(x.produced, "byte"));
        break;
      case archive::PlaceResult::exists:
        exists();
        break;
      case archive::PlaceResult::failed:
        if (placed.error.empty())
          error(stored + ": " + x.failure + "; not extracted");
        else
          error(placed.error);
        ++failed;
        break;
    }
  }
  report_damage(s.archive, v);
  return failed == 0 && v.damage.empty() ? exit_ok : exit_failure;
}

int run_sfx(const std::string& path, const std::string& output, Stub stub) {
  // Only a whole, undamaged archive is made self-extracting: it is tested as 'zum t' tests it.
  Opened o;
  if (!open_archive(path, o)) return exit_failure;
  const std::string refused = "; no self-extracting file made";
  if (o.self_extracting) {
    error(shown_path(path) + ": already a self-extracting file" + refused);
    return exit_failure;
  }
  if (!is_archive(o)) {
    error(shown_path(path) + ": not a ZUM archive" + refused);
    return exit_failure;
  }
  if (!o.view.damage.empty() || !o.view.end_record) {
    error(shown_path(path) + ": the archive is damaged (" +
          (o.view.damage.empty() ? std::string("no end record") : o.view.damage.front()) + ")" +
          refused);
    return exit_failure;
  }
  for (const MemberEntry& m : o.view.members) {
    archive::Expansion x;
    x.sink = [](std::span<const std::uint8_t>) { return true; };
    if (!archive::expand_member(o.view.range(m), m.header, x)) {
      error(shown_path(path) + ": member " + m.header.name() + ": " + x.failure + refused);
      return exit_failure;
    }
  }
  Bytes bytes(static_cast<std::size_t>(o.file.size()));
  if (!o.file.read(0, bytes)) {
    error(shown_path(path) + ": " + archive::read_failure() + refused);
    return exit_failure;
  }
  sfx::Image image =
      sfx::build(stub == Stub::dos ? dos_extractor_image() : extractor_image(), bytes, path);
  if (!image.error.empty()) {
    error(path + ": " + image.error);
    return exit_failure;
  }
  std::string failure = archive::write_file_atomic(output, image.bytes, 0755);
  if (!failure.empty()) {
    error(failure);
    return exit_failure;
  }
  return exit_ok;
}

}  // namespace zum::cli
