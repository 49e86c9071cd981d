/*
 * Reads text against a format in one forward pass, the format character deciding each step: skip
 * white space, report the position, read a number or match a character exactly. The text position
 * moves past a number only once it is fully read, and a mismatch returns at once with the count
 * stored so far, leaving later arguments unwritten.
 */
#include "archiver/scan.h"

#include <climits>
#include <cstdio>

namespace zum {

namespace {

bool white(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
bool digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

int scan_fields(const char* text, const char* format, std::va_list args) {
  const char* in = text;
  int stored = 0;
  // The text ends where a field or an ordinary character is wanted: an input failure.
  const auto ended = [&] { return stored == 0 ? EOF : stored; };
  for (const char* f = format; *f != '\0'; ++f) {
    if (white(*f)) {
      while (white(*in)) ++in;
      continue;
    }
    if (*f == '%' && f[1] == 'n') {
      ++f;
      *va_arg(args, int*) = static_cast<int>(in - text);
      continue;
    }
    if (*f == '%' && f[1] == 'h' && f[2] == 'u') {
      f += 2;
      while (white(*in)) ++in;
      if (*in == '\0') return ended();
      const char* p = in;
      const bool negative = *p == '-';
      if (*p == '+' || *p == '-') ++p;
      if (!digit(*p)) return stored;
      unsigned long value = 0;
      bool overflow = false;
      for (; digit(*p); ++p) {
        const auto d = static_cast<unsigned long>(*p - '0');
        // True exactly when value * 10 + d would exceed ULONG_MAX, so it has to be tested before
        // the multiplication wraps.
        if (value > (ULONG_MAX - d) / 10) overflow = true;
        value = value * 10 + d;
      }
      if (overflow) {
        value = ULONG_MAX;
      } else if (negative) {
        // "-1" becomes ULONG_MAX here, which the cast below stores as 65535.
        value = 0 - value;
      }
      *va_arg(args, unsigned short*) = static_cast<unsigned short>(value);
      ++stored;
      in = p;
      continue;
    }
    if (*f == '%') return stored;  // a conversion this scanner does not make
    if (*in == '\0') return ended();
    if (*in != *f) return stored;
    ++in;
  }
  return stored;
}

}  // namespace zum
