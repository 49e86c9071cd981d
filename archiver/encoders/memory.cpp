// What each encoder states it takes, for zum's memory budget; tests/archiver/encoders measures
// each against its encoder.
#include <algorithm>

#include "archiver/encoders/encoders.h"

namespace zum::encoders {

std::uint64_t memory_need(format::Method method, std::uint64_t size, unsigned threads) {
  constexpr std::uint64_t mb = 1u << 20;
  const std::uint64_t t = std::max(1u, threads);
  const std::uint64_t lzw = std::min<std::uint64_t>(t, lzw_stretches_at_once);
  switch (method) {
    case format::Method::run_length:
      return mb / 4;
    case format::Method::lzw_width:  // each stretch in hand: its run-length layer and its output
      return lzw * 10 * mb;
    case format::Method::lzw:
      return lzw * 9 * mb;
    case format::Method::recycling_lzw:  // the dictionary's lookup table
      return 4 * mb + mb / 2;
    case format::Method::tree_lz77:
      // A workspace per thread (its search trees and a piece's path and parse), and the parse
      // of the member, which the encoder keeps to a quarter of the input (three bytes a match;
      // pieces beyond that are parsed again when their parse is wanted).
      return t * 7 * mb / 4 + size / 4 + mb / 2;
    default:
      return 0;
  }
}

}  // namespace zum::encoders
