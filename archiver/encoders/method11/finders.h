// Method 11's match finders, over a piece's view of the member: binary trees for the optimal
// parses, hash chains for the greedy ones. Kept in a header, so that the parses inline them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "archiver/encoders/method11/common.h"

namespace zum::encoders::m11 {

struct Match {
  unsigned length;
  unsigned distance;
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

// Bytes that a and b have in common from `from` on, at most limit.
inline unsigned extend(const std::uint8_t* a, const std::uint8_t* b, unsigned from,
                       unsigned limit) {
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

inline unsigned hash3(const std::uint8_t* p, unsigned bits) {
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

}  // namespace zum::encoders::m11
