// d: delete the members named from an archive.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archiver/commands.h"
#include "archiver/commands/messages.h"
#include "archiver/commands/open.h"
#include "archiver/commands/rewrite.h"

namespace zum::cli {

// Keeps the members the selection did not choose and rewrites the archive from them. A pattern
// that matches nothing does not stop the others from being deleted, but the run then ends with
// exit_failure.
int run_delete(const Verbosity& say, const Selection& s, bool wait) {
  archive::ArchiveLock lock;
  // Comes before the archive is read, so that the rewrite rests on contents read after the lock
  // was obtained.
  if (Status locked = lock_archive(lock, s.archive, wait, say); !locked) return report(locked);
  archive::OutputTarget target = archive::resolve_output(s.archive);
  if (!target.error.empty()) return report(Status::failure(target.error));
  if (!target.exists)
    return report(Status::failure("cannot open " + s.archive + ": " + std::strerror(ENOENT)));
  Opened old;
  if (Status read = read_old(s.archive, target, old); !read) return report(read);
  Chosen gone = choose(old.view, s);
  std::vector<Slot> slots;
  for (const archive::MemberEntry& m : old.view.members)
    if (std::find(gone.members.begin(), gone.members.end(), &m) == gone.members.end())
      slots.push_back({&m, nullptr});
  if (gone.members.empty()) return report(Status::failure(s.archive + ": not changed"));
  archive::TrailerInput trailer = carry_trailer(old, slots, all_have_directory_records(old));
  std::vector<std::string> lines;
  if (Status written = write_archive(s.archive, old, slots, trailer, nullptr, lines); !written)
    return report(written);
  Results results{stdout, say};
  // These pointers lead into old.view, so old must still exist here; the lines come only after the
  // new archive was written.
  for (const archive::MemberEntry* m : gone.members) results.line("deleted " + m->header.name());
  return gone.unmatched == 0 ? exit_ok : exit_failure;
}

}  // namespace zum::cli
