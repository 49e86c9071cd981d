// ZUM.EXE: the archiver as a DOS program. Commands a, u, d, l, t, x and sfx over the archive
// library (archive/), with DOS habits: command letters in either case, switches with / or -,
// wildcards matched here, folders walked with find-first/next, .ZUM added to an archive name
// without an extension. Every change is written to a temporary file beside the archive and
// renamed over it, so that Ctrl-Break or a full disk leaves the old archive as it was.
//
// Exit levels: 0 all done, 1 a member failed or was skipped, 2 wrong usage or "Insufficient
// Memory", 7 a disk or platform error.
#include <cstddef>
#include <cstdint>

#include "archive/carry.h"
#include "archive/encoders/encoders.h"
#include "archive/pack.h"
#include "archive/text.h"
#include "archive/unpack.h"
#include "archive/walk.h"
#include "archive/wildcard.h"
#include "extractor/decoders/block_decoder.h"
#include "format/dos_date.h"
#include "format/header.h"
#include "format/self_record.h"
#include "platform/dos/services.h"
#include "platform/platform.h"

namespace {

using namespace zum::archive;
namespace format = zum::format;
using Path = Text<dos::max_path>;
// A message line: a path and words around it.
using Message = Text<200>;

constexpr std::uint8_t level_ok = 0;
constexpr std::uint8_t level_failed = 1;
constexpr std::uint8_t level_usage = 2;
constexpr std::uint8_t level_disk = 7;
constexpr std::uint16_t disk_full = 0x70;

std::uint8_t level = level_ok;
void raise(std::uint8_t l) {
  if (level < l) level = l;
}

// ---- Console: standard output through its handle, a line at a time.

char out_buffer[128];
std::uint16_t out_fill = 0;

void flush() {
  if (out_fill != 0) dos::write(1, out_buffer, out_fill);
  out_fill = 0;
}
void put(char c) {
  if (out_fill == sizeof out_buffer) flush();
  out_buffer[out_fill++] = c;
}
void put(const char* s) {
  while (*s != 0) put(*s++);
}
void line(const char* s) {
  put(s);
  put("\r\n");
  flush();
}
void error(const char* s) {
  put("zum: ");
  line(s);
}

// The message line being built: one for the whole program, begun afresh by say.
Message said;
Message& say() {
  said.clear();
  return said;
}
// The line said as an error, and the exit level it raises to.
void fail(std::uint8_t l);

void fail(std::uint8_t l) {
  error(said.c_str());
  raise(l);
}

[[noreturn]] void finish() {
  flush();
  dos::exit_process(level);
}

constexpr const char usage_text[] =
    "ZUM: create, change, list, test and extract ZUM archives\r\n"
    "Usage: ZUM command [switches] archive[.ZUM] [names...]\r\n"
    "  A archive files...    add files and folders (a member of the same name is replaced)\r\n"
    "  U archive files...    the same, but a member is replaced only by a newer file\r\n"
    "  D archive names...    delete members\r\n"
    "  L archive [names...]  list the members and comments\r\n"
    "  T archive [names...]  test the members\r\n"
    "  X archive [folder\\] [names...]  extract the members (all when no name is given)\r\n"
    "  SFX archive [program] make a self-extracting program (ZUMSFX.EXE beside ZUM.EXE)\r\n"
    "Switches:\r\n"
    "  /M:method  2 (stored), 3, 8, 9, 10, 11, or BEST (the default): the smaller of 10\r\n"
    "             and 11, or stored when neither is smaller\r\n"
    "  /W         replace existing files without asking\r\n"
    "Names may hold the wildcards * and ?.\r\n";

[[noreturn]] void usage(std::uint8_t l) {
  put(usage_text);
  raise(l);
  finish();
}

[[noreturn]] void usage_error(const char* what, const char* word) {
  Message& l = say();
  l.add(what).add(word);
  error(said.c_str());
  line("Type ZUM /? for help.");
  raise(level_usage);
  finish();
}

// ---- The command line: words split at blanks, switches taken out.

char words_text[130];
const char* words[40];
unsigned word_count = 0;
bool overwrite_all = false;
Choice choice = Choice::best;

bool same_text(const char* a, const char* b) {
  while (*a != 0 && upper_ascii(*a) == upper_ascii(*b)) ++a, ++b;
  return *a == 0 && *b == 0;
}

void parse_command_line() {
  const std::uint8_t* t = dos::command_tail();
  unsigned n = 0;
  bool in_word = false;
  for (; *t != 13 && *t != 0 && n + 2 < sizeof words_text; ++t) {
    if (*t <= ' ') {
      if (in_word) words_text[n++] = 0;
      in_word = false;
      continue;
    }
    if (!in_word) {
      if (word_count == sizeof words / sizeof words[0]) break;
      words[word_count++] = &words_text[n];
    }
    in_word = true;
    words_text[n++] = static_cast<char>(*t);
  }
  words_text[n] = 0;
  // Switches out of the list, wherever they stand.
  unsigned kept = 0;
  for (unsigned i = 0; i < word_count; ++i) {
    const char* w = words[i];
    if (w[0] != '/' && !(w[0] == '-' && w[1] != 0)) {
      words[kept++] = w;
      continue;
    }
    const char* s = w + 1;
    const char k = upper_ascii(s[0]);
    if (k == '?' && s[1] == 0) usage(level_ok);
    if (k == 'W' && s[1] == 0) {
      overwrite_all = true;
      continue;
    }
    if (k == 'M') {
      const char* m = s[1] == ':' || s[1] == '=' ? s + 2 : s + 1;
      struct Named {
        const char* name;
        Choice choice;
      };
      static constexpr Named methods[] = {
          {"2", Choice::stored}, {"3", Choice::m3},   {"8", Choice::m8},     {"9", Choice::m9},
          {"10", Choice::m10},   {"11", Choice::m11}, {"BEST", Choice::best}};
      bool known = false;
      for (const Named& named : methods)
        if (same_text(m, named.name)) choice = named.choice, known = true;
      if (!known) usage_error("unknown method: ", m);
      continue;
    }
    usage_error("unknown switch: ", w);
  }
  word_count = kept;
}

// ---- Memory: the decoders' work area within the data segment, the encoders' tables in two far
// blocks. All taken at the start, so that every command needs the same.

std::uint8_t in_buffer[2048];
std::uint8_t out_buffer_io[2048];
std::uint8_t* work_area = nullptr;
Region first_region, second_region;

constexpr std::uint16_t paragraphs(std::size_t bytes) {
  return static_cast<std::uint16_t>((bytes + 15) / 16);
}
constexpr std::size_t larger(std::size_t a, std::size_t b) {
  return a > b ? a : b;
}
constexpr std::size_t first_region_size = larger(
    larger(LzwEncoder::work_size, Method10Encoder::work_size), Method11Encoder::work_size_first);
constexpr std::size_t second_region_size = Method11Encoder::work_size_second;

void take_memory() {
  const dos::Allocation work = dos::allocate(paragraphs(zum::work_area_size));
  first_region.segment = dos::allocate_far(paragraphs(first_region_size));
  second_region.segment = dos::allocate_far(paragraphs(second_region_size));
  if (work.block == nullptr || first_region.segment == 0 || second_region.segment == 0) {
    line("Insufficient Memory");
    raise(level_usage);
    finish();
  }
  work_area = work.block;
}

UnpackBuffers unpack_buffers() {
  return {work_area, in_buffer, sizeof in_buffer, out_buffer_io, sizeof out_buffer_io};
}

// ---- Names and numbers as zum shows them.

// 64-bit totals without the compiler's division helpers.
[[gnu::noinline]] std::uint64_t divide(std::uint64_t n, std::uint64_t d,
                                       std::uint64_t* rest = nullptr) {
  std::uint64_t q = 0, r = 0;
  for (int bit = 63; bit >= 0; --bit) {
    r = r << 1 | ((n >> bit) & 1);
    if (r >= d) r -= d, q |= std::uint64_t{1} << bit;
  }
  if (rest != nullptr) *rest = r;
  return q;
}

void add_wide(Message& t, std::uint64_t v, unsigned width) {
  char digits[20];
  unsigned n = 0;
  do {
    std::uint64_t r;
    v = divide(v, 10, &r);
    digits[n++] = static_cast<char>('0' + r);
  } while (v != 0);
  for (unsigned i = n; i < width; ++i) t.add(' ');
  while (n != 0) t.add(digits[--n]);
}

// "45%", or "-" for nothing expanded, right-aligned in width columns.
void add_percent(Message& t, std::uint64_t done, std::uint64_t total, unsigned width, bool dash) {
  Message p;
  if (dash && total == 0)
    p.add('-');
  else
    add_wide(p, total == 0 ? 100 : divide(done * 100, total), 0), p.add('%');
  if (width != 0)
    t.right(p.c_str(), width);
  else
    t.add(p.c_str());
}

void add_plural(Message& t, std::uint32_t n, const char* word) {
  t.number(n).add(' ').add(word);
  if (n != 1) t.add('s');
}

// The archive named on the command line, with .ZUM when its name has no extension.
Path archive_path;
void set_archive_path(const char* word) {
  archive_path.clear();
  for (const char* c = word; *c != 0; ++c) archive_path.add(upper_ascii(*c));
  bool dotted = false;
  for (const char* c = word; *c != 0; ++c) {
    if (*c == '.') dotted = true;
    if (*c == '\\' || *c == '/' || *c == ':') dotted = false;
  }
  if (!dotted) archive_path.add(".ZUM");
}

// A line about the archive: its name first.
Message& say_archive() {
  return say().add(archive_path.c_str()).add(": ");
}
constexpr char more_records[] = "more trailer records than ZUM.EXE ";

// "what path: the error" and after, said as an error that raises the exit level to level.
void report_path_error(std::uint8_t level, const char* what, const char* path, std::uint16_t code,
                       const char* after = "") {
  say().add(what).add(path).add(": ").add(error_text(code)).add(after);
  fail(level);
}

// ---- The member patterns of l, t, x and d.

const char* const* patterns = nullptr;
unsigned pattern_count = 0;
std::uint32_t pattern_used = 0;  // a bit for each of the first 32 patterns that matched

bool chosen(const char* name) {
  bool take = pattern_count == 0;
  for (unsigned i = 0; i < pattern_count; ++i)
    if (wildcard_match(patterns[i], name)) take = true, pattern_used |= 1u << (i & 31);
  return take;
}

// Reports each pattern that matched no member; the count of them.
unsigned report_unmatched() {
  unsigned n = 0;
  for (unsigned i = 0; i < pattern_count; ++i) {
    if ((pattern_used >> (i & 31) & 1) != 0) continue;
    say_archive().add("no member matches ").add(patterns[i]);
    error(said.c_str());
    ++n;
  }
  return n;
}

// ---- Opening an archive to read.

constinit ArchiveWalk walk;
dos::Handle archive_handle = dos::invalid_handle;
Start start;

enum class Opened : std::uint8_t { archive, missing, not_archive, error };

Opened open_archive(bool quiet_missing) {
  const dos::HandleResult h = dos::open(archive_path.c_str(), dos::Access::read);
  if (h.error != dos::ok) {
    if (h.error == dos::error_file_not_found && quiet_missing) return Opened::missing;
    report_path_error(level_failed, "cannot open ", archive_path.c_str(), h.error);
    return Opened::error;
  }
  archive_handle = h.handle;
  const dos::SeekResult end = dos::seek(h.handle, 0, dos::Origin::end);
  start = find_start(h.handle, end.position);
  if (!start.archive) return Opened::not_archive;
  std::uint16_t code = dos::ok;
  if (!walk_begin(walk, h.handle, start.offset, code)) {
    report_path_error(level_disk, "cannot read ", archive_path.c_str(), code);
    return Opened::error;
  }
  return Opened::archive;
}

// For l, t and x: an archive or a self-extracting file, or the command ends.
void open_for_reading() {
  const Opened o = open_archive(false);
  if (o == Opened::not_archive) {
    say_archive().add("not a ZUM archive");
    fail(level_failed);
  }
  if (o != Opened::archive) finish();
}

void report_damage(const ArchiveWalk& w) {
  for (unsigned i = 0; i < w.damage.count; ++i) {
    say_archive().add(w.damage.lines[i].c_str());
    error(said.c_str());
  }
  if (w.damage.lost != 0) {
    say_archive().number(w.damage.lost).add(" more damage reports");
    error(said.c_str());
  }
  if (w.damage.any()) raise(level_failed);
}

// Why a member did not expand.
void add_failure(Message& l, const UnpackResult& r) {
  if (r.result == Unpacked::disk_error)
    l.add("cannot read the archive: ").add(error_text(r.error));
  else
    l.add(r.failure.c_str());
}

// Why an archive is taken for damaged: its first damage line, or its missing end record.
Message& add_damaged(Message& l) {
  return l.add("the archive is damaged (")
      .add(walk.damage.count != 0 ? walk.damage.lines[0].c_str() : "no end record")
      .add(")");
}

// Reads a whole walk ahead (the trailer, the patterns' matches), then starts it again.
constinit ArchiveWalk ahead;
void walk_ahead() {
  WalkMember m;
  while (walk_next(walk, m)) chosen(m.name);
  ahead = walk;
  std::uint16_t code;
  walk_begin(walk, archive_handle, start.offset, code);
}

// A comment record's text, byte for byte, ending with a line end.
void print_record(const TrailerRecord& r) {
  std::uint8_t last = '\n';
  std::uint32_t at = r.head_offset + format::record_head_size;
  for (std::uint32_t done = 0; done < r.available;) {
    const std::uint16_t n = r.available - done < sizeof in_buffer
                                ? static_cast<std::uint16_t>(r.available - done)
                                : sizeof in_buffer;
    std::uint16_t code;
    if (!read_at(archive_handle, at + done, in_buffer, n, code)) break;
    flush();
    dos::write(1, in_buffer, n);
    last = in_buffer[n - 1];
    done += n;
  }
  if (last != '\n') line("");
}

bool is_comment(const TrailerRecord& r) {
  return r.type == static_cast<std::uint8_t>(format::RecordType::comment);
}

// ---- l

void list_archive() {
  open_for_reading();
  walk_ahead();
  const unsigned unmatched = report_unmatched();
  if (start.self_extracting) {
    Message& l = say();
    l.add("Self-extracting file: archive at offset ")
        .number(start.offset)
        .add(", stored name ")
        .add(start.stored_name);
    line(l.c_str());
    line("");
  }
  for (unsigned i = 0; i < ahead.record_count; ++i) {
    const TrailerRecord& r = ahead.records[i];
    if (!is_comment(r) || r.index != 0) continue;
    line("Archive comment:");
    print_record(r);
    line("");
  }
  line("Name          Method      Packed    Expanded  Ratio  Date        Time      CRC");
  line("------------  ------  ----------  ----------  -----  ----------  --------  ----");
  // The names of the members that comments belong to, and whether they were chosen.
  static char comment_names[ArchiveWalk::record_capacity][format::file_name_size];
  static bool comment_chosen[ArchiveWalk::record_capacity];
  std::uint64_t packed = 0, expanded = 0;
  std::uint32_t count = 0, index = 0;
  WalkMember m;
  while (walk_next(walk, m)) {
    ++index;
    const bool take = chosen(m.name);
    for (unsigned i = 0; i < ahead.record_count; ++i) {
      if (ahead.records[i].index != index) continue;
      for (unsigned k = 0; k < format::file_name_size; ++k) comment_names[i][k] = m.name[k];
      comment_chosen[i] = take;
    }
    if (!take) continue;
    const format::MemberHeader& h = m.header;
    const std::uint32_t size = format::expanded_size(h), csize = format::compressed_size(h);
    const format::DosStamp st =
        format::decode_dos_words(format::header_date(h), format::header_time(h));
    Message& l = say();
    // Two blanks before each column: the numbers' widths take them (no value has more digits).
    l.add(m.name).pad(12).number(h.method, 8).number(csize, 12).number(size, 12).add("  ");
    add_percent(l, csize, size, 5, true);
    l.add("  ").zeros(st.year, 4).add('-').zeros(st.month, 2).add('-').zeros(st.day, 2);
    l.add("  ").zeros(st.hour, 2).add(':').zeros(st.minute, 2).add(':').zeros(st.second, 2);
    l.add("  ").hex4(format::header_crc(h));
    line(l.c_str());
    packed += csize;
    expanded += size;
    ++count;
  }
  line("------------  ------  ----------  ----------  -----");
  Message& total = say();
  add_plural(total, count, "member");
  total.pad(20).add("  ");
  add_wide(total, packed, 10);
  total.add("  ");
  add_wide(total, expanded, 10);
  total.add("  ");
  add_percent(total, packed, expanded, 5, true);
  line(total.c_str());
  for (unsigned i = 0; i < ahead.record_count; ++i) {
    const TrailerRecord& r = ahead.records[i];
    if (!is_comment(r) || r.index == 0) continue;
    const bool exists = r.index <= ahead.members;
    if (pattern_count != 0 && (!exists || !comment_chosen[i])) continue;
    line("");
    Message& l = say();
    l.add("Comment of member ").number(r.index).add(" (");
    l.add(exists ? comment_names[i] : "no such member").add("):");
    line(l.c_str());
    print_record(r);
  }
  if (ahead.records_lost) {
    say_archive().add(more_records).add("shows; the rest are not shown");
    error(said.c_str());
  }
  report_damage(ahead);
  if (unmatched != 0) raise(level_failed);
}

// ---- t

void test_archive() {
  open_for_reading();
  if (pattern_count != 0) walk_ahead();
  const unsigned unmatched = report_unmatched();
  std::uint32_t count = 0, failed = 0;
  WalkMember m;
  while (walk_next(walk, m)) {
    if (!chosen(m.name)) continue;
    ++count;
    const UnpackResult r = unpack_member(m, archive_handle, dos::invalid_handle, unpack_buffers());
    Message& l = say();
    l.add(m.name).pad(12).add("  ");
    if (r.result == Unpacked::ok) {
      l.add("ok");
    } else {
      ++failed;
      add_failure(l.add("FAILED: "), r);
    }
    line(l.c_str());
  }
  Message& l = say();
  add_plural(l, count, "member");
  l.add(" tested, ");
  if (failed == 0)
    l.add("all passed");
  else
    l.number(failed).add(" failed");
  line(l.c_str());
  if (walk.damage.any()) line("The archive is damaged.");
  report_damage(walk);
  if (failed != 0 || unmatched != 0) raise(level_failed);
}

// ---- x

bool is_separator(char c) {
  return c == '\\' || c == '/' || c == ':';
}

// The attributes of the file or folder at path, or not_found.
constexpr unsigned not_found = 0x100;
unsigned attributes(const char* path) {
  std::uint8_t area[dos::transfer_area_size];
  void* const previous = dos::transfer_address();
  dos::set_transfer_address(area);
  const bool found = dos::find_first(path, dos::search_files_and_folders) == dos::ok;
  dos::set_transfer_address(previous);
  return found ? area[dos::found_attribute] : not_found;
}
bool is_folder(const char* path) {
  const unsigned a = attributes(path);
  return a != not_found && (a & dos::attribute_directory) != 0;
}
bool exists(const char* path) {
  return attributes(path) != not_found;
}

bool ask_yes_no() {
  put(" [Y/N]:");
  flush();
  bool yes = false;
  for (;;) {
    const int key = dos::read_key_echo();
    if (key < 0 || key == 'N' || key == 'n') break;
    if (key == 'Y' || key == 'y') {
      yes = true;
      break;
    }
  }
  line("");
  return yes;
}

// A member name that can be a file name here: no folders, no drive, not empty.
bool plain_name(const char* name) {
  if (name[0] == 0 || (name[0] == '.' && (name[1] == 0 || name[1] == '.'))) return false;
  for (; *name != 0; ++name)
    if (is_separator(*name) || static_cast<std::uint8_t>(*name) < ' ') return false;
  return true;
}

void extract_archive() {
  // A first word that ends in a separator or names a folder is where the members go.
  Path dest;
  if (pattern_count != 0) {
    const char* w = patterns[0];
    std::size_t n = 0;
    while (w[n] != 0) ++n;
    if (is_separator(w[n - 1]) || (!has_wildcards(w) && is_folder(w))) {
      dest.add(w);
      if (!is_separator(w[n - 1])) dest.add('\\');
      ++patterns;
      --pattern_count;
    }
  }
  open_for_reading();
  if (pattern_count != 0) walk_ahead();
  const unsigned unmatched = report_unmatched();
  WalkMember m;
  while (walk_next(walk, m)) {
    if (!chosen(m.name)) continue;
    Message& l = say();
    if (!plain_name(m.name)) {
      l.add("member ").add(m.name).add(": not a file name here; not extracted");
      fail(level_failed);
      continue;
    }
    Path path = dest;
    path.add(m.name);
    if (dos::names_device(path.c_str())) {
      l.add(path.c_str()).add(": the name of a device; not extracted");
      fail(level_failed);
      continue;
    }
    if (!overwrite_all && exists(path.c_str())) {
      put(path.c_str());
      put(" exists.  Overwrite it?");
      if (!ask_yes_no()) continue;
    }
    const dos::HandleResult h = dos::create_pending(path.c_str());
    if (h.error != dos::ok) {
      report_path_error(level_failed, "cannot create ", path.c_str(), h.error, "; not extracted");
      continue;
    }
    const UnpackResult r = unpack_member(m, archive_handle, h.handle, unpack_buffers());
    if (r.result != Unpacked::ok) {
      dos::discard_pending(h.handle);
      if (r.result == Unpacked::damaged) {
        l.add(m.name).add(": ").add(r.failure.c_str()).add("; not extracted");
        fail(level_failed);
        continue;
      }
      report_path_error(level_disk, "", path.c_str(), r.error, "; not extracted");
      break;
    }
    dos::set_file_time(h.handle, format::header_date(m.header), format::header_time(m.header));
    const std::uint16_t code = dos::commit_pending(h.handle);
    if (code != dos::ok) {
      report_path_error(level_disk, "", path.c_str(), code, "; not extracted");
      break;
    }
    l.add("extracted ").add(m.name);
    line(l.c_str());
  }
  report_damage(walk);
  if (unmatched != 0) raise(level_failed);
}

// ---- The rewrite of a, u and d: the kept old members, the new files, the trailer remapped.

constexpr unsigned max_old_members = 1024;
// For each old member (from 1): its index in the new archive, 0 when it goes; during the plan,
// replaced_flag with its place among the new files.
std::uint16_t new_index[max_old_members + 1];
constexpr std::uint16_t replaced_flag = 0x8000;
std::uint32_t old_members = 0;
bool old_exists = false;

// Says the line about the archive, what and "; it is left as it is" (then after); false.
bool left_as_it_is(const char* what, const char* after = "") {
  said.add(what).add("; it is left as it is").add(after);
  fail(level_failed);
  return false;
}

// The old archive that a, u and d change: absent (for a and u), or a plain undamaged archive.
bool read_old(bool may_be_missing) {
  const Opened o = open_archive(may_be_missing);
  if (o == Opened::missing) return true;
  if (o == Opened::error) return false;
  Message& l = say_archive();
  if (start.self_extracting) {
    l.add("a self-extracting file; change the archive it was made from (it is left as it is)");
    fail(level_failed);
    return false;
  }
  if (o == Opened::not_archive) return left_as_it_is("not a ZUM archive");
  old_exists = true;
  WalkMember m;
  while (walk_next(walk, m)) {
    if (walk.members > max_old_members) return left_as_it_is("more members than ZUM.EXE changes");
    new_index[walk.members] = 0;
  }
  old_members = walk.members;
  if (walk.records_lost && !walk.damage.any()) {
    l.add(more_records);
    return left_as_it_is("changes");
  }
  if (walk.damage.any() || !walk.end_record) {
    add_damaged(l);
    return left_as_it_is("", " ('zum t' shows more)");
  }
  return true;
}

// The archive being written.
dos::Handle temp = dos::invalid_handle;
std::uint16_t write_code = dos::ok;

bool write_bytes(const void* bytes, std::uint16_t n) {
  if (n == 0) return true;
  const dos::CountResult w = dos::write(temp, bytes, n);
  if (w.error == dos::ok && w.count == n) return true;
  write_code = w.error != dos::ok ? w.error : disk_full;
  return false;
}

// Copies n bytes of the old archive from `at` to the archive being written.
bool copy_old(std::uint32_t at, std::uint32_t n) {
  for (std::uint32_t done = 0; done < n;) {
    const std::uint16_t part =
        n - done < sizeof in_buffer ? static_cast<std::uint16_t>(n - done) : sizeof in_buffer;
    if (!read_at(archive_handle, at + done, in_buffer, part, write_code)) return false;
    if (!write_bytes(in_buffer, part)) return false;
    done += part;
  }
  return true;
}

// The archive could not be written: the disk error, and what became of it.
void report_unwritten(std::uint16_t code) {
  say_archive().add(error_text(code)).add(old_exists ? "; left as it was" : "; not written");
  fail(level_disk);
}

// The temporary file beside the archive that the new archive is written to, or the program ends.
void begin_writing() {
  const dos::HandleResult h = dos::create_pending(archive_path.c_str());
  if (h.error != dos::ok) {
    report_path_error(level_disk, "cannot write ", archive_path.c_str(), h.error,
                      old_exists ? "; left as it was" : "; not written");
    finish();
  }
  temp = h.handle;
}

// Gives up the archive being written; the old one stays as it was.
void abandon(std::uint16_t code) {
  dos::discard_pending(temp);
  report_unwritten(code);
}

// The old members that stay, with their new indexes; the count of them.
bool copy_kept(std::uint16_t& kept) {
  kept = 0;
  if (!old_exists) return true;
  std::uint16_t code;
  walk_begin(walk, archive_handle, start.offset, code);
  WalkMember m;
  std::uint32_t i = 0;
  while (walk_next(walk, m)) {
    ++i;
    if (new_index[i] != 0) continue;  // deleted or replaced
    new_index[i] = ++kept;
    if (!copy_old(m.header_offset, format::member_header_size + m.available)) return false;
  }
  return true;
}

// The end marker, the trailer's records in the order of their new indexes, the end record.
bool write_end(std::uint16_t kept) {
  if (!write_bytes(format::end_marker_bytes, sizeof format::end_marker_bytes)) return false;
  if (old_exists) {
    // Old indexes to new: a replaced member's records follow it to its new place.
    for (std::uint32_t i = 1; i <= old_members; ++i)
      if ((new_index[i] & replaced_flag) != 0)
        new_index[i] = static_cast<std::uint16_t>(kept + 1 + (new_index[i] & ~replaced_flag));
    const auto new_place = [](std::uint16_t i) -> std::uint32_t { return new_index[i]; };
    std::uint32_t highest = 0;
    for (unsigned k = 0; k < walk.record_count; ++k) {
      const std::uint32_t to = carried_index(walk.records[k].index, old_members, new_place);
      if (to != record_dropped && to > highest) highest = to;
    }
    for (std::uint32_t target = 0; target <= highest; ++target) {
      for (unsigned k = 0; k < walk.record_count; ++k) {
        const TrailerRecord& r = walk.records[k];
        if (carried_index(r.index, old_members, new_place) != target) continue;
        format::ExtendedRecord head;
        if (!read_at(archive_handle, r.head_offset, format::record_bytes(head), sizeof head,
                     write_code))
          return false;
        format::set_record_index(head, static_cast<std::uint16_t>(target));
        if (!write_bytes(&head, sizeof head)) return false;
        if (!copy_old(r.head_offset + sizeof head, r.length)) return false;
      }
    }
  }
  if (!write_bytes(format::end_record_bytes, sizeof format::end_record_bytes)) return false;
  const std::uint16_t cut = dos::truncate_here(temp);
  if (cut != dos::ok) write_code = cut;
  return cut == dos::ok;
}

bool commit() {
  if (archive_handle != dos::invalid_handle) dos::close(archive_handle);
  archive_handle = dos::invalid_handle;
  const std::uint16_t code = dos::commit_pending(temp);
  if (code == dos::ok) return true;
  report_unwritten(code);
  return false;
}

// The names already taken by members, held in the second far region while the plan is made:
// the old members' from 0, then the new files'.
constexpr unsigned name_capacity = 65536 / format::file_name_size;
unsigned names_held = 0;

void hold_name(const char* name) {
  enter_regions(first_region, second_region);
  const std::uint32_t at = names_held * format::file_name_size;
  for (unsigned k = 0; k < format::file_name_size; ++k) {
    far_store8<1>(at + k, static_cast<std::uint8_t>(*name));
    if (*name != 0) ++name;
  }
  ++names_held;
}
// The first held name from `from` that is the same as name, or -1.
int find_name(const char* name, unsigned from) {
  enter_regions(first_region, second_region);
  for (unsigned i = from; i < names_held; ++i) {
    const std::uint32_t at = i * format::file_name_size;
    unsigned k = 0;
    for (; k < format::file_name_size; ++k) {
      const char c = static_cast<char>(far_load8<1>(at + k));
      if (upper_ascii(c) != upper_ascii(name[k])) break;
      if (c == 0) return static_cast<int>(i);
    }
  }
  return -1;
}

// ---- d

void delete_members() {
  if (pattern_count == 0) usage_error("no member named to delete from ", archive_path.c_str());
  if (!read_old(false)) finish();
  std::uint16_t code;
  walk_begin(walk, archive_handle, start.offset, code);
  WalkMember m;
  std::uint32_t i = 0, deleted = 0;
  while (walk_next(walk, m)) {
    ++i;
    if (!chosen(m.name)) continue;
    new_index[i] = replaced_flag;  // marked; not copied
    hold_name(m.name);
    ++deleted;
  }
  if (report_unmatched() != 0) raise(level_failed);
  if (deleted == 0) {
    say_archive().add("not changed");
    error(said.c_str());
    finish();
  }
  begin_writing();
  std::uint16_t kept = 0;
  if (!copy_kept(kept)) return abandon(write_code);
  // The deleted members' records go.
  for (std::uint32_t k = 1; k <= old_members; ++k)
    if (new_index[k] == replaced_flag) new_index[k] = 0;
  if (!write_end(kept)) return abandon(write_code);
  if (!commit()) return;
  // The names deleted, held in far memory while the archive was written.
  enter_regions(first_region, second_region);
  for (unsigned k = 0; k < names_held; ++k) {
    char name[format::file_name_size];
    for (unsigned c = 0; c < format::file_name_size; ++c)
      name[c] = static_cast<char>(far_load8<1>(k * format::file_name_size + c));
    name[format::file_name_size - 1] = 0;
    Message& l = say();
    l.add("deleted ").add(name);
    line(l.c_str());
  }
}

// ---- a and u: the files named, walked with find-first/next.

const char* const* inputs = nullptr;
unsigned input_count = 0;

constexpr unsigned max_files = 8192;
std::uint8_t take_file[max_files / 8];
std::uint32_t files_seen = 0;
bool updating = false;
std::uint16_t new_files = 0;

struct Found {
  const char* path;
  const char* name;
  std::uint32_t size;
  std::uint32_t stamp;  // date << 16 | time
};

// The old member of each name, for u's comparison of dates.
std::uint32_t old_stamp(unsigned i) {
  std::uint16_t code;
  walk_begin(walk, archive_handle, start.offset, code);
  WalkMember m;
  unsigned k = 0;
  while (walk_next(walk, m))
    if (k++ == i)
      return static_cast<std::uint32_t>(format::header_date(m.header)) << 16 |
             format::header_time(m.header);
  return 0;
}

bool is_temporary(const char* name) {
  return wildcard_match("ZUM$????.TMP", name);
}

// The plan: which files are packed, which old members they replace.
void plan_file(const Found& f) {
  const std::uint32_t k = files_seen++;
  Message& l = say();
  l.add(f.path);
  if (k < max_files && f.size > format::max_expanded_size) {
    l.add(": too large (").number(f.size).add(" bytes; at most ");
    l.number(format::max_expanded_size).add(")");
  } else if (k < max_files && find_name(f.name, old_members) >= 0) {
    l.add(": a member named ").add(f.name).add(" is already in the archive");
  } else if (k >= max_files || names_held >= name_capacity) {
    l.add(": more files than ZUM.EXE adds at once");
  } else {
    const int old = old_members != 0 ? find_name(f.name, 0) : -1;
    if (old >= 0 && static_cast<std::uint32_t>(old) < old_members) {
      if (updating && f.stamp <= old_stamp(static_cast<unsigned>(old))) return;
      new_index[old + 1] = static_cast<std::uint16_t>(replaced_flag | new_files);
    }
    hold_name(f.name);
    take_file[k / 8] = static_cast<std::uint8_t>(take_file[k / 8] | 1 << (k % 8));
    ++new_files;
    return;
  }
  l.add("; skipped");
  fail(level_failed);
}

std::uint32_t files_packed = 0;
bool stop_adding = false;
// The new members written so far.
std::uint32_t members_added = 0;

// The file of the slot is packed (its member written), or it failed: the old member it was to
// replace, if any, then stays, copied as it was. Either takes the next place among the new
// members, and the old member's records follow it there. Returns whether an old member was
// replaced.
bool settle(std::uint32_t slot, bool packed) {
  std::uint32_t i = 1;
  while (i <= old_members && new_index[i] != (replaced_flag | slot)) ++i;
  const bool replacing = i <= old_members;
  if (!packed && !replacing) return false;  // nothing written, nothing moves
  if (replacing) {
    new_index[i] = static_cast<std::uint16_t>(replaced_flag | members_added);
    if (!packed) {
      // The whole walk, so that the trailer it reads stays there for write_end.
      std::uint16_t code;
      walk_begin(walk, archive_handle, start.offset, code);
      WalkMember m;
      while (walk_next(walk, m))
        if (walk.members == i &&
            !copy_old(m.header_offset, format::member_header_size + m.available))
          stop_adding = true;
    }
  }
  ++members_added;
  return packed && replacing;
}

void write_header(std::uint32_t at, const Found& f, const PackResult& r, std::uint16_t date,
                  std::uint16_t time) {
  format::MemberHeader h;
  format::set_header_fields(h, r.method, r.packed, date, time, r.crc, f.size);
  format::set_file_name(h, f.name);
  const dos::SeekResult s = dos::seek(temp, static_cast<std::int32_t>(at), dos::Origin::start);
  if (s.error != dos::ok) write_code = s.error;
  if (s.error != dos::ok || !write_bytes(&h, sizeof h) ||
      dos::seek(temp, static_cast<std::int32_t>(at + sizeof h + r.packed), dos::Origin::start)
              .error != dos::ok) {
    if (write_code == dos::ok) write_code = dos::error_write_fault;
    stop_adding = true;
  }
}

// Packs the k-th file of the walk, when the plan takes it.
void pack_found(const Found& f) {
  const std::uint32_t k = files_seen++;
  if (stop_adding || k >= max_files || (take_file[k / 8] >> (k % 8) & 1) == 0) return;
  const std::uint32_t slot = files_packed++;
  const dos::HandleResult in = dos::open(f.path, dos::Access::read);
  if (in.error != dos::ok) {
    report_path_error(level_failed, "cannot open ", f.path, in.error, "; skipped");
    settle(slot, false);
    return;
  }
  const dos::Stamp stamp = dos::file_time(in.handle);
  const dos::SeekResult here = dos::seek(temp, 0, dos::Origin::current);
  const std::uint8_t blank[format::member_header_size] = {};
  if (here.error != dos::ok || !write_bytes(blank, sizeof blank)) {
    if (write_code == dos::ok) write_code = here.error;
    dos::close(in.handle);
    stop_adding = true;
    return;
  }
  // The decoders' work area is not in use while files are packed: it holds the encoder.
  static_assert(encoder_state_size <= zum::work_area_size);
  const PackSetup setup{work_area,        first_region,  second_region,       in_buffer,
                        sizeof in_buffer, out_buffer_io, sizeof out_buffer_io};
  const PackResult r = pack_file(in.handle, f.size, temp, choice, setup);
  dos::close(in.handle);
  if (r.result == Packed::archive_error) {
    write_code = r.error;
    stop_adding = true;
    return;
  }
  if (r.result != Packed::ok) {
    if (r.result == Packed::changed) {
      say().add(f.path).add(": changed while it was being added; skipped");
      fail(level_failed);
    } else {
      report_path_error(level_failed, "cannot read ", f.path, r.error, "; skipped");
    }
    dos::seek(temp, static_cast<std::int32_t>(here.position), dos::Origin::start);
    settle(slot, false);
    return;
  }
  write_header(here.position, f, r, stamp.date, stamp.time);
  if (stop_adding) return;
  const bool replaced = settle(slot, true);
  Message& l = say();
  l.add(f.name).pad(12).add("  method ").number(r.method, 2).number(f.size, 12).add(" -> ");
  l.number(r.packed, 10).add("  ");
  add_percent(l, r.packed, f.size, 0, true);
  if (replaced) l.add("  (replaced)");
  line(l.c_str());
}

bool planning = true;

void visit(const char* path, const std::uint8_t* area) {
  const char* name = reinterpret_cast<const char*>(area + dos::found_name);
  if (is_temporary(name)) return;
  if (same_text(path, archive_path.c_str())) {
    if (planning) {
      Message& l = say();
      l.add(path).add(": this is the archive itself; skipped");
      error(said.c_str());
    }
    return;
  }
  Found f{path, name, format::load_le32(area + dos::found_size),
          static_cast<std::uint32_t>(format::load_le16(area + dos::found_date)) << 16 |
              format::load_le16(area + dos::found_time)};
  if (planning)
    plan_file(f);
  else
    pack_found(f);
}

// Every file under the folder that walk_path holds (a path ending in a separator, or empty for
// the current one). One path for every level, cut back after each entry, so that a deep tree
// costs the stack only a search area a level.
Path walk_path;
void walk_folder() {
  std::uint8_t area[dos::transfer_area_size];
  const std::size_t folder = walk_path.size;
  walk_path.add("*.*");
  dos::set_transfer_address(area);
  std::uint16_t r = dos::find_first(walk_path.c_str(), dos::search_files_and_folders);
  for (; r == dos::ok; dos::set_transfer_address(area), r = dos::find_next()) {
    const char* name = reinterpret_cast<const char*>(area + dos::found_name);
    if (name[0] == '.') continue;
    walk_path.cut(folder);
    walk_path.add(name);
    if ((area[dos::found_attribute] & dos::attribute_directory) != 0) {
      walk_path.add('\\');
      walk_folder();
    } else {
      visit(walk_path.c_str(), area);
    }
  }
  walk_path.cut(folder);
}

// One word of the command line: a file, a folder, or a pattern in a folder.
void walk_input(const char* word) {
  std::uint8_t area[dos::transfer_area_size];
  std::size_t n = 0, cut = 0;
  for (; word[n] != 0; ++n)
    if (is_separator(word[n])) cut = n + 1;
  Path folder;
  for (std::size_t i = 0; i < cut; ++i) folder.add(word[i]);
  const char* last = word + cut;
  const std::uint32_t before = files_seen;
  bool any = false;
  if (*last == 0 || same_text(last, ".") || (!has_wildcards(word) && is_folder(word))) {
    walk_path.clear();
    if (!same_text(word, ".")) walk_path.add(word);
    if (*last != 0 && !same_text(word, ".")) walk_path.add('\\');
    walk_folder();
    any = true;
  } else {
    // A pattern: every file of its folder that matches; a name: the first file DOS finds.
    const bool wild = has_wildcards(last);
    Path pattern = folder;
    pattern.add("*.*");
    dos::set_transfer_address(area);
    for (std::uint16_t r = dos::find_first(wild ? pattern.c_str() : word, 0x07); r == dos::ok;
         dos::set_transfer_address(area), r = dos::find_next()) {
      const char* name = reinterpret_cast<const char*>(area + dos::found_name);
      if (wild && !wildcard_match(last, name)) continue;
      Path path = folder;
      path.add(name);
      visit(path.c_str(), area);
      any = true;
      if (!wild) break;
    }
  }
  if (planning && !any && files_seen == before) {
    Message& l = say();
    l.add("no file matches ").add(word);
    fail(level_failed);
  }
}

void add_files(bool update) {
  updating = update;
  if (input_count == 0) usage_error("no file named to add to ", archive_path.c_str());
  if (!read_old(true)) finish();
  if (old_exists) {
    std::uint16_t code;
    walk_begin(walk, archive_handle, start.offset, code);
    WalkMember m;
    while (walk_next(walk, m)) hold_name(m.name);
  }
  for (unsigned i = 0; i < input_count; ++i) walk_input(inputs[i]);
  if (new_files == 0) {
    // Nothing to pack: said only when a file failed (u finding nothing newer is all done).
    if (level != level_ok) {
      say_archive().add(old_exists ? "not changed" : "not written");
      error(said.c_str());
    }
    finish();
  }
  begin_writing();
  std::uint16_t kept = 0;
  if (!copy_kept(kept)) return abandon(write_code);
  planning = false;
  files_seen = 0;
  for (unsigned i = 0; i < input_count && !stop_adding; ++i) walk_input(inputs[i]);
  if (stop_adding) return abandon(write_code);
  if (!write_end(kept)) return abandon(write_code);
  commit();
}

// ---- sfx

// ZUMSFX.EXE beside ZUM.EXE (the path DOS gives the program), else in the current folder.
Path stub_path() {
  Path p;
  const std::uint8_t* env = dos::environment_block();
  const char* own = reinterpret_cast<const char*>(env + 3);
  std::size_t cut = 0;
  for (std::size_t i = 0; own[i] != 0; ++i)
    if (is_separator(own[i])) cut = i + 1;
  for (std::size_t i = 0; i < cut; ++i) p.add(own[i]);
  p.add("ZUMSFX.EXE");
  if (!exists(p.c_str())) {
    p.clear();
    p.add("ZUMSFX.EXE");
  }
  return p;
}

constexpr char refused[] = "; no self-extracting file made";
// Ends the line with refused, says it as an error, and ends the program.
[[noreturn]] void refuse_sfx() {
  said.add(refused);
  fail(level_failed);
  finish();
}

void make_sfx() {
  Path output;
  if (pattern_count > 1) usage_error("too many names: ", patterns[1]);
  // The program's name: given, or the archive's with .EXE.
  {
    const char* w = pattern_count == 1 ? patterns[0] : archive_path.c_str();
    std::size_t n = 0, dot = 0, cut = 0;
    for (; w[n] != 0; ++n) {
      if (w[n] == '.') dot = n;
      if (is_separator(w[n])) cut = n + 1, dot = 0;
    }
    if (pattern_count == 1 && (dot == 0 || dot < cut)) {
      output.add(w).add(".EXE");
    } else if (pattern_count == 1) {
      output.add(w);
    } else {
      for (std::size_t i = 0; i < (dot > cut ? dot : n); ++i) output.add(w[i]);
      output.add(".EXE");
    }
  }
  open_for_reading();
  Message& l = say_archive();
  if (start.self_extracting) {
    l.add("already a self-extracting file");
    refuse_sfx();
  }
  WalkMember m;
  while (walk_next(walk, m)) {
    const UnpackResult r = unpack_member(m, archive_handle, dos::invalid_handle, unpack_buffers());
    if (r.result == Unpacked::ok) continue;
    add_failure(l.add("member ").add(m.name).add(": "), r);
    refuse_sfx();
  }
  if (walk.damage.any() || !walk.end_record) {
    add_damaged(l);
    refuse_sfx();
  }
  // The stored name: the archive's own, without its folder.
  const char* base = archive_path.c_str();
  for (const char* c = base; *c != 0; ++c)
    if (is_separator(*c)) base = c + 1;
  const Path stub_name = stub_path();
  const dos::HandleResult stub = dos::open(stub_name.c_str(), dos::Access::read);
  if (stub.error != dos::ok) {
    report_path_error(level_failed, "cannot open ", stub_name.c_str(), stub.error, refused);
    finish();
  }
  const dos::SeekResult stub_end = dos::seek(stub.handle, 0, dos::Origin::end);
  const dos::SeekResult archive_end = dos::seek(archive_handle, 0, dos::Origin::end);
  const dos::HandleResult h = dos::create_pending(output.c_str());
  if (h.error != dos::ok) {
    report_path_error(level_disk, "cannot create ", output.c_str(), h.error, refused);
    finish();
  }
  temp = h.handle;
  old_exists = false;
  // The stub, read whole into the decoders' work area (free once the test is done), its record
  // patched, then written.
  const std::uint32_t stub_size = stub_end.position;
  std::uint16_t code = dos::ok;
  std::uint8_t* image = work_area;
  bool patched = false;
  if (stub_size <= zum::work_area_size &&
      read_at(stub.handle, 0, image, static_cast<std::uint16_t>(stub_size), code)) {
    const std::size_t i = format::find_self_record(image, stub_size);
    if (i != stub_size) {
      format::store_le32(&image[i + format::self_offset_field], stub_size);
      for (std::uint16_t k = 0; k < format::stored_name_size; ++k) {
        image[i + format::self_name_field + k] = static_cast<std::uint8_t>(*base);
        if (*base != 0) ++base;
      }
      patched = true;
    }
  }
  dos::close(stub.handle);
  if (!patched) {
    dos::discard_pending(temp);
    l.add(stub_name.c_str()).add(" carries no self-extracting record");
    refuse_sfx();
  }
  if (!write_bytes(image, static_cast<std::uint16_t>(stub_size))) return abandon(write_code);
  if (!copy_old(0, archive_end.position)) return abandon(write_code);
  if (dos::commit_pending(temp) != dos::ok) return abandon(dos::error_write_fault);
}

}  // namespace

extern "C" [[noreturn]] void program_main() {
  parse_command_line();
  if (word_count == 0) usage(level_usage);
  const char* command = words[0];
  if (word_count < 2) usage_error("no archive named after ", command);
  set_archive_path(words[1]);
  patterns = inputs = words + 2;
  pattern_count = input_count = word_count - 2;
  struct Command {
    const char* name;
    void (*run)();
  };
  static constexpr Command commands[] = {
      {"A", [] { add_files(false); }},
      {"U", [] { add_files(true); }},
      {"D", delete_members},
      {"L", list_archive},
      {"T", test_archive},
      {"X", extract_archive},
      {"SFX", make_sfx},
  };
  for (const Command& c : commands) {
    if (!same_text(command, c.name)) continue;
    take_memory();
    c.run();
    finish();
  }
  usage_error("unknown command: ", command);
}
