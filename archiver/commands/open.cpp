#include "archiver/commands/open.h"

#include <algorithm>
#include <array>

#include "archiver/commands/messages.h"
#include "archiver/format.h"
#include "archiver/names.h"
#include "archiver/sfx/sfx.h"
#include "format/self_record.h"

namespace zum::cli {
namespace {

// The extractor's record of a self-extracting file: the first in the file, read in blocks.
sfx::SelfInfo find_self_record(const archive::ArchiveFile& file) {
  archive::Bytes block(static_cast<std::size_t>(
      std::clamp<std::uint64_t>(file.size(), 2 * sizeof(format::SelfRecord), 1 << 20)));
  std::uint64_t at = 0;
  format::SelfFields fields;
  const auto read = [&file](std::uint64_t from, std::uint8_t* into, std::size_t count) {
    return file.read(from, {into, count});
  };
  sfx::SelfInfo self;
  if (format::find_self_record_in(file.size(), block.data(), block.size(), read, at, fields)) {
    self.found = true;
    self.record_offset = static_cast<std::size_t>(at);
    self.archive_offset = fields.archive_offset;
    self.stored_name = fields.stored_name;
  }
  return self;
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

}  // namespace

// A plain archive begins with a member header or its end marker; anything else is taken for a
// self-extracting file when it carries the extractor's record.
Status open_archive(const std::string& path, Opened& o) {
  if (!o.file.open(path)) return Status::failure(o.file.error);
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
  return {};
}

Status check_archive(const std::string& path, const Opened& o, Use use) {
  const std::string name = shown_path(path);
  // What a refusal leaves as it was.
  const std::string kept = use == Use::change     ? "; it is left as it is"
                           : use == Use::make_sfx ? "; no self-extracting file made"
                                                  : "";
  if (use != Use::read && o.self_extracting) {
    if (use == Use::change)
      return Status::failure(name +
                             ": a self-extracting file; change the archive it was made from (it "
                             "is left as it is)");
    return Status::failure(name + ": already a self-extracting file" + kept);
  }
  if (!is_archive(o)) return Status::failure(name + ": not a ZUM archive" + kept);
  if (use != Use::read && (!o.view.damage.empty() || !o.view.end_record))
    return Status::failure(
        name + ": the archive is damaged (" +
        (o.view.damage.empty() ? std::string("no end record") : o.view.damage.front()) + ")" +
        kept + (use == Use::change ? " ('zum t' shows more)" : ""));
  return {};
}

Status load(const std::string& path, Opened& o) {
  if (Status s = open_archive(path, o); !s) return s;
  return check_archive(path, o, Use::read);
}

void report_damage(const std::string& path, const archive::ArchiveView& v) {
  for (const std::string& d : v.damage) error(shown_path(path) + ": " + d);
}

Chosen choose(const archive::ArchiveView& v, const Selection& s, bool dest_given) {
  Chosen c;
  std::vector<bool> used(s.patterns.size(), false);
  for (const archive::MemberEntry& m : v.members) {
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

}  // namespace zum::cli
