#include "archiver/names.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace zum::archive {
namespace {

// Characters DOS accepts in a name besides letters and digits.
constexpr std::string_view dos_punctuation = "!#$%&'()-@^_`{}~";

bool allowed(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         dos_punctuation.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string check_dos_name(const std::string& name) {
  if (name.empty()) return "the name is empty";
  auto dot = name.find('.');
  std::string_view stem = std::string_view(name).substr(0, dot);
  std::string_view ext =
      dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot + 1);
  if (dot != std::string::npos && ext.find('.') != std::string_view::npos)
    return "a DOS name has at most one dot";
  if (stem.empty()) return "a DOS name needs 1 to 8 characters before the dot";
  if (stem.size() > 8) return "a DOS name has at most 8 characters before the dot";
  if (dot != std::string::npos && ext.empty())
    return "a DOS name needs 1 to 3 characters after a dot";
  if (ext.size() > 3) return "a DOS name has at most 3 characters after the dot";
  for (unsigned char c : name) {
    if (c == '.') continue;
    if (!allowed(c)) {
      if (c >= 0x21 && c < 0x7F)
        return std::string("the character '") + static_cast<char>(c) +
               "' is not allowed in a DOS name";
      return "a DOS name holds only printable ASCII characters without blanks";
    }
  }
  return {};
}

}  // namespace

NameCheck member_name_for(const std::string& path) {
  std::string base = path;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (auto slash = base.rfind('/'); slash != std::string::npos) base = base.substr(slash + 1);
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  NameCheck result{base, check_dos_name(base)};
  return result;
}

bool NamePicker::take(const std::string& name) {
  return taken_.insert(name).second;
}

std::string NamePicker::make_unique(const std::string& base) {
  // Leading dots (hidden files) are dropped; the extension follows the last dot.
  std::string rest = base;
  while (!rest.empty() && rest[0] == '.') rest.erase(0, 1);
  auto dot = rest.rfind('.');
  std::string stem_in = dot == std::string::npos ? rest : rest.substr(0, dot);
  std::string ext_in = dot == std::string::npos ? std::string() : rest.substr(dot + 1);
  // Letters upper-cased; blanks, dots and bytes outside ASCII dropped; other characters DOS does
  // not allow become '_'.
  auto clean = [](const std::string& in, std::size_t longest) {
    std::string out;
    for (char ch : in) {
      auto c = static_cast<unsigned char>(ch);
      if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
      if (c <= 0x20 || c == '.' || c >= 0x7F) continue;
      out.push_back(allowed(c) ? static_cast<char>(c) : '_');
      if (out.size() == longest) break;
    }
    return out;
  };
  std::string stem = clean(stem_in, 8);
  std::string ext = clean(ext_in, 3);
  if (stem.empty()) stem.push_back('_');
  for (unsigned n = 1;; ++n) {
    std::string tail(1, '~');
    tail.append(std::to_string(n));
    std::string name = stem.substr(0, 8 - std::min<std::size_t>(tail.size(), 7));
    name.append(tail);
    if (!ext.empty()) name.append(1, '.').append(ext);
    if (take(name)) return name;
  }
}

bool wildcard_match(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*") return true;
  auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  // Iterative match with one backtracking point for the last '*'.
  std::size_t p = 0, n = 0, star = std::string::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || upper(pattern[p]) == upper(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string output_name(const std::string& stored, std::string& error) {
  auto cut = stored.find_last_of("/\\:");
  std::string name = cut == std::string::npos ? stored : stored.substr(cut + 1);
  if (name.empty() || name == "." || name == "..") {
    error = "the member name gives no file name";
    return {};
  }
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) {
      error = "the member name holds a control character";
      return {};
    }
  }
  error.clear();
  return name;
}

}  // namespace zum::archive
