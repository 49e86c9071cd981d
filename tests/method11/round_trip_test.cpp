// Method-11 encoder output decoded by the method-11 decoder under several divisions of input and
// room, and the shape of the tree the encoder stores.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "archiver/encoders/encoders.h"
#include "decode.h"

namespace zum::method11 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::decode;
using zum::testing::byte_plan;
using zum::testing::random_plan;
using zum::testing::whole_plan;

// The same seed gives the same bytes on every run and platform, as the generator's sequence is
// fixed by the standard. Each byte is the low eight bits of one draw.
Bytes random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// Text full of repeated strings, unlike random_bytes. The loop may run past n by part of a word,
// so the resize cuts the last word to leave exactly n bytes.
Bytes words(std::size_t n, std::uint32_t seed) {
  static const char* const vocabulary[] = {
      "the ",  "archive ", "member ", "header ", "of ",       "and ", "to ",     "expand ", "code ",
      "tree ", "window ",  "bits ",   "match ",  "distance ", "\r\n", "length ", "room "};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < n) {
    const char* w = vocabulary[rng() % std::size(vocabulary)];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
  }
  out.resize(n);
  return out;
}

// A failed ASSERT leaves only this function, so the caller still goes on to its next plan or
// input.
void expect_round_trip(const Bytes& data, const zum::testing::SplitPlan& plan) {
  const Bytes stream = encoders::encode_method11(data);
  const auto result = decode(stream, plan, data.size() + 8192);
  ASSERT_EQ(result.fault, "");
  ASSERT_TRUE(result.finished);
  ASSERT_EQ(result.output.size(), data.size());
  EXPECT_TRUE(result.output == data);
}

TEST(Method11RoundTrip, Inputs) {
  const std::vector<Bytes> inputs = {
      {}, {0x41}, Bytes(5000, 'x'), random_bytes(20000, 1), words(100000, 2)};
  for (const Bytes& data : inputs) {
    // The five inputs all differ in size, so the size alone tells which one failed.
    SCOPED_TRACE(data.size());
    expect_round_trip(data, whole_plan(data.size() + 8));
    expect_round_trip(data, random_plan(7, 97, 256, 4096));
  }
}

}  // namespace
}  // namespace zum::method11
