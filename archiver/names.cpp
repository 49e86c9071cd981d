/*
 * Converts names between the host and the archive and makes text fit to show. On the way in,
 * member_name_for derives and checks a name, and NamePicker makes a substitute and remembers what
 * is taken; on the way out, output_name cuts a stored name down to a plain file name. The display
 * functions share shown_as; shown and shown_text also depend on a process-wide flag, so
 * show_names_in_utf8 has to run before the first text is shown.
 */
#include "archiver/names.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "archive/dos_name.h"
#include "archive/wildcard.h"

namespace zum::archive {
namespace {

std::string dos_name_error(const std::string& name) {
  const NameVerdict v = check_dos_name(name.c_str());
  if (v.fault == NameFault::character)
    return std::string("the character '") + v.character + name_fault_text(v.fault);
  return name_fault_text(v.fault);
}

}  // namespace

NameCheck member_name_for(const std::string& path) {
  // Trailing slashes go first, so "docs/sub/" gives "SUB" and not an empty name. A lone "/" is
  // kept by the loop, and the cut after the slash then leaves an empty name for the check.
  std::string base = path;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (auto slash = base.rfind('/'); slash != std::string::npos) base = base.substr(slash + 1);
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  NameCheck result{base, dos_name_error(base)};
  return result;
}

// insert reports whether the name was new, so the test and the taking are one step. Names are
// compared byte for byte, case included.
bool NamePicker::take(const std::string& name) {
  return taken_.insert(name).second;
}

std::string NamePicker::make_unique(const std::string& base) {
  // Leading dots (hidden files) are dropped; the extension follows the last dot.
  std::string rest = base;
  while (!rest.empty() && rest[0] == '.') rest.erase(0, 1);
  // Only the last dot separates: "a.tar.gz" splits into "a.tar" and "gz", and clean drops the
  // inner dot, which gives ATAR~1.GZ.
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
      out.push_back(dos_name_char(c) ? static_cast<char>(c) : '_');
      // The limit counts characters kept, not characters read, so dropped blanks and dots use up
      // no room.
      if (out.size() == longest) break;
    }
    return out;
  };
  std::string stem = clean(stem_in, 8);
  std::string ext = clean(ext_in, 3);
  // A name made only of dropped bytes, such as non-ASCII letters, would otherwise start with the
  // tilde; it becomes "_~1".
  if (stem.empty()) stem.push_back('_');
  for (unsigned n = 1;; ++n) {
    std::string tail(1, '~');
    tail.append(std::to_string(n));
    // The tail shares the eight characters with the stem: MYNOTES becomes MYNOTE~1, and from ten
    // on MYNOT~10. The cap of 7 keeps one stem character and stops the subtraction from wrapping
    // below zero.
    std::string name = stem.substr(0, 8 - std::min<std::size_t>(tail.size(), 7));
    name.append(tail);
    if (!ext.empty()) name.append(1, '.').append(ext);
    if (take(name)) return name;
  }
}

// The char pointers select the overload for C strings; passing the strings themselves would call
// this function again without end.
bool wildcard_match(const std::string& pattern, const std::string& name) {
  // Neither holds a NUL: patterns come from the command line, names stop at the field's NUL.
  return wildcard_match(pattern.c_str(), name.c_str());
}

namespace {

// keep_layout: the backslash, tab, line feed and carriage return stay as they are (text).
std::string shown_as(std::string_view text, bool utf8, bool keep_layout) {
  std::string out;
  out.reserve(text.size());
  auto escape = [&out](unsigned char c) {
    constexpr char hex[] = "0123456789ABCDEF";
    out += "\\x";
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      const bool layout = c == '\\' || c == '\t' || c == '\n' || c == '\r';
      if ((c >= 0x20 && c < 0x7F && c != '\\') || (keep_layout && layout))
        out.push_back(static_cast<char>(c));
      else
        escape(c);
      ++i;
      continue;
    }
    // A UTF-8 sequence: its length from the lead byte, then the code point, which must be in
    // its shortest form, no surrogate, at most U+10FFFF and no C1 control.
    const std::size_t length = !utf8                    ? 0
                               : c >= 0xC2 && c <= 0xDF ? 2
                               : c >= 0xE0 && c <= 0xEF ? 3
                               : c >= 0xF0 && c <= 0xF4 ? 4
                                                        : 0;
    // The lead byte gives the top bits and each following byte adds six: E2 82 AC goes 0x02, 0x82,
    // 0x20AC. With length 0 the value is meaningless, but valid is already false.
    char32_t code = length == 2 ? c & 0x1Fu : length == 3 ? c & 0x0Fu : c & 0x07u;
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = code << 6 | (next & 0x3Fu);
    }
    // Indexed by length. E0 80 80 decodes to 0, below the 0x800 that three bytes must reach, and
    // is refused as an overlong form.
    constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && code >= shortest[length] && code <= 0x10FFFF &&
            !(code >= 0xD800 && code <= 0xDFFF) && !(code >= 0x80 && code <= 0x9F);
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      // Only the lead byte is escaped, and the bytes after it are judged afresh, so E2 82 41 shows
      // as \xE2\x82A and the valid letter survives.
      escape(c);
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string shown_name(std::string_view text, bool utf8) {
  return shown_as(text, utf8, false);
}

// Counts the bytes that do not continue a UTF-8 sequence. It expects text already passed through
// shown_name, where an escaped byte takes four columns.
std::size_t shown_width(std::string_view shown) {
  std::size_t columns = 0;
  for (char c : shown)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
  return columns;
}

namespace {
bool names_in_utf8 = false;
}

void show_names_in_utf8(bool utf8) {
  names_in_utf8 = utf8;
}

std::string shown(std::string_view text) {
  return shown_name(text, names_in_utf8);
}

std::string shown_text(std::string_view text) {
  return shown_as(text, names_in_utf8, true);
}

std::string output_name(const std::string& stored, std::string& error) {
  // All three separators count on any host: "C:\DIR\A.TXT" gives "A.TXT", and "DIR/" leaves an
  // empty name, which is refused.
  auto cut = stored.find_last_of("/\\:");
  std::string name = cut == std::string::npos ? stored : stored.substr(cut + 1);
  if (name.empty() || name == "." || name == "..") {
    error = "the member name gives no file name";
    return {};
  }
  // The unsigned type matters: as signed characters, bytes from 0x80 up would be negative and be
  // refused as control characters.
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
