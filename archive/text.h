// A line of text in a fixed buffer, for messages built from words and numbers without a heap.
// What does not fit is cut off.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zum::archive {

template <std::size_t N>
struct Text {
  char chars[N] = {};
  std::size_t size = 0;

  Text& add(char c) {
    if (size + 1 < N) chars[size++] = c, chars[size] = 0;
    return *this;
  }
  Text& add(const char* s) {
    while (*s != 0) add(*s++);
    return *this;
  }
  // Unsigned decimal, right-aligned in width columns.
  Text& number(std::uint32_t v, unsigned width = 0) {
    char digits[10];
    unsigned n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    for (unsigned i = n; i < width; ++i) add(' ');
    while (n != 0) add(digits[--n]);
    return *this;
  }
  // Decimal with leading zeros to width digits.
  Text& zeros(std::uint32_t v, unsigned width) {
    char digits[10];
    for (unsigned i = 0; i < width && i < 10; ++i, v /= 10)
      digits[i] = static_cast<char>('0' + v % 10);
    for (unsigned i = width; i != 0; --i) add(digits[i - 1]);
    return *this;
  }
  Text& hex4(std::uint16_t v) {
    constexpr char hex[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) add(hex[(v >> shift) & 0xF]);
    return *this;
  }
  // Blanks up to the column.
  Text& pad(std::size_t column) {
    while (size < column && size + 1 < N) add(' ');
    return *this;
  }
  Text& right(const char* s, std::size_t width) {
    std::size_t n = 0;
    while (s[n] != 0) ++n;
    for (; n < width; ++n) add(' ');
    return add(s);
  }
  void clear() { size = 0, chars[0] = 0; }
  // Back to the first n characters.
  void cut(std::size_t n) {
    if (n < size) size = n, chars[size] = 0;
  }
  const char* c_str() const { return chars; }
};

}  // namespace zum::archive
