#include "archiver/encoders/method11/huffman.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <queue>
#include <utility>

namespace zum::encoders::m11 {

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

}  // namespace zum::encoders::m11
