/*
 * Builds the next version of an archive from an ordered list of slots, each either copied from the
 * old file or packed from an input. The old archive is opened and checked first, and its trailer
 * records are renumbered against the slots. write_archive then walks the slots once, copying old
 * members block by block and taking packed ones from a Packer in the same order, and ends with the
 * trailer. The same slot list must serve both steps, since a record's new index is its slot's
 * position plus one. Nothing takes the archive's place until the final commit, so each early
 * return comes before it.
 */
#include "archiver/commands/rewrite.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "archive/carry.h"
#include "archiver/commands/messages.h"
#include "archiver/commands/pack.h"
#include "archiver/expand.h"
#include "archiver/format.h"
#include "archiver/progress.h"

namespace zum::cli {
namespace {

using archive::Bytes;
using archive::MemberEntry;

// The line is cut to fit the 160-byte buffer if a name makes it longer. An empty file shows "-"
// because a ratio to zero has no value.
std::string result_line(const archive::MemberHeader& h, const char* note) {
  char line[160];
  std::snprintf(line, sizeof line, "%s  method %2u  %10u -> %10u  %s%s",
                padded(h.name(), 12).c_str(), h.method, h.expanded_size, h.compressed_size,
                h.expanded_size == 0 ? "-" : percent(h.compressed_size, h.expanded_size).c_str(),
                note);
  return line;
}

// Copies a member of the old archive, header and data, in blocks.
Status copy_member(const std::string& path, const Opened& old, const MemberEntry& m,
                   archive::Output& out) {
  Bytes block(archive::pipeline_block);
  // Header and data are copied as one range, from the header's offset to the end of the data that
  // is present, so nothing is decoded or recomputed. The last block is shortened to stop exactly
  // at that end.
  const std::uint64_t end = m.data_offset + m.data_available;
  for (std::uint64_t at = m.header_offset; at < end;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end - at));
    if (!old.file.read(at, {block.data(), n}))
      return Status::failure(path + ": " + archive::read_failure());
    if (!out.write({block.data(), n})) return Status::failure(out.error());
    at += n;
  }
  return {};
}

}  // namespace

Status read_old(const std::string& path, const archive::OutputTarget& target, Opened& old) {
  // An absent target is a success that leaves old untouched. With no members and no end marker in
  // it, write_archive later says "not written" rather than "left as it was".
  if (!target.exists) return {};
  if (Status s = open_archive(path, old); !s) return s;
  return check_archive(path, old, Use::change);
}

// The trailer of the archive being written: the old records carried to their members' new
// places (those of members no longer there dropped), then what the options say.
archive::TrailerInput carry_trailer(const Opened& old, const std::vector<Slot>& slots,
                                    bool dir_records) {
  archive::TrailerInput t;
  t.directory_records = dir_records;
  std::map<std::size_t, std::uint16_t> new_index;  // old member position -> new index
  // Keys count from 0 and values from 1, because index 0 in a record stands for the archive
  // itself. A slot with both old and input is entered too, so a replaced member's records pass to
  // its replacement.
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
    const std::uint32_t to = archive::carried_index(
        r.index, static_cast<std::uint32_t>(old.view.members.size()), [&](std::uint16_t i) {
          // Record indexes start at 1, hence the subtraction. If the second of three old members
          // is gone, index 3 looks up position 2 and gets new index 2, while index 2 finds nothing
          // and gives 0.
          auto it = new_index.find(i - 1u);
          return it == new_index.end() ? std::uint32_t{0} : it->second;
        });
    if (to == archive::record_dropped) continue;
    const auto index = static_cast<std::uint16_t>(to);
    // With dir_records set, a directory record holding just the byte 0x5C is left out here, since
    // the writer makes that same record itself and it would appear twice. One with other content
    // is kept.
    if (r.type == comment)
      t.member_comments[index] = bytes;
    else if (!(dir_records && r.type == directory && bytes == Bytes{0x5C}))
      t.others.push_back({r.type, index, bytes});
  }
  return t;
}

// Whether every member of the old archive has the directory record the writer makes.
bool all_have_directory_records(const Opened& old) {
  // Without this an empty archive would pass, as the loop below would find no member lacking a
  // record.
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

Status write_archive(const std::string& path, const Opened& old, const std::vector<Slot>& slots,
                     const archive::TrailerInput& trailer, const AddOptions* add,
                     std::vector<std::string>& lines) {
  archive::AtomicFile out;
  if (!out.open(path, 0666, true)) return Status::failure(out.error());
  Progress progress;
  std::uint64_t total = 0, done = 0;
  std::vector<const InputFile*> inputs;
  for (const Slot& s : slots) {
    if (s.input == nullptr) continue;
    // Only files to be packed count towards the total, so the percentage shown ignores copied
    // members.
    total += s.input->size;
    inputs.push_back(s.input);
  }
  const std::size_t count = inputs.size();
  // add is dereferenced only when there is something to pack, so a caller whose slots are all
  // copies may pass null.
  std::optional<Packer> packer;
  if (!inputs.empty())
    packer.emplace(inputs, PackPlan{add->method, add->date, add->time, archive::spool_folder(path)},
                   add->jobs);
  std::size_t packed = 0;
  for (const Slot& s : slots) {
    if (s.input == nullptr) {
      if (Status copied = copy_member(path, old, *s.old, out); !copied) {
        progress.clear();
        return copied;
      }
      continue;
    }
    const InputFile& f = *s.input;
    progress.show("zum: adding " + f.member + " (" + std::to_string(packed + 1) + " of " +
                      std::to_string(count) + ", " + percent(done, total) + " of all)",
                  true);
    // packed numbers the inputs, not the slots, and advances only on release. It matches the order
    // in which inputs was filled above.
    PackedMember& p = packer->get(packed);
    // A member that failed to pack is not written, and a failure in writing lands in the same
    // status, so one check below covers both.
    if (p.status) p.status = write_packed(p, f.path, out);
    done += f.size;
    if (!p.status) {
      progress.clear();
      Status failed = p.status;
      // A file that could no longer be read: the archive is not changed for it.
      if (out.error().empty() && path != "-" && !p.refused)
        failed.also(path + (old.view.members.empty() && !old.view.end_marker ? ": not written"
                                                                             : ": left as it was"));
      return failed;
    }
    if (p.clamped_mtime) {
      progress.clear();
      error(f.path + ": its date " + local_time_text(*p.clamped_mtime) +
            " is outside 1980 to 2107; stored as " + stamp_text(p.header.date, p.header.time));
    }
    if (f.mapped) lines.push_back("adding " + f.path + " as " + f.member);
    lines.push_back(result_line(p.header, s.old != nullptr ? "  (replaced)" : ""));
    // Release comes last because p refers to the packer's own result, which the lines above still
    // read.
    packer->release(packed++);
  }
  progress.clear();
  // The trailer follows the last member, and the count passed is that of all slots, copied and
  // packed alike.
  Bytes tail = archive::end_and_trailer(trailer, slots.size());
  if (!out.write(tail) || !out.commit()) return Status::failure(out.error());
  return {};
}

Status read_comment(const std::string& file, Bytes& text) {
  archive::FileRead r = archive::read_file(file);
  if (!r.error.empty()) return Status::failure(r.error);
  text = archive::comment_text(r.bytes);
  return {};
}

Status lock_archive(archive::ArchiveLock& lock, const std::string& path, bool wait,
                    const Verbosity& say) {
  auto holder = [&](bool in_folder) {
    return path + (in_folder ? ": another zum is making an archive in its folder"
                             : ": another zum is changing it");
  };
  const auto taken = lock.take(path, wait, [&](bool in_folder) {
    if (!say.quiet) error(holder(in_folder) + "; waiting until it is done");
  });
  if (taken == archive::ArchiveLock::Taken::locked) return {};
  // Quiet silences only the waiting notice above; this failure is returned regardless.
  return Status::failure(holder(lock.in_folder()) +
                         (lock.in_folder() ? "; not written" : "; left as it is") + " (--no-wait)");
}

}  // namespace zum::cli
