// A list that the build hands a test as one text (a CMake list joined by commas or blanks): its
// parts in order, an empty part kept where two separators meet.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace zum::testing {

inline std::vector<std::string> split(const std::string& list, char separator = ',') {
  std::vector<std::string> parts;
  std::istringstream in(list);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

}  // namespace zum::testing
