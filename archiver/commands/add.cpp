// a and u: add files to an archive, replacing members of the same name (u: only by newer files).
#include <unistd.h>

#include <map>

#include "archiver/commands.h"
#include "archiver/commands/messages.h"
#include "archiver/commands/naming.h"
#include "archiver/commands/open.h"
#include "archiver/commands/rewrite.h"
#include "archiver/commands/walk.h"
#include "archiver/format.h"

namespace zum::cli {

// Merges old members and input files into slots, one per member in archive order, which
// write_archive then turns into the new archive. The slots hold pointers into old and inputs, so
// neither may change between here and the write.
int run_add(const AddOptions& o) {
  const bool to_stdout = o.archive == "-";
  Results results{to_stdout ? stderr : stdout, o.say};
  if (to_stdout && isatty(STDOUT_FILENO) == 1) {
    error("an archive is not written to a terminal; redirect standard output or name a file");
    return exit_failure;
  }
  // Taken before the old archive is read; otherwise another zum could change it between the read
  // and the write, and that change would be lost.
  archive::ArchiveLock lock;
  if (!to_stdout) {
    if (Status s = lock_archive(lock, o.archive, o.wait, o.say); !s) return report(s);
  }
  archive::OutputTarget target;
  if (!to_stdout) {
    target = archive::resolve_output(o.archive);
    if (!target.error.empty()) return report(Status::failure(target.error));
  }
  Opened old;
  if (Status s = read_old(o.archive, target, old); !s) return report(s);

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
  if (Status s = name_inputs(inputs.files, o.strict_names); !s) return report(s);

  // Members of the same name are replaced where they stand; new ones go behind the old ones.
  std::vector<Slot> slots;
  std::map<std::string, std::size_t> by_name;
  for (const archive::MemberEntry& m : old.view.members) {
    // emplace keeps the first entry for a name, so if the old archive holds a name twice, the
    // first member is replaced and the later one stays.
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
      // With the date in the high half and the time in the low half, later stamps compare greater:
      // date 0x5A21 with time 0x6000 gives 0x5A216000, above 0x5A215FFF. A date or time from the
      // options stands in for the file's own, and a tie keeps the old member.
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
  // Without changes or new comments an existing archive is not rewritten. A missing one is still
  // written when no input failed, even though it gets no members.
  if (changes == 0 && !o.comment_file && o.member_comment_files.empty() &&
      (had_archive || inputs.failures != 0)) {
    if (inputs.failures != 0) error(o.archive + (had_archive ? ": not changed" : ": not written"));
    return inputs.failures == 0 ? exit_ok : exit_failure;
  }

  archive::TrailerInput trailer =
      carry_trailer(old, slots, o.dir_records || all_have_directory_records(old));
  if (o.comment_file) {
    archive::Bytes text;
    if (Status s = read_comment(*o.comment_file, text); !s) return report(s);
    trailer.archive_comment = text;
  }
  // Indexes count from 1 over the merged slots, so new members can be addressed too: with three
  // old members and two new ones, 4 is the first new one.
  for (const auto& [index, file] : o.member_comment_files) {
    if (index == 0 || index > slots.size()) {
      error("--member-comment " + std::to_string(index) + ": the archive has " +
            std::to_string(slots.size()) + " member(s)");
      return exit_usage;
    }
    archive::Bytes text;
    if (Status s = read_comment(file, text); !s) return report(s);
    trailer.member_comments[index] = text;
  }

  std::vector<std::string> lines;
  // The result lines are held back until the write has succeeded.
  if (Status s = write_archive(o.archive, old, slots, trailer, &o, lines); !s) return report(s);
  for (const auto& line : lines) results.line(line);
  return inputs.failures == 0 ? exit_ok : exit_failure;
}

}  // namespace zum::cli
