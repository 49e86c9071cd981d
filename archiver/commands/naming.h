// Member names for the files being added.
#pragma once

#include <vector>

#include "archiver/commands/walk.h"
#include "archiver/status.h"

namespace zum::cli {

// Gives every input a member name: DOS 8.3 names (upper-cased) first come, first served; then
// the others, and the later ones of equal names, get made-up unique names. Fails when
// strict_names refuses one.
Status name_inputs(std::vector<InputFile>& files, bool strict_names);

}  // namespace zum::cli
