// Member names: a file's base name, upper-cased, as a DOS 8.3 name; unique DOS names made for the
// names that are not; and DOS-style wildcards over member names.
#pragma once

#include <set>
#include <string>

namespace zum::archive {

struct NameCheck {
  std::string name;   // the member name (upper-cased base name)
  std::string error;  // empty when the name is a valid DOS 8.3 name, else why not
};

// The member name for a file path: its last component, ASCII letters upper-cased, checked.
NameCheck member_name_for(const std::string& path);

// Hands out member names that are unique among those taken so far.
class NamePicker {
 public:
  // Takes name if it is free; false when it is already taken.
  bool take(const std::string& name);
  bool taken(const std::string& name) const { return taken_.count(name) != 0; }
  // A free DOS name made from a file's base name: its first letters and digits, "~N" and the
  // first three of its extension (My Notes.txt -> MYNOTE~1.TXT), the lowest free N. Taken.
  std::string make_unique(const std::string& base);

 private:
  std::set<std::string> taken_;
};

// The file name a stored member name is written under: its last component (what follows the
// last slash, backslash or colon). Empty, "." and "..", and a name with a control byte (below
// 0x20, or 0x7F), are refused: error says why.
std::string output_name(const std::string& stored, std::string& error);

// Whether a member name matches a DOS-style pattern: * any run of characters, ? one character,
// letters in either case; *.* matches every name, with or without a dot.
bool wildcard_match(const std::string& pattern, const std::string& name);

}  // namespace zum::archive
