/*
 * Settles member names in two passes over the inputs, with one picker remembering the names taken.
 * Names that are valid as they stand are claimed first, so that a made-up name cannot take one
 * that a later file could use unchanged.
 */
#include "archiver/commands/naming.h"

#include "archiver/names.h"

namespace zum::cli {

Status name_inputs(std::vector<InputFile>& files, bool strict_names) {
  archive::NamePicker picker;
  for (InputFile& f : files) {
    archive::NameCheck check = archive::member_name_for(f.base);
    if (check.error.empty() && picker.take(check.name)) f.member = check.name;
  }
  for (InputFile& f : files) {
    // An empty member marks a file the first pass left over.
    if (!f.member.empty()) continue;
    archive::NameCheck check = archive::member_name_for(f.base);
    if (strict_names) {
      if (!check.error.empty())
        return Status::failure(f.path + ": " + check.name +
                               " is not a DOS 8.3 name: " + check.error);
      return Status::failure(f.path + ": a member named " + check.name +
                             " is already in the archive");
    }
    f.member = picker.make_unique(f.base);
    f.mapped = true;
  }
  return {};
}

}  // namespace zum::cli
