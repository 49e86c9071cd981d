// The settings record and the parser of its text form.
#include "platform/host/settings.h"

#include <stdlib.h>

#include "platform/host/internal.h"

namespace dos::host {
namespace {

// A piece of the settings text: [begin, end).
struct Text {
  const char* begin;
  const char* end;

  bool empty() const { return begin == end; }
  // True only when text and word end together: "do" and "dosx" both fail against "dos".
  bool is(const char* word) const {
    const char* p = begin;
    for (; p != end && *word != '\0'; ++p, ++word)
      if (*p != *word) return false;
    return p == end && *word == '\0';
  }
  // The part before the first c, and the part behind it; no c: all of it and nothing.
  bool split(char c, Text& before, Text& after) const {
    for (const char* p = begin; p != end; ++p) {
      if (*p == c) {
        before = {begin, p};
        after = {p + 1, end};
        return true;
      }
    }
    // before is set first because after may be this same object, as in apply_settings; the other
    // order would leave before empty.
    before = *this;
    after = {end, end};
    return false;
  }
};

// Decimal digits only, no sign or blanks; number is left alone on failure.
bool parse_number(Text text, std::uint32_t max, std::uint32_t& number) {
  if (text.empty()) return false;
  std::uint64_t value = 0;
  for (const char* p = text.begin; p != text.end; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(*p - '0');
    // Checking after each digit keeps value at or below max before the next multiplication, so 64
    // bits cannot overflow however long the text. With max 255, "256" goes 2, 25, 256 and fails.
    if (value > max) return false;
  }
  number = static_cast<std::uint32_t>(value);
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool parse_keys(Text text, KeyText& keys) {
  keys.clear();
  for (const char* p = text.begin; p != text.end; ++p) {
    // Capacity counts decoded bytes, so a four-character escape takes one place.
    if (keys.size == KeyText::capacity) return false;
    if (*p != '\\') {
      keys.bytes[keys.size++] = static_cast<std::uint8_t>(*p);
      continue;
    }
    // The length test comes first, so p[1] to p[3] stay inside the text.
    if (text.end - p < 4 || p[1] != 'x') return false;
    const int high = hex_digit(p[2]);
    const int low = hex_digit(p[3]);
    if (high < 0 || low < 0) return false;
    keys.bytes[keys.size++] = static_cast<std::uint8_t>(high * 16 + low);
    // The loop's own ++p takes the fourth character. "\x3B" gives 3 * 16 + 11 = 59.
    p += 3;
  }
  return true;
}

// "N" or "N:CODE" into call and code.
bool parse_fault(Text text, std::uint32_t& call, std::uint16_t& code) {
  Text n, c;
  const bool coded = text.split(':', n, c);
  if (!parse_number(n, UINT32_MAX, call)) return false;
  // Without a colon, code keeps the value it had, either the default or one from an earlier
  // setting. "N:" with nothing behind the colon fails.
  if (!coded) return true;
  std::uint32_t value;
  if (!parse_number(c, UINT16_MAX, value)) return false;
  code = static_cast<std::uint16_t>(value);
  return true;
}

bool apply_pair(Settings& s, Text name, Text value) {
  if (name.is("dos")) {
    Text major_text, minor_text;
    const bool dotted = value.split('.', major_text, minor_text);
    // "6" alone means 6.0. The minor part is a whole number, not a fraction: "3.3" gives minor 3,
    // "3.30" gives 30.
    std::uint32_t major, minor = 0;
    if (!parse_number(major_text, 255, major)) return false;
    if (dotted && !parse_number(minor_text, 255, minor)) return false;
    s.version = {static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor)};
    return true;
  }
  // One megabyte is all a real-mode machine can address.
  if (name.is("pool")) return parse_number(value, 1048576, s.pool_bytes);
  if (name.is("read_error")) return parse_fault(value, s.read_error_call, s.read_error_code);
  if (name.is("write_error")) return parse_fault(value, s.write_error_call, s.write_error_code);
  if (name.is("short_write")) return parse_number(value, UINT32_MAX, s.short_write_call);
  if (name.is("keys")) {
    // Set even when the value is empty, which keeps "no keys" apart from "keys not mentioned".
    s.keys_given = true;
    return parse_keys(value, s.keys);
  }
  return false;
}

}  // namespace

void KeyText::assign(const char* text, std::size_t count) {
  // Longer input is cut to capacity here, whereas parse_keys rejects it.
  size = count < capacity ? count : capacity;
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(text[i]);
}

bool KeyText::operator==(const KeyText& other) const {
  if (size != other.size) return false;
  // Only the first size bytes count, since clear() leaves old ones behind.
  for (std::size_t i = 0; i < size; ++i)
    if (bytes[i] != other.bytes[i]) return false;
  return true;
}

Settings& settings() {
  static Settings the_settings;
  return the_settings;
}

bool apply_settings(const char* text) {
  // Work on a copy, so a bad pair late in the text changes nothing. Settings the text does not
  // name keep their current values, and a repeated name takes the last one.
  Settings s = settings();
  const char* end = text;
  while (*end != '\0') ++end;
  Text rest{text, end};
  while (!rest.empty()) {
    Text pair, name, value;
    rest.split(';', pair, rest);
    // Lets doubled and trailing semicolons pass.
    if (pair.empty()) continue;
    if (!pair.split('=', name, value)) return false;
    if (!apply_pair(s, name, value)) return false;
  }
  settings() = s;
  // Must follow the assignment above, as the pool is sized from settings().pool_bytes.
  reset_memory();
  detail::reset_keys();
  detail::reset_call_counts();
  return true;
}

bool apply_settings_from_environment() {
  const char* text = ::getenv("ZUM_HOST_SETTINGS");
  return text == nullptr || apply_settings(text);
}

}  // namespace dos::host
