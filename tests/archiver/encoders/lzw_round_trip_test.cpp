// Our encoders' output, expanded by our decoders under every division of input and room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "archiver/encoders/encoders.h"
#include "extractor/decoders/lzw/code_stream.h"
#include "extractor/decoders/lzw/decode.h"

namespace zum::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Sample {
  std::string name;
  Bytes data;
};

// Data of the kinds that exercise different paths: literals only, long dictionary strings,
// runs for the run-length layer, many 0x90 bytes, and enough of it for clear codes.
std::vector<Sample> samples() {
  std::mt19937 rng(1234);
  auto bytes = [&](std::size_t n, auto gen) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(gen());
    return b;
  };
  std::vector<Sample> s;
  s.push_back({"random", bytes(200000, [&] { return rng(); })});
  s.push_back({"zeros", Bytes(2500000, 0)});  // strings longer than 2,047 bytes
  s.push_back({"escape bytes", bytes(60000, [&] { return rng() % 3 == 0 ? 0x90 : rng() % 4; })});
  {
    const char* words[] = {"chunk ", "code ", "width ", "the ", "dictionary ", "\r\n", "0x90 "};
    Bytes text;
    while (text.size() < 1500000) {
      const std::string w = words[rng() % 7];
      text.insert(text.end(), w.begin(), w.end());
      if (rng() % 50 == 0) text.insert(text.end(), rng() % 300, static_cast<std::uint8_t>('='));
    }
    s.push_back({"text with runs", text});
  }
  {  // Text first, then noise: the dictionary of the text stops paying and is cleared.
    Bytes mixed = s.back().data;
    mixed.resize(400000);
    const Bytes noise = bytes(400000, [&] { return rng() % 64 + 32; });
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    s.push_back({"text then noise", mixed});
  }
  {  // Runs of 0x90 longer than a count can say, between runs of other bytes.
    Bytes runs(3000, 0x90);
    runs.insert(runs.end(), 700, 'a');
    runs.insert(runs.end(), 256, 0x90);
    runs.push_back('b');
    runs.insert(runs.end(), 255, 0x90);
    s.push_back({"long runs of 0x90", runs});
  }
  s.push_back({"single byte", {0x90}});
  s.push_back({"empty", {}});
  return s;
}

struct Encoding {
  std::string name;
  Method method;
  Bytes (*encode)(std::span<const std::uint8_t>, unsigned);
  unsigned width;
};

Bytes m3(std::span<const std::uint8_t> d, unsigned) {
  return encoders::encode_method3(d);
}
Bytes m8(std::span<const std::uint8_t> d, unsigned w) {
  return encoders::encode_method8(d, w);
}
Bytes m9(std::span<const std::uint8_t> d, unsigned) {
  return encoders::encode_method9(d);
}

TEST(RoundTrip, EveryMethodAndDivision) {
  const std::vector<Encoding> encodings = {
      {"method 3", {3}, m3, 0},
      {"method 8, width 9", {8, 9}, m8, 9},
      {"method 8, width 10", {8, 10}, m8, 10},
      {"method 8, width 11", {8, 11}, m8, 11},
      {"method 8, width 12", {8, 12}, m8, 12},
      {"method 8, width 13", {8, 13}, m8, 13},
      {"method 9", {9}, m9, 13},
  };
  std::uint32_t seed = 1;
  for (const Sample& sample : samples()) {
    for (const Encoding& e : encodings) {
      SCOPED_TRACE(sample.name + ", " + e.name);
      Bytes packed = e.encode(sample.data, e.width);
      if (e.method.number == 8) {
        ASSERT_FALSE(packed.empty());
        EXPECT_EQ(packed[0], e.width);  // the width byte leads
        packed.erase(packed.begin());
      }
      // The smallest steps only where they stay quick.
      const bool small_steps = sample.data.size() <= 200000;
      for (const NamedPlan& p : division_plans(packed.size(), ++seed, small_steps)) {
        SCOPED_TRACE(p.name);
        const SplitResult r = decode(e.method, packed, p.plan, sample.data.size());
        ASSERT_EQ(r.fault, "");
        ASSERT_TRUE(r.finished);
        ASSERT_TRUE(r.output == sample.data);
      }
    }
  }
}

TEST(RoundTrip, ClearCodesWhenTheDictionaryStopsPaying) {
  const std::vector<Sample> all = samples();
  // Too short to fill the dictionary: no clear code.
  const Bytes text(all[3].data.begin(), all[3].data.begin() + 10000);
  const Sample& mixed = all[4];  // the same kind of text, then noise
  EXPECT_EQ(count_clear_codes(encoders::encode_method9(text), 13), 0u);
  EXPECT_GE(count_clear_codes(encoders::encode_method9(mixed.data), 13), 1u);
}

// Inputs of several stretches are packed stretch by stretch, each after a clear code: the same
// stream for every thread count, and one that expands to the input.
TEST(RoundTrip, SameStreamForEveryThreadCount) {
  std::mt19937 rng(99);
  const char* words[] = {"stretch ", "clear ", "code ", "of ", "the ", "\r\n", "0x90 ", "=="};
  Bytes data;
  while (data.size() < 9500000) {
    const std::string w = words[rng() % 8];
    data.insert(data.end(), w.begin(), w.end());
    if (rng() % 5000 == 0)  // noise now and then, so that clear codes come inside stretches too
      for (int i = 0; i < 30000; ++i) data.push_back(static_cast<std::uint8_t>(rng()));
  }
  struct Case {
    Method method;
    Bytes (*encode)(std::span<const std::uint8_t>, unsigned threads);
  };
  const Case cases[] = {
      {{8, 12},
       [](std::span<const std::uint8_t> d, unsigned t) {
         return encoders::encode_method8(d, 12, t);
       }},
      {{9},
       [](std::span<const std::uint8_t> d, unsigned t) { return encoders::encode_method9(d, t); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method.number);
    Bytes one = c.encode(data, 1);
    for (unsigned threads : {2u, 3u, 0u}) EXPECT_TRUE(c.encode(data, threads) == one) << threads;
    if (c.method.number == 8) one.erase(one.begin());
    EXPECT_GE(count_clear_codes(one, c.method.number == 8 ? 12 : 13), 2u);
    const SplitResult r = decode(c.method, one, random_plan(7, 65024, 501, 4096), data.size());
    ASSERT_EQ(r.fault, "");
    ASSERT_TRUE(r.finished);
    ASSERT_TRUE(r.output == data);
  }
}

// Method 8 cuts its run-length layer into stretches as it makes it: with width 13 its stream is
// method 9's of the whole layer, also where the coding of a run crosses a cut (a run of one byte,
// a run of 0x90 bytes, and an escape pair split in two).
TEST(RoundTrip, MethodEightIsMethodNineOfTheWholeRunLengthLayer) {
  constexpr std::size_t stretch = std::size_t{1} << 22;
  std::mt19937 rng(5);
  auto plain = [&](Bytes& d, std::size_t n) {  // no runs, no 0x90: the layer is the bytes
    while (n-- > 0) {
      std::uint8_t b;
      do b = static_cast<std::uint8_t>(rng() % 0x90);
      while (!d.empty() && b == d.back());
      d.push_back(b);
    }
  };
  Bytes data;
  plain(data, stretch - 2);
  data.insert(data.end(), 5000, 'A');  // its coding crosses the first cut
  plain(data, stretch - 5000);
  data.insert(data.end(), 70001, 0x90);  // each 0x90 two bytes: a pair crosses the second cut
  plain(data, 1000);
  const Bytes layer = encoders::encode_method3(data);
  ASSERT_GT(layer.size(), 2 * stretch);  // three stretches
  const Bytes expected = encoders::encode_method9(layer, 1);
  for (unsigned threads : {1u, 2u, 5u}) {
    SCOPED_TRACE(threads);
    Bytes packed = encoders::encode_method8(data, 13, threads);
    ASSERT_FALSE(packed.empty());
    EXPECT_EQ(packed[0], 13);
    packed.erase(packed.begin());
    EXPECT_TRUE(packed == expected);
  }
  const SplitResult r = decode({8, 13}, expected, random_plan(3, 65024, 777, 8192), data.size());
  ASSERT_EQ(r.fault, "");
  ASSERT_TRUE(r.finished);
  ASSERT_TRUE(r.output == data);
}

// The encoders that read their input once give the same stream whatever pieces the source hands
// them: the whole input at once, a byte at a time, or pieces of random sizes.
TEST(RoundTrip, TheSameStreamForAnyPiecesOfTheInput) {
  struct Case {
    const char* name;
    void (*encode)(const encoders::Source&, const encoders::Sink&);
  };
  const Case cases[] = {
      {"method 3", [](const encoders::Source& in,
                      const encoders::Sink& out) { encoders::encode_method3_from(in, out); }},
      {"method 8",
       [](const encoders::Source& in, const encoders::Sink& out) {
         encoders::encode_method8_from(in, out, 11, 2);
       }},
      {"method 9", [](const encoders::Source& in,
                      const encoders::Sink& out) { encoders::encode_method9_from(in, out, 2); }},
      {"method 10", [](const encoders::Source& in,
                       const encoders::Sink& out) { encoders::encode_method10_from(in, out); }},
  };
  std::mt19937 rng(77);
  for (const Sample& sample : samples()) {
    // Pieces of at most `most` bytes, the sizes drawn at random when `random` is set.
    auto pieces = [&](std::size_t most, bool random) -> encoders::Source {
      return [&, most, random, at = std::size_t{0}](std::span<std::uint8_t> room) mutable {
        std::size_t n = std::min({room.size(), most, sample.data.size() - at});
        if (random && n > 1) n = 1 + rng() % n;
        std::copy_n(sample.data.begin() + static_cast<std::ptrdiff_t>(at), n, room.begin());
        at += n;
        return n;
      };
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(sample.name + ", " + c.name);
      auto stream = [&](const encoders::Source& in) {
        return encoders::gathered([&](const encoders::Sink& out) { c.encode(in, out); });
      };
      const Bytes whole = stream(encoders::source_of(sample.data));
      EXPECT_TRUE(stream(pieces(1, false)) == whole);
      EXPECT_TRUE(stream(pieces(300000, true)) == whole);
      EXPECT_TRUE(stream(pieces(9, true)) == whole);
    }
  }
}

TEST(RoundTrip, WidthOutsideNineToThirteenIsRefused) {
  const Bytes data = {1, 2, 3};
  EXPECT_THROW(encoders::encode_method8(data, 8), std::invalid_argument);
  EXPECT_THROW(encoders::encode_method8(data, 14), std::invalid_argument);
}

}  // namespace
}  // namespace zum::testing
