// Method 11 encoder: LZ77 over the 8,192-byte window with one code tree per member for
// literals, match lengths and the end code, and the fixed distance code.
//
// Parsing is optimal for a cost model: a shortest-path search over each 64 KB stretch of input,
// with every match the hash chains find, priced with the code lengths of the tree that the
// previous pass would have built, each leaf also paying its share of the two tree entries it
// takes. The first pass prices with plain estimates and may use every length from 3 to 255; its
// counts choose the lengths the tree has room for. The last pass's counts give the stored tree.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <queue>
#include <span>
#include <vector>

#include "archiver/encoders/encoders.h"
#include "extractor/decoders/method11_codes.h"

namespace zum::encoders {
namespace {

using namespace zum::method11;

constexpr unsigned max_code_length = 14;
constexpr unsigned symbol_limit = max_symbol + 1;
constexpr std::size_t chunk = 1 << 16;
constexpr unsigned hash_bits = 15;
constexpr unsigned ring_bits = 14;
// The first pass only counts, so it searches the chains less deeply.
constexpr unsigned first_depth = 8;
constexpr unsigned chain_depth = 48;
// Inputs below a megabyte search deeper: highly repetitive data (pictures, tables) has its best
// match far down a chain of equal hashes, and the time stays small there.
constexpr unsigned small_input_depth = 1024;
// The first pass counts the lengths the input would use; the last is the one stored. Inputs
// below a megabyte get two more, which let rarely used leaves drop out.
constexpr unsigned passes = 3;
constexpr unsigned small_input_passes = 5;
constexpr std::size_t small_input = 1 << 20;
static_assert(passes >= 2);
constexpr unsigned nice_length = 128;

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

// The lengths for the passes after the first, within the tree's limits: at most 315 leaves and
// every entry value within 10 bits, counting every byte value of the input as a literal leaf
// beside the end code. With k lengths up to `longest`, 2 (distinct + 1 + k) - 2 + 254 + longest
// may not pass 1,023, so a longer longest leaves fewer lengths. Each longest tried keeps itself
// and the lengths below it that covered most bytes in the first pass, and is scored by how the
// first pass's matches split into its lengths: bytes covered against the matches needed.
LengthSet choose_lengths(const std::vector<std::uint64_t>& counts, unsigned distinct) {
  constexpr std::int64_t literal_bits = 8;
  constexpr std::int64_t match_bits = 20;
  const unsigned leaf_room = max_entries / 2 + 1 - distinct - 1;
  LengthSet best;
  std::int64_t best_score = 0;
  std::vector<unsigned> order;
  for (unsigned longest = min_match; longest < 256; ++longest) {
    if (counts[254 + longest] == 0) continue;
    unsigned k = std::min(leaf_room, (771 - 2 * distinct - longest) / 2);
    if (k == 0) continue;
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

// A parse step: a literal (length 0) or a match.
struct Token {
  std::uint16_t length;
  std::uint16_t value;  // the byte, or the distance
};

struct Match {
  unsigned length;
  unsigned distance;
};

// Hash chains over the input behind 8,192 spaces, which stand in for the window's start.
class MatchFinder {
 public:
  MatchFinder(std::span<const std::uint8_t> data, unsigned depth)
      : depth_(depth),
        buf_(window_size, ' '),
        head_(1u << hash_bits, -1),
        prev_(1u << ring_bits, -1) {
    buf_.insert(buf_.end(), data.begin(), data.end());
  }

  // Matches at member position i of increasing length (each the nearest of its length), up to
  // max_length long and reaching at most max_dist back. Returns how many.
  unsigned find(std::size_t i, unsigned max_length, unsigned max_dist, Match* out) {
    const std::size_t pos = i + window_size;
    insert_upto(pos);
    if (max_length < min_match) return 0;
    const std::uint8_t* cur = buf_.data() + pos;
    unsigned found = 0;
    unsigned best = min_match - 1;
    int cand = head_[hash(cur)];
    for (unsigned depth = depth_; cand >= 0 && depth != 0; --depth) {
      std::size_t dist = pos - static_cast<std::size_t>(cand);
      if (dist > max_dist) break;
      const std::uint8_t* ref = buf_.data() + cand;
      if (ref[best] == cur[best] && ref[0] == cur[0]) {
        unsigned len = 0;
        while (len < max_length && ref[len] == cur[len]) ++len;
        if (len > best) {
          best = len;
          out[found++] = {len, static_cast<unsigned>(dist)};
          if (len == max_length) break;
        }
      }
      cand = prev_[static_cast<std::size_t>(cand) & ((1u << ring_bits) - 1)];
    }
    return found;
  }

 private:
  static unsigned hash(const std::uint8_t* p) {
    std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    return (v * 2654435761u) >> (32 - hash_bits);
  }
  void insert_upto(std::size_t pos) {
    std::size_t limit = std::min(pos, buf_.size() >= 3 ? buf_.size() - 2 : 0);
    for (; inserted_ < limit; ++inserted_) {
      unsigned h = hash(buf_.data() + inserted_);
      prev_[inserted_ & ((1u << ring_bits) - 1)] = head_[h];
      head_[h] = static_cast<int>(inserted_);
    }
  }

  unsigned depth_;
  std::vector<std::uint8_t> buf_;
  std::vector<int> head_;
  std::vector<int> prev_;
  std::size_t inserted_ = 0;
};

// Bits each symbol and each distance cost under the current model.
struct Costs {
  std::array<std::uint32_t, symbol_limit> symbol{};
  std::uint32_t distance(unsigned dist, unsigned nb) const {
    unsigned h = (dist - 1) >> nb;
    return distance_tables.length[h] + nb;
  }
};

// The matches of every position a pass searched, for later passes that search the same
// positions with the same lengths: those only price them again. Kept while within a budget.
struct MatchCache {
  enum class Mode { off, record, replay };
  Mode mode = Mode::off;
  std::vector<std::uint8_t> found;     // per searched position
  std::vector<std::uint32_t> matches;  // length in the low byte, distance above
  std::size_t next_found = 0;
  std::size_t next_match = 0;
  static constexpr std::size_t budget = std::size_t{16} << 20;  // matches
};

std::vector<Token> parse(std::span<const std::uint8_t> data, const LengthSet& lengths,
                         const Costs& costs, unsigned depth, MatchCache& cache) {
  const unsigned cap = std::max(lengths.longest, min_match);
  std::vector<Token> tokens;
  std::optional<MatchFinder> finder;
  if (cache.mode != MatchCache::Mode::replay) finder.emplace(data, depth);
  cache.next_found = 0;
  cache.next_match = 0;
  const std::size_t n = data.size();
  constexpr std::uint32_t infinite = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> cost(std::min(chunk, n) + 1);
  std::vector<Token> from(std::min(chunk, n) + 1);
  std::vector<Match> matches(cap + 1);
  std::vector<Token> reversed;
  for (std::size_t start = 0; start < n; start += chunk) {
    const std::size_t m = std::min(chunk, n - start);
    std::fill(cost.begin(), cost.begin() + static_cast<std::ptrdiff_t>(m + 1), infinite);
    cost[0] = 0;
    for (std::size_t i = 0; i < m;) {
      const std::size_t at = start + i;
      const std::uint32_t here = cost[i];
      std::uint32_t lit = here + costs.symbol[data[at]];
      if (lit < cost[i + 1]) {
        cost[i + 1] = lit;
        from[i + 1] = {0, data[at]};
      }
      unsigned max_len = static_cast<unsigned>(std::min<std::size_t>(cap, m - i));
      unsigned nb =
          low_bit_count(static_cast<std::uint32_t>(std::min<std::size_t>(at + 60, 65535)));
      unsigned found;
      if (cache.mode == MatchCache::Mode::replay) {
        found = cache.found[cache.next_found++];
        for (unsigned k = 0; k < found; ++k) {
          std::uint32_t packed = cache.matches[cache.next_match++];
          matches[k] = {packed & 0xFF, packed >> 8};
        }
      } else {
        found = finder->find(at, max_len, 64u << nb, matches.data());
        if (cache.mode == MatchCache::Mode::record) {
          cache.found.push_back(static_cast<std::uint8_t>(found));
          for (unsigned k = 0; k < found; ++k)
            cache.matches.push_back(matches[k].length | matches[k].distance << 8);
          if (cache.matches.size() > MatchCache::budget) {
            cache = MatchCache{};  // too large to keep: later passes search again
          }
        }
      }
      unsigned len = min_match;
      for (unsigned k = 0; k < found; ++k) {
        std::uint32_t dcost = here + costs.distance(matches[k].distance, nb);
        for (; len <= matches[k].length; ++len) {
          if (!lengths.allowed[len]) continue;
          std::uint32_t c = dcost + costs.symbol[254 + len];
          if (c < cost[i + len]) {
            cost[i + len] = c;
            from[i + len] = {static_cast<std::uint16_t>(len),
                             static_cast<std::uint16_t>(matches[k].distance)};
          }
        }
      }
      // A long match is taken as it is: the positions it covers are not searched. It goes to
      // the end of the longest usable length, which the loop above has reached.
      unsigned skip = 1;
      if (found != 0 && matches[found - 1].length >= nice_length) {
        for (unsigned l = matches[found - 1].length; l >= min_match; --l) {
          if (lengths.allowed[l]) {
            skip = l;
            break;
          }
        }
      }
      i += skip;
    }
    reversed.clear();
    for (std::size_t j = m; j != 0;) {
      Token t = from[j];
      reversed.push_back(t);
      j -= t.length == 0 ? 1 : t.length;
    }
    tokens.insert(tokens.end(), reversed.rbegin(), reversed.rend());
  }
  return tokens;
}

std::vector<std::uint64_t> count_symbols(const std::vector<Token>& tokens) {
  std::vector<std::uint64_t> counts(symbol_limit, 0);
  for (const Token& t : tokens) ++counts[t.length == 0 ? t.value : 254u + t.length];
  ++counts[end_symbol];
  return counts;
}

}  // namespace

Bytes encode_method11(std::span<const std::uint8_t> data) {
  std::array<std::uint64_t, 256> bytes{};
  for (std::uint8_t b : data) ++bytes[b];
  unsigned distinct = 0;
  for (std::uint64_t c : bytes) distinct += c != 0;

  // First estimate: literals by their frequency, matches by a rough cost growing with length.
  Costs costs;
  for (unsigned s = 0; s < 256; ++s) {
    double p = bytes[s] == 0 ? 0.5 / (data.size() + 1) : double(bytes[s]) / data.size();
    costs.symbol[s] = static_cast<std::uint32_t>(std::min(16.0, std::max(1.0, -std::log2(p))));
  }
  for (unsigned s = first_length_symbol; s < symbol_limit; ++s)
    costs.symbol[s] = 6 + std::bit_width(s - first_length_symbol);

  // Each pass prices symbols with the code lengths of the tree the previous one would store,
  // plus each leaf's share of its two tree entries, so that rarely used symbols drop out.
  // The second pass keeps its matches for the passes after it.
  LengthSet lengths = all_lengths();
  std::vector<Token> tokens;
  std::vector<std::uint64_t> counts;
  MatchCache cache;
  const bool small = data.size() < small_input;
  const unsigned pass_count = small ? small_input_passes : passes;
  const unsigned depth = small ? small_input_depth : chain_depth;
  for (unsigned pass = 0;; ++pass) {
    if (pass == 1 && pass_count > 2) cache.mode = MatchCache::Mode::record;
    if (pass == 2 && cache.mode == MatchCache::Mode::record) cache.mode = MatchCache::Mode::replay;
    tokens = parse(data, lengths, costs, pass == 0 ? first_depth : depth, cache);
    counts = count_symbols(tokens);
    if (pass == 0) lengths = choose_lengths(counts, distinct);
    if (pass + 1 == pass_count || data.empty()) break;
    auto code = code_lengths(counts);
    for (unsigned s = 0; s < symbol_limit; ++s) {
      costs.symbol[s] =
          code[s] != 0 ? code[s] + static_cast<std::uint32_t>((2 * 10 + counts[s] / 2) / counts[s])
                       : max_code_length + 1 + 2 * 10;
    }
  }

  // The tree needs two leaves: an empty member gets an unused literal beside the end code.
  if (tokens.empty()) counts[0] = 1;
  const Tree tree = build_tree(code_lengths(counts));
  const auto n = static_cast<unsigned>(tree.entries.size());

  Bytes out{static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(tree.width)};
  out.reserve(data.size() / 2 + 1024);
  BitWriter bits(out);
  for (std::uint16_t e : tree.entries) bits.put(e, tree.width);
  std::size_t written = 0;
  for (const Token& t : tokens) {
    if (t.length == 0) {
      bits.put(tree.code[t.value], tree.length[t.value]);
      ++written;
      continue;
    }
    const unsigned s = 254u + t.length;
    bits.put(tree.code[s], tree.length[s]);
    const unsigned nb =
        low_bit_count(static_cast<std::uint32_t>(std::min<std::size_t>(written + 60, 65535)));
    const unsigned d = t.value - 1u;
    const DistanceCode h = distance_code(d >> nb);
    bits.put(h.bits, h.length);
    bits.put(d & ((1u << nb) - 1), nb);
    written += t.length;
  }
  bits.put(tree.code[end_symbol], tree.length[end_symbol]);
  bits.finish();
  return out;
}

}  // namespace zum::encoders
