// Member names: a file's base name, upper-cased, as a DOS 8.3 name.
#pragma once

#include <string>

namespace zum::archive {

struct NameCheck {
  std::string name;   // the member name (upper-cased base name)
  std::string error;  // empty when the name is a valid DOS 8.3 name, else why not
};

// The member name for a file path: its last component, ASCII letters upper-cased, checked.
NameCheck member_name_for(const std::string& path);

// The file name a stored member name is written under: its last component (what follows the
// last slash, backslash or colon). Empty, "." and ".." are refused: error says why.
std::string output_name(const std::string& stored, std::string& error);

}  // namespace zum::archive
