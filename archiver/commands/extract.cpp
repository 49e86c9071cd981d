// x: extract members into a folder, or to standard output.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archiver/commands.h"
#include "archiver/commands/messages.h"
#include "archiver/commands/open.h"
#include "archiver/expand.h"
#include "archiver/files.h"
#include "archiver/format.h"
#include "archiver/names.h"
#include "archiver/progress.h"

namespace zum::cli {
namespace {

using archive::ArchiveView;
using archive::MemberEntry;

// The folder and each folder above it that is missing, as `mkdir -p` makes them; fails when one
// cannot be made or a name on the way is no folder.
Status make_folders(const std::string& path) {
  auto failed = [&](int why) {
    return Status::failure("cannot create the folder " + path + ": " + std::strerror(why));
  };
  for (std::size_t end = 1; end <= path.size(); ++end) {
    if (end < path.size() && path[end] != '/') continue;
    if (::mkdir(path.substr(0, end).c_str(), 0777) != 0 && errno != EEXIST) return failed(errno);
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return failed(errno);
  if (!S_ISDIR(st.st_mode)) return failed(ENOTDIR);
  return {};
}

}  // namespace

int run_extract(const ExtractOptions& xo) {
  const Selection& s = xo.selection;
  Opened o;
  if (Status loaded = load(s.archive, o); !loaded) return report(loaded);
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
      if (Status made = make_folders(xo.dest); !made) return report(made);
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

}  // namespace zum::cli
