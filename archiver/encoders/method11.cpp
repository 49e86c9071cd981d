// Method 11 encoder: LZ77 over the 8,192-byte window with one code tree per member for
// literals, match lengths and the end code, and the fixed distance code.
//
// The member is cut into pieces of a fixed size, each searched and parsed on its own (on as many
// threads as asked for), its searches primed with the 8,192 bytes before it; the pieces share
// one cost model and one tree, so the output is the same for every thread count.
//
// Levels 1 to 3 parse greedily with hash chains. Levels 4 to 9 parse each piece optimally for a
// cost model: a shortest path over every length of every match a binary-tree search finds
// (searched again in every parse, so that of each piece only its parse is kept, three bytes a
// match, and that only up to a quarter of the input in all: the pieces beyond it keep their
// counts and are parsed again when their parse is wanted), each symbol priced in sixteenths of
// a bit by its share of the symbols of the best parse so far (plus its share of the two tree
// entries its leaf takes), each distance by its length in the fixed code plus its low bits. The
// first parse is greedy; an optimal one with every length from 3 to 255, priced by the greedy
// counts, follows, and its counts choose the lengths the tree has room for; its matches are cut to
// them. Parses follow while they make the member smaller, up to the level's number; the smallest
// gives the stored tree.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <queue>
#include <span>
#include <stdexcept>
#include <vector>

#include "archiver/encoders/encoders.h"
#include "archiver/encoders/tasks.h"
#include "extractor/decoders/method11_codes.h"

namespace zum::encoders {
namespace {

using namespace zum::method11;

constexpr unsigned max_code_length = 15;
constexpr unsigned symbol_limit = max_symbol + 1;
constexpr unsigned max_match = 255;

// Bits into bytes, the first bit into bit 0.
class BitWriter {
 public:
  explicit BitWriter(Bytes& out) : out_(out) {}
  void put(std::uint32_t value, unsigned count) {
    acc_ |= std::uint64_t{value} << used_;
    used_ += count;
    while (used_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(acc_));
      acc_ >>= 8;
      used_ -= 8;
    }
  }
  // Zero bits up to the next byte boundary.
  void finish() {
    if (used_ != 0) out_.push_back(static_cast<std::uint8_t>(acc_));
    acc_ = 0;
    used_ = 0;
  }

 private:
  Bytes& out_;
  std::uint64_t acc_ = 0;
  unsigned used_ = 0;
};

// The match lengths a pass may use.
struct LengthSet {
  std::array<bool, 256> allowed{};
  unsigned longest = 0;
};

// Every length from 3 to 255: the first pass, which counts what the input would use.
LengthSet all_lengths() {
  LengthSet set;
  for (unsigned l = min_match; l < 256; ++l) set.allowed[l] = true;
  set.longest = 255;
  return set;
}

// The lengths for the passes after the first, within the tree's limit of 315 leaves, counting
// every byte value of the input as a literal leaf beside the end code. Each longest tried keeps
// itself and the lengths below it that covered most bytes in the first pass, and is scored by how
// the first pass's matches split into its lengths: bytes covered against the matches needed.
LengthSet choose_lengths(const std::vector<std::uint64_t>& counts, unsigned distinct) {
  constexpr std::int64_t literal_bits = 8;
  constexpr std::int64_t match_bits = 20;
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
      for (unsigned left = m; left >= min_match;) {
        unsigned l = std::min(left, longest);
        while (l >= min_match && !set.allowed[l]) --l;
        if (l < min_match) break;
        gain += literal_bits * l - match_bits;
        left -= l;
      }
      score += gain * static_cast<std::int64_t>(counts[254 + m]);
    }
    if (score <= best_score) continue;
    best_score = score;
    best = set;
  }
  return best;
}

// Huffman code lengths limited to max_code_length; every symbol with a count gets a code. At
// least two symbols must have counts.
std::vector<std::uint8_t> code_lengths(const std::vector<std::uint64_t>& counts) {
  const std::size_t n = counts.size();
  std::vector<std::uint8_t> lengths(n, 0);
  struct Node {
    std::uint64_t weight;
    int left, right;
  };
  std::vector<Node> nodes;
  using Item = std::pair<std::uint64_t, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
  for (std::size_t s = 0; s < n; ++s) {
    if (counts[s] == 0) continue;
    nodes.push_back({counts[s], -1, static_cast<int>(s)});
    heap.push({counts[s], static_cast<int>(nodes.size() - 1)});
  }
  while (heap.size() > 1) {
    auto [wa, a] = heap.top();
    heap.pop();
    auto [wb, b] = heap.top();
    heap.pop();
    nodes.push_back({wa + wb, a, b});
    heap.push({wa + wb, static_cast<int>(nodes.size() - 1)});
  }
  // Depths by walking down from the root.
  std::vector<std::pair<int, unsigned>> stack{{heap.top().second, 0u}};
  while (!stack.empty()) {
    auto [i, d] = stack.back();
    stack.pop_back();
    if (nodes[i].left < 0) {
      lengths[nodes[i].right] = static_cast<std::uint8_t>(std::min(d, 255u));
    } else {
      stack.push_back({nodes[i].left, d + 1});
      stack.push_back({nodes[i].right, d + 1});
    }
  }
  // Limit the depth: clamp, then lengthen the rarest of the longest codes below the limit until
  // the code fits, then shorten the longest codes while the code is not yet complete.
  std::vector<unsigned> used;
  for (std::size_t s = 0; s < n; ++s)
    if (counts[s] != 0) used.push_back(static_cast<unsigned>(s));
  std::sort(used.begin(), used.end(), [&](unsigned a, unsigned b) {
    return counts[a] != counts[b] ? counts[a] > counts[b] : a < b;
  });
  constexpr std::uint64_t full = std::uint64_t{1} << max_code_length;
  std::uint64_t kraft = 0;
  for (unsigned s : used) {
    lengths[s] = std::min<std::uint8_t>(lengths[s], max_code_length);
    kraft += full >> lengths[s];
  }
  while (kraft > full) {
    // The rarest symbol among those with the longest code still below the limit.
    unsigned best = symbol_limit;
    for (auto it = used.rbegin(); it != used.rend(); ++it) {
      if (lengths[*it] >= max_code_length) continue;
      if (best == symbol_limit || lengths[*it] > lengths[best]) best = *it;
    }
    kraft -= full >> (lengths[best] + 1);
    ++lengths[best];
  }
  while (kraft < full) {
    // The most frequent symbol with the longest code whose shortening still fits.
    unsigned best = symbol_limit;
    for (unsigned s : used) {
      if (lengths[s] <= 1 || (full >> lengths[s]) > full - kraft) continue;
      if (best == symbol_limit || lengths[s] > lengths[best]) best = s;
    }
    kraft += full >> lengths[best];
    --lengths[best];
  }
  return lengths;
}

struct Tree {
  std::vector<std::uint16_t> entries;  // as stored: inner node v, or N + symbol
  unsigned width = 0;
  std::array<std::uint32_t, symbol_limit> code{};  // bits in stream order, the first in bit 0
  std::array<std::uint8_t, symbol_limit> length{};
};

// Canonical codes from the lengths, laid out as the decoder walks them: the root pair at the
// top, every pair at an even entry, pairs given out from the top down in breadth-first order.
Tree build_tree(const std::vector<std::uint8_t>& lengths) {
  Tree t;
  std::vector<unsigned> order;
  for (unsigned s = 0; s < lengths.size(); ++s)
    if (lengths[s] != 0) order.push_back(s);
  std::stable_sort(order.begin(), order.end(),
                   [&](unsigned a, unsigned b) { return lengths[a] < lengths[b]; });
  // A trie of the codes, first bit at the root; children index the trie, or ~symbol for leaves.
  struct TrieNode {
    int child[2] = {0, 0};
  };
  std::vector<TrieNode> trie(1);
  std::uint32_t next = 0;
  unsigned prev_len = 0;
  for (unsigned s : order) {
    next <<= (lengths[s] - prev_len);
    prev_len = lengths[s];
    std::uint32_t c = next++;
    std::uint32_t stream = 0;
    int at = 0;
    for (unsigned i = 0; i < lengths[s]; ++i) {
      unsigned bit = (c >> (lengths[s] - 1 - i)) & 1;
      stream |= bit << i;
      if (i + 1 == lengths[s]) {
        trie[at].child[bit] = ~static_cast<int>(s);
      } else {
        if (trie[at].child[bit] == 0) {
          trie[at].child[bit] = static_cast<int>(trie.size());
          trie.emplace_back();
        }
        at = trie[at].child[bit];
      }
    }
    t.code[s] = stream;
    t.length[s] = lengths[s];
  }
  const unsigned n = 2 * static_cast<unsigned>(order.size()) - 2;
  t.entries.assign(n, 0);
  std::vector<std::pair<int, unsigned>> queue{{0, n - 2}};  // trie node, its pair
  unsigned next_pair = n - 2;
  unsigned top_value = 0;
  for (std::size_t q = 0; q < queue.size(); ++q) {
    auto [node, pair] = queue[q];
    for (unsigned b = 0; b < 2; ++b) {
      int c = trie[node].child[b];
      unsigned value;
      if (c < 0) {
        value = n + static_cast<unsigned>(~c);
      } else {
        next_pair -= 2;
        value = next_pair;
        queue.push_back({c, next_pair});
      }
      t.entries[pair + b] = static_cast<std::uint16_t>(value);
      top_value = std::max(top_value, value);
    }
  }
  t.width = std::max(9u, static_cast<unsigned>(std::bit_width(top_value)));
  return t;
}

struct Match {
  unsigned length;
  unsigned distance;
};

// How hard a level works.
struct Level {
  bool optimal;         // shortest-path parsing over every match found; else greedy
  unsigned depth;       // candidates a search visits
  unsigned nice;        // a match this long ends the search (and is taken as it is)
  unsigned max_rounds;  // optimal parses, at most
};

constexpr Level levels[] = {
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

// A piece's bytes with the 8,192 before it: base()[window_size + i] is the piece's byte i. The
// first piece sees 8,192 spaces before it, which stand in for the window before the member,
// and the last sees zero bytes behind it, so that a hash may read past the end; those two are
// copied, the others are seen in the member itself.
class PieceView {
 public:
  PieceView(std::span<const std::uint8_t> data, std::size_t begin, std::size_t end) {
    if (begin >= window_size && end < data.size()) {
      base_ = data.data() + (begin - window_size);
      return;
    }
    copy_.reserve(window_size + end - begin + 16);
    if (begin >= window_size) {
      copy_.assign(data.begin() + static_cast<std::ptrdiff_t>(begin - window_size),
                   data.begin() + static_cast<std::ptrdiff_t>(end));
    } else {
      copy_.assign(window_size - begin, ' ');
      copy_.insert(copy_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(end));
    }
    copy_.resize(copy_.size() + 16, 0);
    base_ = copy_.data();
  }
  const std::uint8_t* base() const { return base_; }

 private:
  std::vector<std::uint8_t> copy_;
  const std::uint8_t* base_ = nullptr;
};
// The longest distance a match at member position i may reach.
unsigned distance_limit(std::size_t i) {
  return max_distance(static_cast<std::uint32_t>(std::min<std::size_t>(i, 65535)));
}

unsigned low_bits_at(std::size_t i) {
  return low_bit_count(static_cast<std::uint32_t>(std::min<std::size_t>(i + 60, 65535)));
}

// Bytes that a and b have in common from `from` on, at most limit.
unsigned extend(const std::uint8_t* a, const std::uint8_t* b, unsigned from, unsigned limit) {
  unsigned len = from;
  while (len + 8 <= limit) {
    std::uint64_t x, y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    if (x != y) return len + static_cast<unsigned>(std::countr_zero(x ^ y)) / 8;
    len += 8;
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

unsigned hash3(const std::uint8_t* p, unsigned bits) {
  std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
  return (v * 2654435761u) >> (32 - bits);
}

// Positions are offsets from a PieceView's base; the window before a position is at most 8,192
// bytes, so rings of 16,384 slots tell every live position apart.
constexpr unsigned ring = 1u << 14;
constexpr std::int32_t none = -1;

// Binary trees of the earlier positions with the same four-byte hash, ordered by the bytes
// that follow, the newest at the root: one walk finds the nearest match of every length from 4
// and inserts the position. Matches of length 3 come from the newest position with the same
// three bytes.
class TreeFinder {
 public:
  // Empties the trees (the first call allocates them).
  void reset() {
    head3_.assign(1u << bits3, none);
    head4_.assign(1u << bits4, none);
    child_.assign(2 * ring, none);
  }

  // Inserts position pos and, when out is given, stores the matches found there in increasing
  // length. Returns how many.
  unsigned advance(const std::uint8_t* base, std::int32_t pos, unsigned max_len, unsigned nice,
                   unsigned depth, unsigned max_dist, Match* out) {
    if (max_len < min_match) return 0;
    const std::uint8_t* cur = base + pos;
    const std::int32_t cutoff = std::max(pos - static_cast<std::int32_t>(max_dist), 0);
    unsigned found = 0;
    const unsigned h3 = hash3(cur, bits3);
    const std::int32_t near = head3_[h3];
    head3_[h3] = pos;
    if (out != nullptr && near >= cutoff && std::memcmp(base + near, cur, 3) == 0)
      out[found++] = {3, static_cast<unsigned>(pos - near)};
    if (max_len < 4) return found;
    std::uint32_t word;
    std::memcpy(&word, cur, 4);
    const unsigned h4 = (word * 2654435761u) >> (32 - bits4);
    std::int32_t node = head4_[h4];
    head4_[h4] = pos;
    std::int32_t* lt = &child_[2 * (pos & (ring - 1))];
    std::int32_t* gt = lt + 1;
    if (node < cutoff) {
      *lt = *gt = none;
      return found;
    }
    nice = std::min(nice, max_len);
    unsigned best = found != 0 ? 3 : min_match - 1;
    unsigned lt_len = 0, gt_len = 0, len = 0;
    for (;;) {
      const std::uint8_t* ref = base + node;
      std::int32_t* pair = &child_[2 * (node & (ring - 1))];
      if (ref[len] == cur[len]) {
        len = extend(ref, cur, len + 1, max_len);
        if (len > best) {
          best = len;
          if (out != nullptr) out[found++] = {len, static_cast<unsigned>(pos - node)};
        }
        if (len >= nice) {
          *lt = pair[0];
          *gt = pair[1];
          return found;
        }
      }
      if (ref[len] < cur[len]) {
        *lt = node;
        lt = pair + 1;
        node = *lt;
        lt_len = len;
        len = std::min(len, gt_len);
      } else {
        *gt = node;
        gt = pair;
        node = *gt;
        gt_len = len;
        len = std::min(len, lt_len);
      }
      if (node < cutoff || --depth == 0) {
        *lt = *gt = none;
        return found;
      }
    }
  }

 private:
  static constexpr unsigned bits3 = 16;
  static constexpr unsigned bits4 = 16;
  std::vector<std::int32_t> head3_;
  std::vector<std::int32_t> head4_;
  std::vector<std::int32_t> child_;
};

// Hash chains for the greedy levels: the longest match among the nearest candidates.
class ChainFinder {
 public:
  // Empties the chains (the first call allocates them).
  void reset() {
    head_.assign(1u << bits, none);
    prev_.assign(ring, none);
  }
  void insert(const std::uint8_t* base, std::int32_t pos) {
    const unsigned h = hash3(base + pos, bits);
    prev_[pos & (ring - 1)] = head_[h];
    head_[h] = pos;
  }
  // The longest match at pos (inserted before), or length 0.
  Match longest(const std::uint8_t* base, std::int32_t pos, unsigned max_len, unsigned nice,
                unsigned depth, unsigned max_dist) const {
    Match best{0, 0};
    if (max_len < min_match) return best;
    const std::uint8_t* cur = base + pos;
    const std::int32_t cutoff = pos - static_cast<std::int32_t>(max_dist);
    unsigned best_len = min_match - 1;
    for (std::int32_t node = prev_[pos & (ring - 1)]; node >= cutoff && node >= 0 && depth != 0;
         --depth, node = prev_[node & (ring - 1)]) {
      const std::uint8_t* ref = base + node;
      if (ref[best_len] != cur[best_len]) continue;
      unsigned len = extend(ref, cur, 0, max_len);
      if (len > best_len) {
        best_len = len;
        best = {len, static_cast<unsigned>(pos - node)};
        if (len >= nice || len == max_len) break;
      }
    }
    return best;
  }

 private:
  static constexpr unsigned bits = 15;
  std::vector<std::int32_t> head_;
  std::vector<std::int32_t> prev_;
};

// What each symbol and each distance costs under the current model, in sixteenths of a bit.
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

// Greedy: the longest match at each position, or a literal.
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
// (the rest of a match is a match at its distance too), the last bytes as literals.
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
// entry count, two less than twice the leaves, plus the largest symbol.
unsigned entry_width(const std::vector<std::uint64_t>& counts) {
  unsigned leaves = 0, top = 0;
  for (unsigned s = 0; s < symbol_limit; ++s) {
    if (counts[s] == 0) continue;
    ++leaves;
    top = s;
  }
  return std::max(9u, static_cast<unsigned>(std::bit_width(2 * leaves - 2 + top)));
}

// Bits of the member under the tree the counts give.
std::uint64_t estimate_bits(const std::vector<std::uint64_t>& counts,
                            const std::vector<std::uint8_t>& code, std::uint64_t distance_bits) {
  std::uint64_t bits = distance_bits;
  unsigned leaves = 0;
  for (unsigned s = 0; s < symbol_limit; ++s) {
    bits += counts[s] * code[s];
    leaves += code[s] != 0;
  }
  return bits + std::uint64_t{entry_width(counts)} * (2u * leaves - 2u);
}

// Costs for the next parse: each symbol's information content among the counts (smoother than
// the code lengths, so that the parses settle on a better tree), plus each leaf's share of its
// two tree entries, so that rarely used symbols drop out; a symbol without a count costs more
// than the longest code.
Costs costs_from(const std::vector<std::uint64_t>& counts) {
  const double entries = 2.0 * entry_width(counts);
  double total = 0;
  for (std::uint64_t c : counts) total += static_cast<double>(c);
  Costs costs;
  for (unsigned s = 0; s < symbol_limit; ++s) {
    const auto c = static_cast<double>(counts[s]);
    const double bits =
        counts[s] != 0 ? std::log2(total / c) + entries / c : max_code_length + 1 + entries;
    costs.symbol[s] = static_cast<std::uint32_t>(std::lround(bits * cost_scale));
  }
  return costs;
}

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

}  // namespace

Bytes encode_method11(std::span<const std::uint8_t> data, const Method11Options& options) {
  return gathered([&](const Sink& out) { encode_method11_into(data, out, options); });
}

void encode_method11_into(std::span<const std::uint8_t> data, const Sink& sink,
                          const Method11Options& options) {
  if (options.level < 1 || options.level > 9)
    throw std::invalid_argument("method-11 level must be 1 to 9");
  const Level& level = levels[options.level - 1];
  const unsigned threads = resolve_threads(options.threads);

  std::array<std::uint64_t, 256> bytes{};
  for (std::uint8_t b : data) ++bytes[b];
  unsigned distinct = 0;
  for (std::uint64_t c : bytes) distinct += c != 0;

  std::vector<Piece> pieces((data.size() + piece_size - 1) / piece_size);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    pieces[k].begin = k * piece_size;
    pieces[k].end = std::min(data.size(), (k + 1) * piece_size);
  }
  // The kinds of parse: the first, greedy with every length from 3 to 255; for the optimal
  // levels the second, optimal with every length, priced by the first's counts; then parses
  // with the lengths chosen from the counts of the last of those two.
  enum class Pass { greedy, every_length, chosen_lengths };
  constexpr Level first_level = levels[2];
  const LengthSet every = all_lengths();
  LengthSet lengths;
  // One parse of every piece; a greedy or every-length one has its matches cut to the chosen
  // lengths once they are known.
  WorkspacePool pool;
  // The parses kept, in bytes. Most inputs parse to under a byte for four, but inputs of
  // short matches come near a byte a byte: beyond keep_limit a piece keeps only its counts, and
  // is parsed again when its steps are wanted (the same costs give the same parse).
  const std::size_t keep_limit = options.parse_room == Method11Options::automatic
                                     ? data.size() / 4 + piece_size
                                     : options.parse_room;
  std::atomic<std::size_t> kept{0};
  // A kept parse about to be replaced stops counting.
  auto forget = [&](Piece& p) {
    if (p.kept) kept -= p.steps.size();
    p.kept = false;
  };
  auto make = [&](std::size_t k, Pass pass, const Costs& costs, Workspace& work) {
    Piece& p = pieces[k];
    forget(p);
    if (pass == Pass::greedy)
      greedy_piece(data, level.optimal ? first_level : level, p, work);
    else
      parse_piece(data, level, pass == Pass::every_length ? every : lengths, costs, p, work);
    if (pass != Pass::chosen_lengths && lengths.longest != 0) fit_lengths(lengths, p, work);
  };
  auto keep_or_drop = [&](Piece& p) {
    const std::size_t size = p.steps.size();
    if (kept.fetch_add(size) + size <= keep_limit) {
      p.kept = true;
      return;
    }
    kept -= size;
    std::vector<std::uint8_t>().swap(p.steps);  // (= {} would keep the room)
  };
  // The pass and costs that made the latest parse of every piece.
  Pass made_pass = Pass::greedy;
  Costs made_costs;
  auto parse_all = [&](Pass pass, const Costs& costs) {
    run_tasks(pieces.size(), threads, [&](std::size_t k) {
      std::unique_ptr<Workspace> work = pool.take();
      make(k, pass, costs, *work);
      count_piece(data, pieces[k]);
      keep_or_drop(pieces[k]);
      pool.give(std::move(work));
    });
    made_pass = pass;
    made_costs = costs;
  };
  Costs seed_costs;
  parse_all(Pass::greedy, seed_costs);
  // The optimal parses search binary trees: the greedy pass's hash chains are let go.
  if (level.optimal) pool.clear();
  std::uint64_t distance_bits = 0;
  std::vector<std::uint64_t> counts = total_counts(pieces, distance_bits);
  Pass best_pass = Pass::greedy;
  if (level.optimal && !data.empty()) {
    seed_costs = costs_from(counts);
    parse_all(Pass::every_length, seed_costs);
    counts = total_counts(pieces, distance_bits);
    best_pass = Pass::every_length;
  }
  lengths = choose_lengths(counts, distinct);
  // A piece whose parse was let go is parsed again, and cut to the lengths as it is made.
  run_tasks(pieces.size(), threads, [&](std::size_t k) {
    std::unique_ptr<Workspace> work = pool.take();
    Piece& p = pieces[k];
    if (p.kept) {
      forget(p);  // counted again below, at its new size
      fit_lengths(lengths, p, *work);
    } else {
      make(k, made_pass, made_costs, *work);
    }
    count_piece(data, p);
    keep_or_drop(p);
    pool.give(std::move(work));
  });
  counts = total_counts(pieces, distance_bits);
  std::uint64_t best_bits = estimate_bits(counts, code_lengths(counts), distance_bits);
  std::vector<std::uint64_t> best_counts = counts;

  // Then parses priced by the best parse so far, for as long as they pay, and until one saves
  // less than a part in settle_fraction. Only the last parse's steps are kept: when it did not
  // pay, the best one is made again (a parse depends on nothing but its costs and the matches).
  constexpr std::uint64_t settle_fraction = 4096;
  Costs best_costs = seed_costs;
  bool last_is_best = true;
  for (unsigned round = 1; round < level.max_rounds && !data.empty(); ++round) {
    const Costs costs = costs_from(best_counts);
    parse_all(Pass::chosen_lengths, costs);
    counts = total_counts(pieces, distance_bits);
    const std::uint64_t bits = estimate_bits(counts, code_lengths(counts), distance_bits);
    if (bits >= best_bits) {
      last_is_best = false;
      break;
    }
    const bool settled = best_bits - bits < best_bits / settle_fraction;
    best_pass = Pass::chosen_lengths;
    best_costs = costs;
    best_bits = bits;
    best_counts = counts;
    if (settled) break;
  }
  if (!last_is_best) parse_all(best_pass, best_costs);
  pool.clear();

  // The tree needs two leaves: an empty member gets an unused literal beside the end code.
  if (data.empty()) best_counts[0] = 1;
  const Tree tree = build_tree(code_lengths(best_counts));
  const auto n = static_cast<unsigned>(tree.entries.size());

  Bytes out{static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(tree.width)};
  BitWriter bits(out);
  for (std::uint16_t e : tree.entries) bits.put(e, tree.width);
  // Each piece's parse is let go once it is written, as the output grows. The pieces whose
  // parse was not kept are parsed again a group at a time, a piece a thread.
  std::size_t written = 0;
  std::vector<std::size_t> missing;
  for (std::size_t group = 0; group < pieces.size(); group += threads) {
    const std::size_t group_end = std::min(pieces.size(), group + threads);
    missing.clear();
    for (std::size_t k = group; k < group_end; ++k)
      if (!pieces[k].kept) missing.push_back(k);
    run_tasks(missing.size(), threads, [&](std::size_t i) {
      std::unique_ptr<Workspace> work = pool.take();
      make(missing[i], best_pass, best_costs, *work);
      pool.give(std::move(work));
    });
    for (std::size_t k = group; k < group_end; ++k) {
      Piece& p = pieces[k];
      for_each_step(p.steps, p.tail, [&](unsigned length, unsigned distance) {
        if (length == 0) {
          const std::uint8_t b = data[written++];
          bits.put(tree.code[b], tree.length[b]);
          return;
        }
        const unsigned s = 254u + length;
        bits.put(tree.code[s], tree.length[s]);
        const unsigned nb = low_bits_at(written);
        const unsigned d = distance - 1u;
        const DistanceCode h = distance_code(d >> nb);
        bits.put(h.bits, h.length);
        bits.put(d & ((1u << nb) - 1), nb);
        written += length;
      });
      std::vector<std::uint8_t>().swap(p.steps);
      sink(out);
      out.clear();
    }
  }
  pool.clear();
  bits.put(tree.code[end_symbol], tree.length[end_symbol]);
  bits.finish();
  sink(out);
}

}  // namespace zum::encoders
