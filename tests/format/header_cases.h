// The validity rule's cases, one table for the format's rule and for every face of it.
#pragma once

#include <cstdint>

namespace zum::format::testing {

// Holds just the fields the rule looks at; a test builds the rest of the header itself and prints
// what when a row fails.
struct HeaderCase {
  std::uint8_t marker, method;
  std::uint32_t compressed, expanded;
  bool valid;
  const char* what;
};

// Marker and method come before the sizes: method 0 passes with both sizes 0xFFFFFFFF, but only
// behind 0x1A. The largest expanded size, 30081023, is 0x01CAFFFF; one more makes the high word
// 0x1CB, which is refused. A compressed size fails once its top bit is set.
inline constexpr HeaderCase header_cases[] = {
    {0x1A, 2, 10, 10, true, "stored member"},
    {0x1B, 2, 10, 10, false, "wrong marker"},
    {0x1B, 2, 0, 0, false, "wrong marker, sizes zero"},
    {0x00, 0, 0, 0, false, "end marker without its marker"},
    {0x1A, 0, 0xFFFFFFFF, 0xFFFFFFFF, true, "end marker, rest not looked at"},
    {0x1A, 1, 0, 0, true, "method 1"},
    {0x1A, 4, 0, 0, true, "method 4"},
    {0x1A, 7, 0, 0, true, "method 7"},
    {0x1A, 11, 0, 0, true, "method 11"},
    {0x1A, 12, 0, 0, false, "method 12"},
    {0x1A, 0xFF, 0, 0, false, "method 255"},
    {0x1A, 2, 0x7FFFFFFF, 0, true, "largest compressed size"},
    {0x1A, 4, 0x7FFFFFFF, 0, true, "largest compressed size, method 4"},
    {0x1A, 2, 0x80000000, 0, false, "compressed size negative"},
    {0x1A, 4, 0x80000000, 0, false, "compressed size negative, method 4"},
    {0x1A, 2, 0, 30081023, true, "largest expanded size"},
    {0x1A, 2, 0, 30081024, false, "expanded size one too large"},
    {0x1A, 2, 0, 0x01CB0000, false, "expanded size's high word 0x1CB"},
};

}  // namespace zum::format::testing
