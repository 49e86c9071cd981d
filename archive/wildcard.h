// Member names against the patterns a user types: * stands for any run of characters, ? for
// any one, letters match in either case, and *.* matches every name (as DOS has it).
#pragma once

namespace zum::archive {

inline char upper_ascii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool wildcard_match(const char* pattern, const char* name) {
  if (pattern[0] == '*' && pattern[1] == '.' && pattern[2] == '*' && pattern[3] == 0) return true;
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != 0) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern != 0 && (*pattern == '?' || upper_ascii(*pattern) == upper_ascii(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

inline bool has_wildcards(const char* text) {
  for (; *text != 0; ++text)
    if (*text == '*' || *text == '?') return true;
  return false;
}

}  // namespace zum::archive
