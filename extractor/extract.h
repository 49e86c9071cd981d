// Member extraction: method check, output path, the overwrite question, create, expand, stamp,
// close, and deletion of a member that came out damaged.
#pragma once

#include <cstddef>

#include "extractor/archive.h"

namespace zum {

// The part of a stored member name that is used as the output file name: everything up to its
// last colon, backslash or slash is dropped. Returns the length written to name (NUL-terminated,
// room for the 13 bytes of the field and a NUL).
std::size_t member_file_name(const MemberHeader& header, char (&name)[file_name_size + 1]);

// A name that would not name a file inside the destination: empty, "." or "..".
bool name_leaves_destination(const char* name);

// A name with a control byte (below 0x20, or 0x7F) in it: where config.h says so, no file is
// made under such a name, which a listing or a shell would show as something else or act on.
bool name_has_control_bytes(const char* name);

// The method check: true when the current header's method can be expanded, else the
// "compression type N not supported." line has been written.
bool member_method_supported();

// Extracts the member of the current header into destination; failures are reported inside and
// show in the exit level.
void extract_member(const char* destination);

}  // namespace zum
