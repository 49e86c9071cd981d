// What the parts of the method-11 encoder share: the code's limits.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "extractor/decoders/method11_codes.h"

namespace zum::encoders::m11 {

using namespace zum::method11;

constexpr unsigned max_code_length = 15;
constexpr unsigned symbol_limit = max_symbol + 1;
constexpr unsigned max_match = 255;

inline unsigned distance_limit(std::size_t i) {
  return max_distance(static_cast<std::uint32_t>(std::min<std::size_t>(i, 65535)));
}

inline unsigned low_bits_at(std::size_t i) {
  return low_bit_count(static_cast<std::uint32_t>(std::min<std::size_t>(i + 60, 65535)));
}

}  // namespace zum::encoders::m11
