/*
 * Turns the symbol counts of one parse into what steers the next: the match lengths to use, the
 * price of each symbol and the size by which parses are compared. The functions keep no state and
 * index counts by symbol, a match of length l being symbol 254 + l, so the vector must hold
 * symbol_limit counts.
 */
#include "archiver/encoders/method11/costs.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace zum::encoders::m11 {

LengthSet all_lengths() {
  LengthSet set;
  for (unsigned l = min_match; l < 256; ++l) set.allowed[l] = true;
  set.longest = 255;
  return set;
}

LengthSet choose_lengths(const std::vector<std::uint64_t>& counts, unsigned distinct) {
  constexpr std::int64_t literal_bits = 8;
  constexpr std::int64_t match_bits = 20;
  // Leaves remaining for lengths after the literals and the end code: of 315, 256 distinct bytes
  // leave 58.
  const unsigned k = max_entries / 2 + 1 - distinct - 1;
  LengthSet best;
  std::int64_t best_score = 0;
  std::vector<unsigned> order;
  for (unsigned longest = min_match; longest < 256; ++longest) {
    if (counts[254 + longest] == 0) continue;
    order.clear();
    for (unsigned l = min_match; l < longest; ++l)
      if (counts[254 + l] != 0) order.push_back(l);
    std::stable_sort(order.begin(), order.end(), [&](unsigned a, unsigned b) {
      return counts[254 + a] * a > counts[254 + b] * b;
    });
    if (order.size() > k - 1) order.resize(k - 1);
    LengthSet set;
    set.allowed[longest] = true;
    set.longest = longest;
    for (unsigned l : order) set.allowed[l] = true;
    std::int64_t score = 0;
    for (unsigned m = min_match; m < 256; ++m) {
      if (counts[254 + m] == 0) continue;
      std::int64_t gain = 0;
      // Splits greedily, longest allowed length first: with 3 and 7 allowed, 10 becomes 7 + 3 and
      // gains 36 + 4 bits. A rest too short for a match gains nothing.
      for (unsigned left = m; left >= min_match;) {
        unsigned l = std::min(left, longest);
        while (l >= min_match && !set.allowed[l]) --l;
        if (l < min_match) break;
        gain += literal_bits * l - match_bits;
        left -= l;
      }
      score += gain * static_cast<std::int64_t>(counts[254 + m]);
    }
    // On a tie the smaller longest stays; without any match counted, the set returned is empty and
    // its longest 0.
    if (score <= best_score) continue;
    best_score = score;
    best = set;
  }
  return best;
}

unsigned entry_width(const std::vector<std::uint64_t>& counts) {
  unsigned leaves = 0, top = 0;
  for (unsigned s = 0; s < symbol_limit; ++s) {
    if (counts[s] == 0) continue;
    ++leaves;
    top = s;
  }
  // For 200 leaves and top symbol 400, 398 + 400 = 798 needs 10 bits.
  return std::max(9u, static_cast<unsigned>(std::bit_width(2 * leaves - 2 + top)));
}

std::uint64_t estimate_bits(const std::vector<std::uint64_t>& counts,
                            const std::vector<std::uint8_t>& code, std::uint64_t distance_bits) {
  std::uint64_t bits = distance_bits;
  unsigned leaves = 0;
  for (unsigned s = 0; s < symbol_limit; ++s) {
    bits += counts[s] * code[s];
    leaves += code[s] != 0;
  }
  // The fixed three-byte header is left out, which changes no comparison between parses.
  return bits + std::uint64_t{entry_width(counts)} * (2u * leaves - 2u);
}

// Costs for the next parse: each symbol's information content among the counts (smoother than
// the code lengths, so that the parses settle on a better tree), plus each leaf's share of its

Costs costs_from(const std::vector<std::uint64_t>& counts) {
  const double entries = 2.0 * entry_width(counts);
  double total = 0;
  for (std::uint64_t c : counts) total += static_cast<double>(c);
  Costs costs;
  for (unsigned s = 0; s < symbol_limit; ++s) {
    const auto c = static_cast<double>(counts[s]);
    // With 9-bit entries, 4 uses among 1024 cost 8 + 18 / 4 = 12.5 bits, stored as 200.
    const double bits =
        counts[s] != 0 ? std::log2(total / c) + entries / c : max_code_length + 1 + entries;
    costs.symbol[s] = static_cast<std::uint32_t>(std::lround(bits * cost_scale));
  }
  return costs;
}

}  // namespace zum::encoders::m11
