// Method 11's Huffman code: code lengths within the limit, and the tree as the decoder walks it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "archiver/encoders/method11/common.h"

namespace zum::encoders::m11 {

// Huffman code lengths limited to max_code_length; every symbol with a count gets a code. At
// least two symbols must have counts.
std::vector<std::uint8_t> code_lengths(const std::vector<std::uint64_t>& counts);

struct Tree {
  std::vector<std::uint16_t> entries;  // as stored: inner node v, or N + symbol
  unsigned width = 0;
  std::array<std::uint32_t, symbol_limit> code{};  // bits in stream order, the first in bit 0
  std::array<std::uint8_t, symbol_limit> length{};
};

// Canonical codes from the lengths, laid out as the decoder walks them: the root pair at the
// top, every pair at an even entry, pairs given out from the top down in breadth-first order.
Tree build_tree(const std::vector<std::uint8_t>& lengths);

}  // namespace zum::encoders::m11
