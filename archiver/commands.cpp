#include "archiver/commands.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "archiver/expand.h"
#include "archiver/format.h"
#include "archiver/methods.h"
#include "archiver/names.h"
#include "archiver/progress.h"
#include "archiver/reader.h"
#include "archiver/sfx/sfx.h"
#include "extractor/extractor_image.h"

namespace zum::cli {
namespace {

using archive::ArchiveView;
using archive::Bytes;

void error(const std::string& text) {
  std::fprintf(stderr, "zum: %s\n", text.c_str());
}

// A member name as it may be shown: bytes outside printable ASCII as \xHH.
std::string shown(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string percent(std::size_t done, std::size_t total) {
  return std::to_string(total == 0 ? 100 : done * 100 / total) + "%";
}

// The archive file read whole and walked; where the archive begins in it.
struct Opened {
  archive::FileRead file;
  std::size_t offset = 0;
  std::string stored_name;  // of a self-extracting file
  bool self_extracting = false;
};

// A plain archive begins with a member header or its end marker; anything else is taken for a
// self-extracting file when it carries the extractor's record.
bool open_archive(const std::string& path, Opened& o) {
  o.file = archive::read_file(path);
  if (!o.file.error.empty()) {
    error(o.file.error);
    return false;
  }
  const auto& bytes = o.file.bytes;
  if (!bytes.empty() && bytes[0] == archive::header_marker) return true;
  sfx::SelfInfo self = sfx::find_self_record(bytes);
  if (self.found && self.archive_offset <= bytes.size()) {
    o.self_extracting = true;
    o.offset = self.archive_offset;
    o.stored_name = self.stored_name;
  }
  return true;
}

void report_damage(const std::string& path, const ArchiveView& v) {
  for (const std::string& d : v.damage) error(path + ": " + d);
}

}  // namespace

int run_add(const AddOptions& o) {
  Progress progress;
  std::vector<archive::MemberInput> members;
  for (const std::string& path : o.files) {
    archive::NameCheck check = archive::member_name_for(path);
    if (!check.error.empty()) {
      error(path + ": " + check.name + " is not a DOS 8.3 name: " + check.error);
      return exit_failure;
    }
    for (const auto& m : members) {
      if (m.name == check.name) {
        error(path + ": a member named " + check.name + " is already in the archive");
        return exit_failure;
      }
    }
    archive::FileRead r = archive::read_file(path, archive::max_expanded_size);
    if (!r.error.empty()) {
      error(r.error);
      return exit_failure;
    }
    archive::DosWords words = archive::dos_words_from_time(r.mtime);
    members.push_back(
        {check.name, std::move(r.bytes), o.date.value_or(words.date), o.time.value_or(words.time)});
  }
  if (members.size() > 0xFFFF) {
    error("an archive holds at most 65,535 members");
    return exit_failure;
  }

  archive::TrailerInput trailer;
  trailer.directory_records = o.dir_records;
  if (o.comment_file) {
    archive::FileRead r = archive::read_file(*o.comment_file);
    if (!r.error.empty()) {
      error(r.error);
      return exit_failure;
    }
    trailer.archive_comment = archive::comment_text(r.bytes);
  }
  for (const auto& [index, file] : o.member_comment_files) {
    if (index == 0 || index > members.size()) {
      error("--member-comment " + std::to_string(index) + ": the archive has " +
            std::to_string(members.size()) + " member(s)");
      return exit_usage;
    }
    archive::FileRead r = archive::read_file(file);
    if (!r.error.empty()) {
      error(r.error);
      return exit_failure;
    }
    trailer.member_comments[index] = archive::comment_text(r.bytes);
  }

  // Encode member by member so that progress can be shown, then lay the archive out.
  Bytes out;
  std::vector<std::string> lines;
  try {
    for (std::size_t i = 0; i < members.size(); ++i) {
      const auto& m = members[i];
      progress.show("zum: adding " + m.name + " (" + std::to_string(i + 1) + " of " +
                        std::to_string(members.size()) + ")",
                    true);
      Bytes data;
      archive::MemberHeader h = archive::encode_member(m, o.method, data);
      auto head = archive::encode_header(h);
      out.insert(out.end(), head.begin(), head.end());
      out.insert(out.end(), data.begin(), data.end());
      char line[128];
      std::snprintf(
          line, sizeof line, "%-12s  method %2u  %10u -> %10u  %s", m.name.c_str(), h.method,
          h.expanded_size, h.compressed_size,
          h.expanded_size == 0 ? "-" : percent(h.compressed_size, h.expanded_size).c_str());
      lines.push_back(line);
    }
  } catch (const std::runtime_error& e) {
    progress.clear();
    error(e.what());
    return exit_failure;
  }
  Bytes tail = archive::end_and_trailer(trailer, members.size());
  out.insert(out.end(), tail.begin(), tail.end());
  progress.clear();
  std::string failure = archive::write_file_atomic(o.archive, out, 0666);
  if (!failure.empty()) {
    error(failure);
    return exit_failure;
  }
  for (const auto& line : lines) std::printf("%s\n", line.c_str());
  return exit_ok;
}

}  // namespace zum::cli

namespace zum::cli {
namespace {

void print_comment(std::span<const std::uint8_t> text) {
  // Line breaks in comments are CR LF; shown here as the host's line ends.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(static_cast<char>(text[i]));
  }
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stdout);
}

// Reads and walks the archive; a file in which neither a member nor an end marker turns up is
// reported as no archive at all.
bool load(const std::string& path, Opened& o, ArchiveView& v) {
  if (!open_archive(path, o)) return false;
  v = archive::read_archive(o.file.bytes, o.offset);
  if (v.members.empty() && !v.end_marker) {
    error(path + ": not a ZUM archive");
    return false;
  }
  return true;
}

}  // namespace

int run_list(const std::string& path) {
  Opened o;
  ArchiveView v;
  if (!load(path, o, v)) return exit_failure;
  if (o.self_extracting)
    std::printf("Self-extracting file: archive at offset %zu, stored name %s\n\n", o.offset,
                shown(o.stored_name).c_str());
  for (const auto& r : v.records) {
    if (r.type == static_cast<std::uint8_t>(archive::RecordType::comment) && r.index == 0) {
      std::printf("Archive comment:\n");
      print_comment(v.data(r));
      std::printf("\n");
    }
  }
  std::printf("Name          Method      Packed    Expanded  Ratio  Date        Time      CRC\n");
  std::printf("------------  ------  ----------  ----------  -----  ----------  --------  ----\n");
  std::uint64_t packed = 0, expanded = 0;
  for (const auto& m : v.members) {
    const archive::MemberHeader& h = m.header;
    archive::DosStamp s = archive::decode_stamp(h.date, h.time);
    std::printf("%-12s  %6u  %10u  %10u  %5s  %04u-%02u-%02u  %02u:%02u:%02u  %04X\n",
                shown(h.name()).c_str(), h.method, h.compressed_size, h.expanded_size,
                h.expanded_size == 0 ? "-" : percent(h.compressed_size, h.expanded_size).c_str(),
                s.year, s.month, s.day, s.hour, s.minute, s.second, h.crc);
    packed += h.compressed_size;
    expanded += h.expanded_size;
  }
  std::printf("------------  ------  ----------  ----------  -----\n");
  std::printf(
      "%-20s  %10llu  %10llu  %5s\n",
      (std::to_string(v.members.size()) + (v.members.size() == 1 ? " member" : " members")).c_str(),
      static_cast<unsigned long long>(packed), static_cast<unsigned long long>(expanded),
      expanded == 0 ? "-" : percent(packed, expanded).c_str());
  for (const auto& r : v.records) {
    if (r.type != static_cast<std::uint8_t>(archive::RecordType::comment) || r.index == 0) continue;
    std::string whose = r.index <= v.members.size() ? shown(v.members[r.index - 1].header.name())
                                                    : "no such member";
    std::printf("\nComment of member %u (%s):\n", r.index, whose.c_str());
    print_comment(v.data(r));
  }
  report_damage(path, v);
  return v.damage.empty() ? exit_ok : exit_failure;
}

int run_test(const std::string& path) {
  Opened o;
  ArchiveView v;
  if (!load(path, o, v)) return exit_failure;
  Progress progress;
  std::size_t failed = 0;
  for (std::size_t i = 0; i < v.members.size(); ++i) {
    const auto& m = v.members[i];
    std::string name = shown(m.header.name());
    archive::Expansion x;
    x.progress = [&](std::size_t done) {
      progress.show("zum: testing " + name + " " + percent(done, m.data_available));
    };
    bool ok = archive::expand_member(v.data(m), m.header, x);
    progress.clear();
    if (ok) {
      std::printf("%-12s  ok\n", name.c_str());
    } else {
      ++failed;
      std::printf("%-12s  FAILED: %s\n", name.c_str(), x.failure.c_str());
    }
  }
  if (failed == 0)
    std::printf("%zu member%s tested, all passed\n", v.members.size(),
                v.members.size() == 1 ? "" : "s");
  else
    std::printf("%zu member%s tested, %zu failed\n", v.members.size(),
                v.members.size() == 1 ? "" : "s", failed);
  if (!v.damage.empty()) std::printf("The archive is damaged.\n");
  report_damage(path, v);
  return failed == 0 && v.damage.empty() ? exit_ok : exit_failure;
}

int run_extract(const std::string& path, const std::string& dest, archive::Existing existing) {
  Opened o;
  ArchiveView v;
  if (!load(path, o, v)) return exit_failure;
  std::error_code ec;
  std::filesystem::create_directories(dest, ec);
  if (ec || !std::filesystem::is_directory(dest)) {
    error("cannot create the folder " + dest + (ec ? ": " + ec.message() : ""));
    return exit_failure;
  }
  Progress progress;
  std::size_t failed = 0;
  for (const auto& m : v.members) {
    std::string stored = m.header.name();
    std::string why;
    std::string name = archive::output_name(stored, why);
    if (name.empty()) {
      error("member " + shown(stored) + ": " + why + "; not extracted");
      ++failed;
      continue;
    }
    // An existing entry: skipped, or a failure. Checked before expanding to spare the work, and
    // again when the file is put in place.
    auto exists = [&] {
      if (existing == archive::Existing::skip) {
        std::printf("skipped %s (exists)\n", shown(name).c_str());
      } else {
        error(dest + "/" + shown(name) + " exists; not extracted (use --overwrite or --skip)");
        ++failed;
      }
    };
    if (existing != archive::Existing::overwrite && archive::entry_exists(dest + "/" + name)) {
      exists();
      continue;
    }
    archive::Expansion x;
    x.progress = [&](std::size_t done) {
      progress.show("zum: extracting " + shown(name) + " " + percent(done, m.data_available));
    };
    bool ok = archive::expand_member(v.data(m), m.header, x);
    progress.clear();
    if (!ok) {
      error(shown(stored) + ": " + x.failure + "; not extracted");
      ++failed;
      continue;
    }
    archive::Placed placed = archive::place_file(
        dest, name, x.bytes, archive::time_from_dos_words(m.header.date, m.header.time), existing);
    switch (placed.result) {
      case archive::PlaceResult::written:
        std::printf("extracted %s\n", shown(name).c_str());
        break;
      case archive::PlaceResult::exists:
        exists();
        break;
      case archive::PlaceResult::failed:
        error(placed.error);
        ++failed;
        break;
    }
  }
  report_damage(path, v);
  return failed == 0 && v.damage.empty() ? exit_ok : exit_failure;
}

int run_sfx(const std::string& path, const std::string& output, Stub stub) {
  archive::FileRead r = archive::read_file(path);
  if (!r.error.empty()) {
    error(r.error);
    return exit_failure;
  }
  sfx::Image image =
      sfx::build(stub == Stub::dos ? dos_extractor_image() : extractor_image(), r.bytes, path);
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
