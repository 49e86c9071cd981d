// Method-11 encoder output decoded by the method-11 decoder under several divisions of input and
// room, and the shape of the tree the encoder stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "archiver/encoders/encoders.h"
#include "extractor/decoders/method11/decode.h"
#include "support/sample_data.h"

namespace zum::method11 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::decode;
using zum::testing::byte_plan;
using zum::testing::random_bytes;
using zum::testing::random_plan;
using zum::testing::whole_plan;

Bytes words(std::size_t n, std::uint32_t seed) {
  static const char* const vocabulary[] = {
      "the ",  "archive ", "member ", "header ", "of ",       "and ", "to ",     "expand ", "code ",
      "tree ", "window ",  "bits ",   "match ",  "distance ", "\r\n", "length ", "room "};
  return zum::testing::words(n, seed, vocabulary);
}

// Distinct byte values with counts growing like the Fibonacci numbers, in random order: an
// unlimited code would be far deeper than 15 bits.
Bytes skewed(std::uint32_t seed) {
  Bytes out;
  std::uint64_t a = 1, b = 1;
  for (unsigned v = 0; v < 26; ++v) {
    out.insert(out.end(), a, static_cast<std::uint8_t>(v * 9));
    std::uint64_t c = a + b;
    a = b;
    b = c;
  }
  std::shuffle(out.begin(), out.end(), std::mt19937(seed));
  return out;
}

// Every byte value, then long runs of a few of them: the alphabet is full and long matches pay.
Bytes full_alphabet_runs() {
  Bytes out;
  for (unsigned v = 0; v < 256; ++v) out.push_back(static_cast<std::uint8_t>(v));
  std::mt19937 rng(5);
  while (out.size() < 60000)
    out.insert(out.end(), 50 + rng() % 900, static_cast<std::uint8_t>(rng() % 4));
  return out;
}

void expect_stream_expands(const Bytes& stream, const Bytes& data,
                           const zum::testing::SplitPlan& plan) {
  const auto result = decode(stream, plan, data.size() + 8192);
  ASSERT_EQ(result.fault, "");
  ASSERT_TRUE(result.finished);
  ASSERT_EQ(result.output.size(), data.size());
  EXPECT_TRUE(result.output == data);
}

void expect_round_trip(const Bytes& data, const zum::testing::SplitPlan& plan) {
  expect_stream_expands(encoders::encode_method11(data), data, plan);
}

// The stored tree's entries as stored (a stream long enough to hold them).
std::vector<unsigned> tree_entries(const Bytes& stream) {
  const unsigned n = stream[0] | stream[1] << 8;
  const unsigned width = stream[2];
  std::vector<unsigned> entries(n);
  std::size_t bit = 24;
  for (unsigned& e : entries) {
    e = 0;
    for (unsigned i = 0; i < width; ++i, ++bit) e |= ((stream[bit / 8] >> (bit % 8)) & 1u) << i;
  }
  return entries;
}

// The leaves' symbols of the stored tree, in entry order.
std::vector<unsigned> leaf_symbols(const Bytes& stream) {
  const auto n = static_cast<unsigned>(stream[0] | stream[1] << 8);
  std::vector<unsigned> symbols;
  for (unsigned e : tree_entries(stream))
    if (e >= n) symbols.push_back(e - n);
  return symbols;
}

// The stored tree as the encoder promises it: an even entry count, entries as wide as the largest
// of them needs (at least 9 bits), the root pair on top, every pair at an even entry and used by
// exactly one inner node, codes of at most 15 bits, and N / 2 + 1 leaves.
void expect_tree_shape(const Bytes& stream) {
  ASSERT_GE(stream.size(), 3u);
  const unsigned n = stream[0] | stream[1] << 8;
  const unsigned width = stream[2];
  ASSERT_EQ(n % 2, 0u);
  ASSERT_GE(n, 2u);
  ASSERT_GE(width, 9u);
  ASSERT_LE(width, 11u);
  ASSERT_GE(stream.size(), 3 + (n * width + 7) / 8);
  const std::vector<unsigned> entries = tree_entries(stream);
  std::vector<int> pair_uses(n / 2, 0);
  pair_uses[(n - 2) / 2] = 1;  // the root
  unsigned leaves = 0;
  unsigned top = 0;
  for (unsigned e : entries) {
    top = std::max(top, e);
    if (e >= n) {
      ++leaves;
      EXPECT_LE(e - n, 509u);
    } else {
      ASSERT_EQ(e % 2, 0u);
      ++pair_uses[e / 2];
    }
  }
  EXPECT_EQ(leaves, n / 2 + 1);
  EXPECT_EQ(width, std::max(9u, static_cast<unsigned>(std::bit_width(top))));
  for (int uses : pair_uses) EXPECT_EQ(uses, 1);
  // Depths, walking down from the root.
  std::vector<std::pair<unsigned, unsigned>> stack{{n - 2, 0}};
  unsigned deepest = 0;
  while (!stack.empty()) {
    auto [pair, depth] = stack.back();
    stack.pop_back();
    ASSERT_LE(depth, n);  // no loops
    for (unsigned b = 0; b < 2; ++b) {
      unsigned e = entries[pair + b];
      if (e >= n) {
        deepest = std::max(deepest, depth + 1);
      } else {
        stack.push_back({e, depth + 1});
      }
    }
  }
  EXPECT_LE(deepest, 15u);
}

TEST(Method11RoundTrip, SmallInputsInEveryDivision) {
  Bytes all_values(256);
  for (unsigned i = 0; i < 256; ++i) all_values[i] = static_cast<std::uint8_t>(i);
  const std::vector<Bytes> inputs = {{},
                                     {0x41},
                                     {0x20, 0x20, 0x20, 0x20},
                                     Bytes(5000, 'x'),
                                     all_values,
                                     random_bytes(3000, 1),
                                     words(6000, 2)};
  for (const Bytes& data : inputs) {
    SCOPED_TRACE(data.size());
    expect_round_trip(data, whole_plan(data.size() + 8));
    expect_round_trip(data, byte_plan(256));
    expect_round_trip(data, random_plan(7, 5, 256, 300));
    expect_tree_shape(encoders::encode_method11(data));
  }
}

TEST(Method11RoundTrip, LargerInputsInRandomDivisions) {
  Bytes mixed = words(50000, 3);
  Bytes noise = random_bytes(20000, 4);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  Bytes more = words(50000, 5);
  mixed.insert(mixed.end(), more.begin(), more.end());
  const std::vector<Bytes> inputs = {words(120000, 6), mixed, skewed(7), full_alphabet_runs()};
  for (const Bytes& data : inputs) {
    SCOPED_TRACE(data.size());
    expect_round_trip(data, whole_plan(65024));  // the pipeline's largest blocks
    expect_round_trip(data, random_plan(8, 1500, 256, 4096));
    expect_round_trip(data, random_plan(9, 40000, 4096, 65535));
    expect_tree_shape(encoders::encode_method11(data));
  }
}

// Every level, from the greedy ones to the slowest, on inputs that reach the tree's limits.
TEST(Method11RoundTrip, EveryLevel) {
  Bytes all_values(256);
  for (unsigned i = 0; i < 256; ++i) all_values[i] = static_cast<std::uint8_t>(i);
  Bytes mixed = words(20000, 11);
  zum::testing::append(mixed, random_bytes(5000, 12));
  zum::testing::append(mixed, Bytes(3000, 0));
  zum::testing::append(mixed, words(20000, 13));
  const std::vector<Bytes> inputs = {{},    {0x41},     all_values,
                                     mixed, skewed(14), full_alphabet_runs()};
  for (unsigned level = 1; level <= 9; ++level) {
    SCOPED_TRACE(level);
    for (const Bytes& data : inputs) {
      SCOPED_TRACE(data.size());
      const Bytes stream = encoders::encode_method11(data, {level, 1});
      expect_stream_expands(stream, data, random_plan(level, 3000, 256, 4096));
      expect_tree_shape(stream);
    }
  }
}

// With every byte value a literal leaf, the tree still has room for lengths up to 255: runs of
// hundreds of bytes are sent in matches of more than 200.
TEST(Method11RoundTrip, FullAlphabetKeepsLongLengths) {
  const Bytes data = full_alphabet_runs();
  for (unsigned level : {3u, encoders::method11_default_level}) {
    SCOPED_TRACE(level);
    const Bytes stream = encoders::encode_method11(data, {level, 1});
    expect_stream_expands(stream, data, random_plan(level + 40, 3000, 256, 4096));
    const std::vector<unsigned> symbols = leaf_symbols(stream);
    EXPECT_EQ(std::count_if(symbols.begin(), symbols.end(), [](unsigned s) { return s < 256; }),
              256);
    EXPECT_GT(*std::max_element(symbols.begin(), symbols.end()), 254u + 200u);
  }
}

// The slowest level is no larger than the default, and the default no larger than the fastest.
TEST(Method11RoundTrip, LevelsTradeTimeForSize) {
  Bytes data = words(200000, 15);
  zum::testing::append(data, full_alphabet_runs());
  const std::size_t fastest = encoders::encode_method11(data, {1, 1}).size();
  const std::size_t usual =
      encoders::encode_method11(data, {encoders::method11_default_level, 1}).size();
  const std::size_t smallest = encoders::encode_method11(data, {9, 1}).size();
  EXPECT_LT(usual, fastest);
  EXPECT_LE(smallest, usual);
}

// A member of many pieces: the same bytes for every thread count, and matches that reach back
// across the pieces' borders into the window before each piece.
TEST(Method11RoundTrip, SameStreamForEveryThreadCount) {
  Bytes data;
  for (std::uint32_t seed = 20; data.size() < 1100000; ++seed) {
    zum::testing::append(data, words(90000 + seed * 1000, seed));
    zum::testing::append(data, random_bytes(7000, seed));
    zum::testing::append(data, Bytes(700, static_cast<std::uint8_t>(seed)));
  }
  for (unsigned level : {1u, encoders::method11_default_level}) {
    SCOPED_TRACE(level);
    const Bytes one = encoders::encode_method11(data, {level, 1});
    expect_stream_expands(one, data, random_plan(level + 30, 40000, 4096, 65535));
    for (unsigned threads : {3u, 0u}) {
      SCOPED_TRACE(threads);
      EXPECT_TRUE(encoders::encode_method11(data, {level, threads}) == one);
    }
  }
}

// Random letters from four: short matches everywhere, a parse of about half a byte a byte.
// Keeping none of the pieces' parses, or only some, parses them again and gives the same stream.
TEST(Method11RoundTrip, ParsesLetGoAreMadeAgain) {
  std::mt19937 rng(41);
  Bytes data(1200000);
  for (std::uint8_t& b : data) b = static_cast<std::uint8_t>('a' + rng() % 4);
  for (unsigned level : {2u, encoders::method11_default_level}) {
    SCOPED_TRACE(level);
    const Bytes all = encoders::encode_method11(data, {level, 4, SIZE_MAX - 1});
    expect_stream_expands(all, data, random_plan(level + 50, 40000, 4096, 65535));
    for (std::size_t room : {std::size_t{0}, std::size_t{300000}}) {
      SCOPED_TRACE(room);
      EXPECT_TRUE(encoders::encode_method11(data, {level, 4, room}) == all);
    }
    EXPECT_TRUE(encoders::encode_method11(data, {level, 1, 0}) == all);
  }
}

}  // namespace
}  // namespace zum::method11
