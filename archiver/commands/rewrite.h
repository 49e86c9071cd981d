// Rewriting an archive: the old archive a change starts from, the members it keeps and those
// packed anew in their places, the trailer carried over, all written through a temporary file
// that replaces the archive only once it is whole; and the lock that keeps two zums apart.
#pragma once

#include <string>
#include <vector>

#include "archiver/commands.h"
#include "archiver/commands/open.h"
#include "archiver/commands/walk.h"
#include "archiver/files.h"
#include "archiver/status.h"
#include "archiver/writer.h"

namespace zum::cli {

// One member of the archive being written: a member of the old archive copied as it is, or a
// file packed anew (replacing an old member or not).
struct Slot {
  const archive::MemberEntry* old = nullptr;
  const InputFile* input = nullptr;
};

// The old archive that a, u or d changes: absent (nothing stands at the target), or a plain
// undamaged archive.
Status read_old(const std::string& path, const archive::OutputTarget& target, Opened& old);

// The trailer of the archive being written: the old records carried to their members' new
// places (those of members no longer there dropped), then what the options say.
archive::TrailerInput carry_trailer(const Opened& old, const std::vector<Slot>& slots,
                                    bool dir_records);
// Whether every member of the old archive has the directory record the writer makes.
bool all_have_directory_records(const Opened& old);

// Writes the slots and the trailer to path through a temporary file, the files packed as add
// says; the result lines (given out by the caller only once the archive is in place) are
// added to lines.
Status write_archive(const std::string& path, const Opened& old, const std::vector<Slot>& slots,
                     const archive::TrailerInput& trailer, const AddOptions* add,
                     std::vector<std::string>& lines);

// A comment file's text, its line feeds made CR LF.
Status read_comment(const std::string& file, archive::Bytes& text);

// Takes the lock of the archive at path that is about to be changed; fails when another zum
// holds it and wait is not set.
Status lock_archive(archive::ArchiveLock& lock, const std::string& path, bool wait,
                    const Verbosity& say);

}  // namespace zum::cli
