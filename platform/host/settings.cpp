// The settings record and the parser of its text form.
#include "platform/host/settings.h"

#include <cstdlib>
#include <optional>

#include "platform/host/internal.h"

namespace dos::host {
namespace {

std::optional<std::uint32_t> parse_number(std::string_view text, std::uint32_t max) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > max) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> parse_keys(std::string_view text) {
  std::string keys;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      keys += text[i];
      continue;
    }
    if (i + 3 >= text.size()) return std::nullopt;
    if (text[i + 1] != 'x') return std::nullopt;
    const int high = hex_digit(text[i + 2]);
    const int low = hex_digit(text[i + 3]);
    if (high < 0 || low < 0) return std::nullopt;
    keys += static_cast<char>(high * 16 + low);
    i += 3;
  }
  return keys;
}

// "N" or "N:CODE" into call and code.
bool parse_fault(std::string_view text, std::uint32_t& call, std::uint16_t& code) {
  const auto colon = text.find(':');
  const auto n = parse_number(text.substr(0, colon), UINT32_MAX);
  if (!n) return false;
  call = *n;
  if (colon != std::string_view::npos) {
    const auto c = parse_number(text.substr(colon + 1), UINT16_MAX);
    if (!c) return false;
    code = static_cast<std::uint16_t>(*c);
  }
  return true;
}

bool apply_pair(Settings& s, std::string_view name, std::string_view value) {
  if (name == "dos") {
    const auto dot = value.find('.');
    const auto major = parse_number(value.substr(0, dot), 255);
    if (!major) return false;
    std::uint32_t minor = 0;
    if (dot != std::string_view::npos) {
      const auto m = parse_number(value.substr(dot + 1), 255);
      if (!m) return false;
      minor = *m;
    }
    s.version = {static_cast<std::uint8_t>(*major), static_cast<std::uint8_t>(minor)};
    return true;
  }
  if (name == "pool") {
    // One megabyte is all a real-mode machine can address.
    const auto bytes = parse_number(value, 1048576);
    if (!bytes) return false;
    s.pool_bytes = *bytes;
    return true;
  }
  if (name == "read_error") return parse_fault(value, s.read_error_call, s.read_error_code);
  if (name == "write_error") return parse_fault(value, s.write_error_call, s.write_error_code);
  if (name == "short_write") {
    const auto n = parse_number(value, UINT32_MAX);
    if (!n) return false;
    s.short_write_call = *n;
    return true;
  }
  if (name == "keys") {
    auto keys = parse_keys(value);
    if (!keys) return false;
    s.keys = std::move(*keys);
    s.keys_given = true;
    return true;
  }
  return false;
}

}  // namespace

Settings& settings() {
  static Settings the_settings;
  return the_settings;
}

bool apply_settings(std::string_view text) {
  Settings s = settings();
  while (!text.empty()) {
    const auto end = text.find(';');
    const std::string_view pair = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (pair.empty()) continue;
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) return false;
    if (!apply_pair(s, pair.substr(0, equals), pair.substr(equals + 1))) return false;
  }
  settings() = std::move(s);
  reset_memory();
  detail::reset_keys();
  detail::reset_call_counts();
  return true;
}

bool apply_settings_from_environment() {
  const char* text = std::getenv("ZUM_HOST_SETTINGS");
  return text == nullptr || apply_settings(text);
}

}  // namespace dos::host
