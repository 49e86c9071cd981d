// Method 11's parses of a piece: greedy with hash chains, or the shortest path under the costs
// over every match the binary trees find; a piece's parse kept compact, cut to the lengths the
// tree has, and counted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "archiver/encoders/encoders.h"
#include "archiver/encoders/method11/common.h"
#include "archiver/encoders/method11/costs.h"
#include "archiver/encoders/method11/finders.h"

namespace zum::encoders::m11 {

// How hard a level works.
struct Level {
  bool optimal;         // shortest-path parsing over every match found; else greedy
  unsigned depth;       // candidates a search visits
  unsigned nice;        // a match this long ends the search (and is taken as it is)
  unsigned max_rounds;  // optimal parses, at most
};

inline constexpr Level levels[] = {
    {false, 2, 24, 1},     // 1
    {false, 8, 48, 1},     // 2
    {false, 32, 128, 1},   // 3
    {true, 16, 96, 2},     // 4
    {true, 32, 160, 3},    // 5
    {true, 64, 255, 3},    // 6
    {true, 128, 255, 4},   // 7
    {true, 256, 255, 6},   // 8
    {true, 1024, 255, 12}  // 9
};

// A fixed stretch of the member, parsed on its own (in parallel with the others), its searches
// primed with the 8,192 bytes before it.
constexpr std::size_t piece_size = method11_piece_size;

// A piece's parse is kept as its matches, three bytes each: the distance less one in the low 13
// bits, the length in the next 8 and in the top 3 the literals before the match (7: seven or
// more, their number less seven following in groups of 7 bits, the lowest first, the top bit
// set on all but the last). The literals are the piece's own bytes.
struct Piece {
  std::size_t begin = 0, end = 0;  // member positions
  std::vector<std::uint8_t> steps;
  bool kept = false;     // steps hold the piece's latest parse (else only its counts are kept)
  std::size_t tail = 0;  // literals after the last match
  std::vector<std::uint64_t> counts;
  std::uint64_t distance_bits = 0;
};

// What a thread needs for one piece at a time. Pieces take a workspace from the pool and give it
// back, so that each thread reuses one rather than growing the heap piece after piece.
struct Workspace {
  TreeFinder tree;
  ChainFinder chains;
  std::vector<std::uint8_t> step_length;
  std::vector<std::uint16_t> step_distance;
  std::vector<std::uint8_t> steps;
};

class WorkspacePool {
 public:
  std::unique_ptr<Workspace> take() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (free_.empty()) return std::make_unique<Workspace>();
    std::unique_ptr<Workspace> w = std::move(free_.back());
    free_.pop_back();
    return w;
  }
  void give(std::unique_ptr<Workspace> w) {
    const std::lock_guard<std::mutex> hold(lock_);
    free_.push_back(std::move(w));
  }
  void clear() { free_.clear(); }

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<Workspace>> free_;
};

// Writes a parse into the workspace, then into the piece at its exact size.
class StepWriter {
 public:
  StepWriter(Piece& piece, std::vector<std::uint8_t>& buffer) : piece_(piece), buffer_(buffer) {
    buffer_.clear();
  }
  void literal() { ++run_; }
  void match(unsigned length, unsigned distance) {
    const auto v = static_cast<std::uint32_t>((distance - 1) | length << 13 |
                                              std::min<std::size_t>(run_, 7) << 21);
    buffer_.push_back(static_cast<std::uint8_t>(v));
    buffer_.push_back(static_cast<std::uint8_t>(v >> 8));
    buffer_.push_back(static_cast<std::uint8_t>(v >> 16));
    if (run_ >= 7) {
      std::size_t more = run_ - 7;
      for (; more >= 128; more >>= 7) buffer_.push_back(static_cast<std::uint8_t>(more | 128));
      buffer_.push_back(static_cast<std::uint8_t>(more));
    }
    run_ = 0;
  }
  void finish() {
    piece_.tail = run_;
    piece_.steps = std::vector<std::uint8_t>(buffer_.begin(), buffer_.end());
  }

 private:
  Piece& piece_;
  std::vector<std::uint8_t>& buffer_;
  std::size_t run_ = 0;
};

// Calls step(length, distance) for every step of a kept parse in order, length 0 for a literal.
template <class F>
void for_each_step(std::span<const std::uint8_t> steps, std::size_t tail, F&& step) {
  for (std::size_t s = 0; s < steps.size();) {
    const std::uint32_t v = steps[s] | steps[s + 1] << 8 | steps[s + 2] << 16;
    s += 3;
    std::size_t run = v >> 21;
    if (run == 7) {
      std::size_t more = 0;
      for (unsigned shift = 0;; shift += 7) {
        const std::uint8_t b = steps[s++];
        more |= std::size_t{b & 127u} << shift;
        if ((b & 128) == 0) break;
      }
      run += more;
    }
    for (; run != 0; --run) step(0u, 0u);
    step((v >> 13) & 0xFF, (v & 0x1FFF) + 1);
  }
  for (std::size_t r = tail; r != 0; --r) step(0u, 0u);
}

// The shortest path through the piece under the costs: every allowed length of every match the
// binary-tree search finds, literals between, searched as the parse goes. A position whose
// longest match reaches `nice` takes that match (at its longest allowed length) without
// weighing the others; the positions it covers are only inserted, each with the rest of the
// match as its one match, so that a path that takes a shorter length of it can go on with it.
void parse_piece(std::span<const std::uint8_t> data, const Level& level, const LengthSet& lengths,
                 const Costs& costs, Piece& piece, Workspace& work);

// Greedy: the longest match at each position, or a literal.
void greedy_piece(std::span<const std::uint8_t> data, const Level& level, Piece& piece,
                  Workspace& work);

// Matches of lengths the tree has no leaf for, cut into allowed lengths at the same distance
// (the rest of a match is a match at its distance too), the last bytes as literals.
void fit_lengths(const LengthSet& lengths, Piece& piece, Workspace& work);

// The piece's symbol counts and distance bits, from its parse.
void count_piece(std::span<const std::uint8_t> data, Piece& piece);

// The counts of every piece together, with the end code.
std::vector<std::uint64_t> total_counts(const std::vector<Piece>& pieces,
                                        std::uint64_t& distance_bits);

}  // namespace zum::encoders::m11
