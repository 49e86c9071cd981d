// The method byte of a member header, named.
#pragma once

#include <cstdint>

namespace zum::format {

enum class Method : std::uint8_t {
  end = 0,             // the end marker, not a member
  stored = 2,          // the data as it is
  run_length = 3,      // 0x90 escapes
  lzw_width = 8,       // LZW up to the code width in the data's first byte, then run-length
  lzw = 9,             // LZW up to 13 bits, no run-length layer
  recycling_lzw = 10,  // LZW with a recycled dictionary and two code layouts, then run-length
  tree_lz77 = 11,      // LZ77 with a code tree stored in front of the data
};

// The highest method byte a valid header carries; 1 and 4 to 7 are valid but have no decoder.
inline constexpr std::uint8_t method_highest = 11;

inline constexpr std::uint8_t number(Method m) {
  return static_cast<std::uint8_t>(m);
}

// The largest code width the width byte of an lzw_width member may give.
inline constexpr std::uint8_t lzw_width_highest = 13;

}  // namespace zum::format
