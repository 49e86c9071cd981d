// Member names: a file's base name, upper-cased, as a DOS 8.3 name; unique DOS names made for the
// names that are not; and DOS-style wildcards over member names.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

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

// How text holding names of the host (paths, member names, words given) is shown to a person.
// With utf8 (the locale's character set is UTF-8) valid UTF-8 is shown as it is; otherwise
// only printable ASCII is. Every other byte is shown as \xHH: control characters (C1 ones
// too), the bytes of invalid sequences, and the backslash, so that no name can pass for an
// escape.
std::string shown_name(std::string_view text, bool utf8);
// The columns shown text takes: one a character.
std::size_t shown_width(std::string_view shown);

// shown_name in the way chosen for this process, from its locale (ASCII until it is chosen).
void show_names_in_utf8(bool utf8);
std::string shown(std::string_view text);
// Text for a terminal (a comment) in the same way, but for the backslash, tab, line feed and
// carriage return, which stay as they are: no byte of it can drive the terminal.
std::string shown_text(std::string_view text);

}  // namespace zum::archive
