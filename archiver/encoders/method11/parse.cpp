#include "archiver/encoders/method11/parse.h"

#include <algorithm>
#include <limits>

namespace zum::encoders::m11 {

void parse_piece(std::span<const std::uint8_t> data, const Level& level, const LengthSet& lengths,
                 const Costs& costs, Piece& piece, Workspace& work) {
  const PieceView view(data, piece.begin, piece.end);
  const std::uint8_t* base = view.base();
  TreeFinder& finder = work.tree;
  finder.reset();
  // Priming: the window before the piece.
  const std::size_t from_piece = data.size() - piece.begin;
  for (std::int32_t p = 0; p < static_cast<std::int32_t>(window_size); ++p)
    finder.advance(base, p,
                   static_cast<unsigned>(std::min<std::size_t>(
                       max_match, from_piece + window_size - static_cast<std::size_t>(p))),
                   level.nice, level.depth, window_size, nullptr);

  const std::size_t m = piece.end - piece.begin;
  constexpr std::uint32_t infinite = std::numeric_limits<std::uint32_t>::max();
  // The costs of the positions up to a longest match ahead, in a ring; the step that reaches
  // each position, turned around into the step that leaves it once the path is known.
  std::array<std::uint32_t, max_match + 1> cost;
  cost.fill(infinite);
  cost[0] = 0;
  std::vector<std::uint8_t>& step_length = work.step_length;
  std::vector<std::uint16_t>& step_distance = work.step_distance;
  step_length.resize(m + 1);
  step_distance.resize(m + 1);
  auto relax = [&](std::size_t to, std::uint32_t c, unsigned length, unsigned distance) {
    std::uint32_t& at = cost[to % cost.size()];
    if (c >= at) return;
    at = c;
    step_length[to] = static_cast<std::uint8_t>(length);
    step_distance[to] = static_cast<std::uint16_t>(distance);
  };
  // The cost of each length's symbol; a length without a leaf is priced out of every path.
  constexpr std::uint32_t unusable = 1u << 28;
  std::array<std::uint32_t, max_match + 1> length_cost;
  for (unsigned l = 0; l <= max_match; ++l)
    length_cost[l] = l >= min_match && lengths.allowed[l] ? costs.symbol[254 + l] : unusable;
  const std::uint8_t* bytes = base + window_size;
  std::array<Match, 256> list;
  Match long_match{0, 0};
  std::size_t long_end = 0;  // the end of the last long match found
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t at = piece.begin + i;
    const auto pos = static_cast<std::int32_t>(i + window_size);
    const auto max_len = static_cast<unsigned>(std::min<std::size_t>(max_match, m - i));
    unsigned found = 0;
    if (i < long_end) {
      finder.advance(base, pos, max_len, level.nice, level.depth, distance_limit(at), nullptr);
      const auto rest = static_cast<unsigned>(long_end - i);
      if (rest >= min_match) list[found++] = {rest, long_match.distance};
    } else {
      const unsigned all = finder.advance(base, pos, max_len, level.nice, level.depth,
                                          distance_limit(at), list.data());
      // A match whose distance costs as much as that of the next longer one is never needed:
      // the longer one serves its lengths at the same price.
      const unsigned nb = low_bits_at(at);
      for (unsigned k = 0; k < all; ++k) {
        if (k + 1 < all &&
            Costs::distance(list[k].distance, nb) == Costs::distance(list[k + 1].distance, nb))
          continue;
        list[found++] = list[k];
      }
      if (found != 0 && list[found - 1].length >= level.nice) {
        long_match = list[found - 1];
        long_end = i + long_match.length;
      }
    }

    const std::uint32_t here = cost[i % cost.size()];
    cost[i % cost.size()] = infinite;
    relax(i + 1, here + costs.symbol[bytes[i]], 0, 0);
    if (found == 0) continue;
    const unsigned nb = low_bits_at(at);
    const Match& longest = list[found - 1];
    if (longest.length >= level.nice) {
      unsigned l = std::min(longest.length, lengths.longest);
      while (l >= min_match && !lengths.allowed[l]) --l;
      if (l >= min_match) {
        relax(i + l, here + Costs::distance(longest.distance, nb) + costs.symbol[254 + l], l,
              longest.distance);
        // The positions it covers are not reached by anything else from here.
        continue;
      }
    }
    unsigned len = min_match;
    for (unsigned k = 0; k < found; ++k) {
      const unsigned dist = list[k].distance;
      const unsigned top = std::min(list[k].length, lengths.longest);
      const std::uint32_t dcost = here + Costs::distance(dist, nb);
      for (; len <= top; ++len) relax(i + len, dcost + length_cost[len], len, dist);
    }
  }
  // Each step of the path moved to the position it leaves from.
  unsigned length = step_length[m];
  unsigned distance = step_distance[m];
  for (std::size_t j = m; j != 0;) {
    const std::size_t start = j - (length == 0 ? 1 : length);
    const unsigned next_length = step_length[start];
    const unsigned next_distance = step_distance[start];
    step_length[start] = static_cast<std::uint8_t>(length);
    step_distance[start] = static_cast<std::uint16_t>(distance);
    length = next_length;
    distance = next_distance;
    j = start;
  }
  StepWriter out(piece, work.steps);
  for (std::size_t i = 0; i < m;) {
    if (step_length[i] == 0) {
      out.literal();
      ++i;
      continue;
    }
    out.match(step_length[i], step_distance[i]);
    i += step_length[i];
  }
  out.finish();
}

void greedy_piece(std::span<const std::uint8_t> data, const Level& level, Piece& piece,
                  Workspace& work) {
  const PieceView view(data, piece.begin, piece.end);
  const std::uint8_t* base = view.base();
  ChainFinder& finder = work.chains;
  finder.reset();
  for (std::int32_t p = 0; p < static_cast<std::int32_t>(window_size); ++p) finder.insert(base, p);
  const std::size_t m = piece.end - piece.begin;
  StepWriter out(piece, work.steps);
  for (std::size_t i = 0; i < m;) {
    const std::size_t at = piece.begin + i;
    const auto pos = static_cast<std::int32_t>(i + window_size);
    finder.insert(base, pos);
    const auto max_len = static_cast<unsigned>(std::min<std::size_t>(max_match, m - i));
    const Match best =
        finder.longest(base, pos, max_len, level.nice, level.depth, distance_limit(at));
    if (best.length < min_match) {
      out.literal();
      ++i;
      continue;
    }
    out.match(best.length, best.distance);
    for (unsigned k = 1; k < best.length; ++k)
      finder.insert(base, pos + static_cast<std::int32_t>(k));
    i += best.length;
  }
  out.finish();
}

// Matches of lengths the tree has no leaf for, cut into allowed lengths at the same distance

void fit_lengths(const LengthSet& lengths, Piece& piece, Workspace& work) {
  StepWriter out(piece, work.steps);
  for_each_step(piece.steps, piece.tail, [&](unsigned length, unsigned distance) {
    if (length == 0) {
      out.literal();
      return;
    }
    unsigned left = length;
    while (left >= min_match) {
      unsigned l = std::min(left, lengths.longest);
      while (l >= min_match && !lengths.allowed[l]) --l;
      if (l < min_match) break;
      out.match(l, distance);
      left -= l;
    }
    for (; left != 0; --left) out.literal();
  });
  out.finish();
}

void count_piece(std::span<const std::uint8_t> data, Piece& piece) {
  piece.counts.assign(symbol_limit, 0);
  piece.distance_bits = 0;
  std::size_t at = piece.begin;
  for_each_step(piece.steps, piece.tail, [&](unsigned length, unsigned distance) {
    if (length == 0) {
      ++piece.counts[data[at++]];
      return;
    }
    ++piece.counts[254u + length];
    piece.distance_bits += Costs::distance_bits(distance, low_bits_at(at));
    at += length;
  });
}
// The width of the tree entries for the symbols with counts: the largest entry value is the

std::vector<std::uint64_t> total_counts(const std::vector<Piece>& pieces,
                                        std::uint64_t& distance_bits) {
  std::vector<std::uint64_t> counts(symbol_limit, 0);
  distance_bits = 0;
  for (const Piece& p : pieces) {
    for (unsigned s = 0; s < symbol_limit; ++s) counts[s] += p.counts[s];
    distance_bits += p.distance_bits;
  }
  ++counts[end_symbol];
  return counts;
}

}  // namespace zum::encoders::m11
