// sfx: a self-extracting program of an archive that has passed the test of t.
#include "archiver/sfx/sfx.h"
#include "archiver/commands.h"
#include "archiver/commands/messages.h"
#include "archiver/commands/open.h"
#include "archiver/expand.h"
#include "archiver/files.h"
#include "extractor/extractor_image.h"

namespace zum::cli {

int run_sfx(const std::string& path, const std::string& output, Stub stub) {
  // Only a whole, undamaged archive is made self-extracting: it is tested as 'zum t' tests it.
  Opened o;
  if (Status opened = open_archive(path, o); !opened) return report(opened);
  if (Status usable = check_archive(path, o, Use::make_sfx); !usable) return report(usable);
  const std::string refused = "; no self-extracting file made";
  for (const archive::MemberEntry& m : o.view.members) {
    archive::Expansion x;
    x.sink = [](std::span<const std::uint8_t>) { return true; };
    if (!archive::expand_member(o.view.range(m), m.header, x))
      return report(Status::failure(shown_path(path) + ": member " + m.header.name() + ": " +
                                    x.failure + refused));
  }
  archive::Bytes bytes(static_cast<std::size_t>(o.file.size()));
  if (!o.file.read(0, bytes))
    return report(Status::failure(shown_path(path) + ": " + archive::read_failure() + refused));
  sfx::Image image =
      sfx::build(stub == Stub::dos ? dos_extractor_image() : extractor_image(), bytes, path);
  if (!image.error.empty()) return report(Status::failure(path + ": " + image.error));
  std::string failure = archive::write_file_atomic(output, image.bytes, 0755);
  if (!failure.empty()) return report(Status::failure(failure));
  return exit_ok;
}

}  // namespace zum::cli
