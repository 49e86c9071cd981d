// What the method-11 parses are priced by: each symbol and distance under the current model,
// the lengths the tree has room for, and the size a member's counts come to.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "archiver/encoders/method11/common.h"

namespace zum::encoders::m11 {

constexpr std::uint32_t cost_scale = 16;
struct Costs {
  std::array<std::uint32_t, symbol_limit> symbol{};
  // In bits.
  static std::uint32_t distance_bits(unsigned dist, unsigned nb) {
    unsigned h = (dist - 1) >> nb;
    return distance_tables.length[h] + nb;
  }
  static std::uint32_t distance(unsigned dist, unsigned nb) {
    return cost_scale * distance_bits(dist, nb);
  }
};

// The match lengths a pass may use.
struct LengthSet {
  std::array<bool, 256> allowed{};
  unsigned longest = 0;
};

// Every length from 3 to 255: the first pass, which counts what the input would use.

// Every length from 3 to 255: the first pass, which counts what the input would use.
LengthSet all_lengths();

// The lengths for the passes after the first, within the tree's limit of 315 leaves, counting
// every byte value of the input as a literal leaf beside the end code. Each longest tried keeps
// itself and the lengths below it that covered most bytes in the first pass, and is scored by how
// the first pass's matches split into its lengths: bytes covered against the matches needed.
LengthSet choose_lengths(const std::vector<std::uint64_t>& counts, unsigned distinct);

// The width of the tree entries for the symbols with counts: the largest entry value is the
// entry count, two less than twice the leaves, plus the largest symbol.
unsigned entry_width(const std::vector<std::uint64_t>& counts);

// Bits of the member under the tree the counts give.
std::uint64_t estimate_bits(const std::vector<std::uint64_t>& counts,
                            const std::vector<std::uint8_t>& code, std::uint64_t distance_bits);

// Costs for the next parse: each symbol's information content among the counts (smoother than
// the code lengths, so that the parses settle on a better tree), plus each leaf's share of its
// two tree entries, so that rarely used symbols drop out; a symbol without a count costs more
// than the longest code.
Costs costs_from(const std::vector<std::uint64_t>& counts);

}  // namespace zum::encoders::m11
