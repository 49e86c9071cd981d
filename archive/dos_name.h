// DOS 8.3 member names: 1 to 8 characters, then a dot and 1 to 3 more or nothing; the characters
// letters A-Z, digits and !#$%&'()-@^_`{}~. Freestanding, for zum and ZUM.EXE alike.
#pragma once

#include <cstdint>

namespace zum::archive {

// Whether c stands in a DOS name (besides the dot between its two parts).
inline bool dos_name_char(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  for (const char* p = "!#$%&'()-@^_`{}~"; *p != 0; ++p)
    if (c == static_cast<unsigned char>(*p)) return true;
  return false;
}

// What keeps a name from being a DOS name, the first found in this order.
enum class NameFault : std::uint8_t {
  none,
  empty,
  two_dots,
  no_stem,         // nothing before the dot
  long_stem,       // more than 8 before the dot
  no_extension,    // a dot with nothing after it
  long_extension,  // more than 3 after the dot
  character,       // a printable character DOS does not allow: the verdict's character
  not_printable,   // a blank, a control byte or a byte outside ASCII
};

struct NameVerdict {
  NameFault fault;
  char character;  // for NameFault::character
};

inline NameVerdict check_dos_name(const char* name) {
  if (name[0] == 0) return {NameFault::empty, 0};
  const char* dot = nullptr;
  const char* end = name;
  for (; *end != 0; ++end) {
    if (*end != '.') continue;
    if (dot != nullptr) return {NameFault::two_dots, 0};
    dot = end;
  }
  const long stem = (dot != nullptr ? dot : end) - name;
  const long extension = dot != nullptr ? end - dot - 1 : 0;
  if (stem == 0) return {NameFault::no_stem, 0};
  if (stem > 8) return {NameFault::long_stem, 0};
  if (dot != nullptr && extension == 0) return {NameFault::no_extension, 0};
  if (extension > 3) return {NameFault::long_extension, 0};
  for (const char* c = name; *c != 0; ++c) {
    const auto u = static_cast<unsigned char>(*c);
    if (u == '.' || dos_name_char(u)) continue;
    if (u >= 0x21 && u < 0x7F) return {NameFault::character, *c};
    return {NameFault::not_printable, 0};
  }
  return {NameFault::none, 0};
}

// Why, in words; for NameFault::character the words that follow the character in quotes.
inline const char* name_fault_text(NameFault fault) {
  switch (fault) {
    case NameFault::none:
      return "";
    case NameFault::empty:
      return "the name is empty";
    case NameFault::two_dots:
      return "a DOS name has at most one dot";
    case NameFault::no_stem:
      return "a DOS name needs 1 to 8 characters before the dot";
    case NameFault::long_stem:
      return "a DOS name has at most 8 characters before the dot";
    case NameFault::no_extension:
      return "a DOS name needs 1 to 3 characters after a dot";
    case NameFault::long_extension:
      return "a DOS name has at most 3 characters after the dot";
    case NameFault::character:
      return "' is not allowed in a DOS name";
    case NameFault::not_printable:
      return "a DOS name holds only printable ASCII characters without blanks";
  }
  return "";
}

}  // namespace zum::archive
