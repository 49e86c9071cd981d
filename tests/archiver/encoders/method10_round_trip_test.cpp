// Method-10 encoder output decoded by the method-10 decoder, under several divisions of input and
// room, while watching the decoder's stored state: the widths, the two layouts and recycling.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "archiver/encoders/encoders.h"
#include "extractor/decoders/method10/decode.h"
#include "support/sample_data.h"

namespace zum::method10 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::decode;
using zum::testing::append;
using zum::testing::byte_plan;
using zum::testing::random_bytes;
using zum::testing::random_plan;
using zum::testing::whole_plan;

// Text-like data: words from a small vocabulary, so most codes become references.
Bytes words(std::size_t n, std::uint32_t seed) {
  static const char* const vocabulary[] = {
      "the ",    "archive ", "member ", "header ", "of ",    "and ",    "to ",  "expand ",
      "code ",   "entry ",   "width ",  "bits ",   "table ", "string ", "age ", "scan ",
      "\r\n",    "stack ",   "flag ",   "layout ", "run ",   "byte ",   "in ",  "a ",
      "output ", "input ",   "block ",  "room ",   "call ",  "state ",  "DOS ", "file "};
  return zum::testing::words(n, seed, vocabulary);
}

void expect_round_trip(const Bytes& data, const zum::testing::SplitPlan& plan) {
  const Bytes stream = encoders::encode_method10(data);
  const auto result = decode(stream, plan, data.size() + 8192);
  ASSERT_EQ(result.fault, "");
  ASSERT_TRUE(result.finished);
  ASSERT_EQ(result.output.size(), data.size());
  EXPECT_TRUE(result.output == data);
}

TEST(Method10RoundTrip, SmallInputs) {
  Bytes all_values(256);
  for (unsigned i = 0; i < 256; ++i) all_values[i] = static_cast<std::uint8_t>(i);
  Bytes escapes_and_runs = {0x90, 0x41, 0x90, 0x90, 0x90, 0x41, 0x41, 0x41, 0x41, 0x41, 0x90};
  Bytes runs;
  for (std::size_t len : {1, 2, 3, 4, 5, 254, 255, 256, 257, 1000})
    runs.insert(runs.end(), len, 'r');
  runs.insert(runs.end(), 600, 0x90);
  runs.insert(runs.end(), 600, 0x00);
  const std::vector<Bytes> inputs = {{},
                                     {0x41},
                                     {0x90},
                                     {0x00},
                                     {0xFF},
                                     Bytes(2, 0x90),
                                     Bytes(5000, 'x'),
                                     all_values,
                                     escapes_and_runs,
                                     runs,
                                     words(3000, 5),
                                     random_bytes(3000, 6)};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i));
    expect_round_trip(inputs[i], whole_plan(65536));
    expect_round_trip(inputs[i], byte_plan(1));
    expect_round_trip(inputs[i], random_plan(static_cast<std::uint32_t>(i), 7, 1, 17));
  }
}

// Random bytes keep the flagged layout: the width is then the bits of the newest entry number
// (at least 1), and passes every value from 1 to 13.
TEST(Method10RoundTrip, FlaggedWidthsOneToThirteen) {
  const Bytes data = random_bytes(24000, 11);
  const Bytes stream = encoders::encode_method10(data);
  std::set<unsigned> widths;
  bool always_flagged = true;
  bool width_rule = true;
  const auto result = decode(stream, random_plan(12, 9, 1, 1), data.size(), [&](const WorkArea& w) {
    const Scalars& s = w.scalars;
    always_flagged = always_flagged && s.flagged_mode == 1;
    const unsigned expected = std::max(1, static_cast<int>(std::bit_width(s.last_entry)));
    width_rule = width_rule && s.code_width == expected;
    widths.insert(s.code_width);
  });
  ASSERT_EQ(result.fault, "");
  ASSERT_TRUE(result.finished);
  EXPECT_TRUE(result.output == data);
  EXPECT_TRUE(always_flagged);
  EXPECT_TRUE(width_rule);
  EXPECT_EQ(widths, (std::set<unsigned>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
}

// Text goes flagless, random bytes bring the flagged layout back, and a few hundred KB fill the
// dictionary and keep recycling it.
TEST(Method10RoundTrip, BothLayoutsAndRecycling) {
  Bytes data = words(250000, 21);
  append(data, random_bytes(40000, 22));
  append(data, words(100000, 23));
  const Bytes stream = encoders::encode_method10(data);

  bool flagless_seen = false;
  bool flagged_after_flagless = false;
  bool full = false;
  std::set<std::uint16_t> cursors;
  const auto watch = [&](const WorkArea& w) {
    const Scalars& s = w.scalars;
    if (s.flagged_mode == 0) flagless_seen = true;
    if (s.flagged_mode == 1 && flagless_seen) flagged_after_flagless = true;
    if (s.last_entry == max_entry) full = true;
    cursors.insert(s.recycle_cursor);
    EXPECT_LE(s.code_width, max_width);
  };
  const auto result = decode(stream, random_plan(24, 4096, 1, 4096), data.size(), watch);
  ASSERT_EQ(result.fault, "");
  ASSERT_TRUE(result.finished);
  EXPECT_TRUE(result.output == data);
  EXPECT_TRUE(flagless_seen);
  EXPECT_TRUE(flagged_after_flagless);
  EXPECT_TRUE(full);
  EXPECT_GT(cursors.size(), 1u);  // recycling scans ran

  expect_round_trip(data, random_plan(25, 3, 1, 3));
}

// A string cut off by the room is finished in the next call from its chain, and an entry's
// length hint goes stale once an entry it is built on is recycled. A repeated pair with an
// escape builds strings of more than 255 bytes (more than a hint can tell) full of escapes, a
// record adds runs, and words, random bytes and words again recycle entries that later strings
// are built on. Each room cuts the strings at other places; every division must give the data.
TEST(Method10RoundTrip, LongStringsCutByTheRoomAndRecycled) {
  const Bytes pair = {'a', 0x90};
  const Bytes record = {'m', 'o', 't', 'i', 'f', 0x90, 'q', 'q', 'q', 'q', 'q', 'q', 0x00, ' '};
  Bytes data;
  while (data.size() < 100000) append(data, pair);
  while (data.size() < 108000) append(data, record);
  append(data, words(40000, 21));
  append(data, random_bytes(8000, 31));
  append(data, words(20000, 23));
  const Bytes stream = encoders::encode_method10(data);
  std::vector<std::uint16_t> rooms;
  for (std::uint16_t room = 1; room <= 48; ++room) rooms.push_back(room);
  rooms.insert(rooms.end(), {61, 127, 255, 256, 257, 300, 509, 1021, 4096});
  for (std::uint16_t room : rooms) {
    SCOPED_TRACE("room " + std::to_string(room));
    const auto result = decode(stream, whole_plan(stream.size(), room), data.size());
    ASSERT_EQ(result.fault, "");
    ASSERT_TRUE(result.finished);
    ASSERT_TRUE(result.output == data);
  }
}

}  // namespace
}  // namespace zum::method10
