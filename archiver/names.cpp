#include "archiver/names.h"

#include <string_view>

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

std::string output_name(const std::string& stored, std::string& error) {
  auto cut = stored.find_last_of("/\\:");
  std::string name = cut == std::string::npos ? stored : stored.substr(cut + 1);
  if (name.empty() || name == "." || name == "..") {
    error = "the member name gives no file name";
    return {};
  }
  error.clear();
  return name;
}

}  // namespace zum::archive
