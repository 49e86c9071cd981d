// Known streams of methods 3, 8 and 9, each decoded under every division of input and room.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "code_stream.h"
#include "decode.h"

namespace zum::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes from_hex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

Bytes repeat(std::uint8_t b, std::size_t n) {
  return Bytes(n, b);
}

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct StreamCase {
  std::string name;
  Method method;
  Bytes data;
  Bytes expected;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

// Codes 1 to 256 after a start (9 bits, 32 full chunks): the bytes 0..255 as literals, with 0x20
// in place of 0x90 so that the run-length layer passes them unchanged.
unsigned literal(unsigned i) {
  return i == 0x90 ? 0x20 : i;
}
CodeStream literals_0_to_255() {
  CodeStream s;
  for (unsigned i = 0; i < 256; ++i) s.code(literal(i), 9);
  return s;
}
Bytes bytes_0_to_255() {
  Bytes b;
  for (unsigned i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(literal(i)));
  return b;
}

std::vector<StreamCase> stream_cases() {
  std::vector<StreamCase> cases = {
      // The 0x90 run-length scheme on its own.
      {"run of four", {3}, from_hex("41 90 04"), repeat(0x41, 4)},
      {"count one adds nothing", {3}, from_hex("41 90 01"), repeat(0x41, 1)},
      {"count 255", {3}, from_hex("41 90 FF"), repeat(0x41, 255)},
      {"escaped 0x90 is not repeated", {3}, from_hex("41 90 00 90 03"), from_hex("41 90 41 41")},
      {"two escaped 0x90", {3}, from_hex("90 00 90 00"), from_hex("90 90")},
      {"lone 0x90 at the end is dropped", {3}, from_hex("41 42 90"), from_hex("41 42")},
      {"empty", {3}, {}, {}},
      // LZW.
      {"codes 65 66 257 259", {9}, from_hex("41 84 04 1C 08"), from_hex("41 42 41 42 41 42 41")},
      {"code above next_code", {9}, from_hex("41 84 b0 04"), from_hex("41 42 42 42")},
      {"code and previous code above next_code end the data",
       {9},
       from_hex("41 84 b0 6c 39 04"),
       from_hex("41 42 42 42")},
      {"empty member", {9}, {}, {}},
      {"one byte is no chunk", {9}, from_hex("41"), {}},
      {"run-length layer: run", {8, 12}, from_hex("41 20 29 00"), repeat(0x41, 10)},
      {"run-length layer: escaped 0x90", {8, 12}, from_hex("41 20 01 00"), from_hex("41 90")},
  };

  {  // A clear code in mid-chunk: the rest of the chunk is skipped, numbering starts again.
    CodeStream s;
    s.code(65, 9).code(66, 9).code(256, 9).skip_rest(0xFF);
    s.code(67, 9).code(68, 9).code(257, 9);
    cases.push_back({"clear code in mid-chunk", {9}, s.bytes(), from_hex("41 42 43 44 43 44")});
  }
  {  // Damaged data: 258 names itself as the prefix of the entry it makes, so naming it again
     // walks a loop; the member ends there with what came out before.
    CodeStream s;
    s.code(0x41, 9).code(258, 9).code(0x42, 9).code(258, 9).code(0x43, 9);
    cases.push_back({"a dictionary loop ends the data", {9}, s.bytes(), from_hex("41 41 41 42")});
  }
  {  // The 257th code is the first of a 10-byte chunk at byte 288, read with 10 bits.
    CodeStream s = literals_0_to_255();
    s.code(257, 10).code(511, 10);
    cases.push_back({"width grows to 10 at byte 288",
                     {9},
                     s.bytes(),
                     cat(bytes_0_to_255(), from_hex("00 01 FE FF"))});
  }
  {  // W = 9: the width still grows to 10, but no entry is made after 511.
    CodeStream s = literals_0_to_255();
    s.code(65, 10).code(66, 10).code(512, 10);
    cases.push_back({"width byte 9 grows to 10 without entries",
                     {8, 9},
                     s.bytes(),
                     cat(bytes_0_to_255(), from_hex("41 42 42 42"))});
    cases.push_back({"the same codes with width byte 10 make entry 512",
                     {8, 10},
                     s.bytes(),
                     cat(bytes_0_to_255(), from_hex("41 42 FF 41"))});
  }
  for (std::uint16_t w : {0, 8}) {  // W below 9: no entries, every code 9 bits.
    CodeStream s = literals_0_to_255();
    s.code(65, 9).code(66, 9).code(300, 9).code(67, 9).code(301, 9);
    cases.push_back({"width byte " + std::to_string(w) + ": no entries, 9 bits",
                     {8, w},
                     s.bytes(),
                     cat(bytes_0_to_255(), from_hex("41 42 42 42 43 43 43"))});
  }
  {  // With width 13 a final chunk of 2 bytes holds one code.
    CodeStream s;
    Bytes expected;
    for (unsigned width = 9, count = 256; width <= 12; ++width, count *= 2) {
      for (unsigned i = 0; i < count; ++i) {
        s.code(i % 200, width);
        expected.push_back(static_cast<std::uint8_t>(i % 200));
      }
    }
    s.code(4000, 13);  // entry 4000: made by code 3745, the bytes of codes 3744 and 3745
    const std::uint8_t a = expected[3743], b = expected[3744];
    expected.push_back(a);
    expected.push_back(b);
    cases.push_back({"final chunk of 2 bytes with width 13", {9}, s.bytes(), expected});
  }
  {  // A single byte left where a chunk would begin ends the data.
    CodeStream s;
    for (unsigned i = 0; i < 8; ++i) s.code(0x61 + i, 9);
    s.raw(0x41);
    cases.push_back(
        {"one byte left at a chunk start", {9}, s.bytes(), from_hex("61 62 63 64 65 66 67 68")});
  }
  {  // The run-length layer carries over from one string to the next.
    CodeStream s;
    s.code(0x90, 9).code(0x00, 9).code(0x5A, 9).code(0x90, 9).code(0x03, 9).code(0x90, 9);
    s.code(0xFF, 9).code(0x41, 9).code(0x90, 9).code(0x01, 9).code(0x90, 9);
    cases.push_back({"run-length layer across strings",
                     {8, 13},
                     s.bytes(),
                     cat(from_hex("90 5A 5A 5A"), cat(repeat(0x5A, 254), from_hex("41")))});
  }
  {  // String 257 is 41 90: its 41 counts the escape before it, its 90 takes the next count.
    CodeStream s;
    s.code(0x41, 9).code(0x90, 9).code(257, 9).code(0x05, 9);
    cases.push_back({"run-length counts inside dictionary strings",
                     {8, 12},
                     s.bytes(),
                     repeat(0x41, 1 + 64 + 4)});
  }
  return cases;
}

class StreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamTest, EveryDivisionGivesTheKnownOutput) {
  const StreamCase& c = GetParam();
  for (const NamedPlan& p : division_plans(c.data.size(), 7)) {
    SCOPED_TRACE(p.name);
    const SplitResult r = decode(c.method, c.data, p.plan, c.expected.size());
    EXPECT_EQ(r.fault, "");
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.output, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Known, StreamTest, ::testing::ValuesIn(stream_cases()),
                         [](const auto& info) {
                           std::string n;
                           for (char ch : info.param.name) n += std::isalnum(ch) ? ch : '_';
                           return n;
                         });

// A string longer than 7,168 bytes: each code after the first is the one not yet made, so the
// strings of 'A' grow by one byte per code. Such a string waits on output_stack across calls;
// the short strings after it (bytes 0xFA, 0xFB and an early entry) come out right too.
TEST(LzwLongStrings, ShortStringsAfterAStringDeeperThan7168Bytes) {
  const auto width_of = [](unsigned k) {  // code k, counted from 1 after the start
    return k <= 256 ? 9u : k <= 768 ? 10u : k <= 1792 ? 11u : k <= 3840 ? 12u : 13u;
  };
  constexpr unsigned longest = 7200;
  CodeStream s;
  Bytes expected;
  unsigned k = 1;
  s.code(0x41, width_of(k++));
  expected.push_back(0x41);
  for (unsigned n = 2; n <= longest; ++n) {  // the string of code 255 + n is n bytes of 'A'
    s.code(255 + n, width_of(k++));
    expected.insert(expected.end(), n, 0x41);
  }
  for (unsigned i = 0; i < 24; ++i) {
    const unsigned c = i % 3 == 0 ? 0xFA : i % 3 == 1 ? 0xFB : 300;
    s.code(c, width_of(k++));
    if (c == 300) {
      expected.insert(expected.end(), 45, 0x41);
    } else {
      expected.push_back(static_cast<std::uint8_t>(c));
    }
  }
  for (const NamedPlan& p : division_plans(s.bytes().size(), 11, false)) {
    SCOPED_TRACE(p.name);
    const SplitResult r = decode({9}, s.bytes(), p.plan, expected.size());
    EXPECT_EQ(r.fault, "");
    EXPECT_TRUE(r.finished);
    EXPECT_TRUE(r.output == expected);
  }
}

// The contract's calls one by one, where the counts returned matter.

TEST(RunLengthCalls, RunCutByTheRoomIsFinishedBeforeNewInput) {
  Bytes data = cat(repeat(0x42, 400), from_hex("41 90 FF 43"));
  runlength::init();
  std::uint8_t out[600];
  std::uint16_t in_count = static_cast<std::uint16_t>(data.size());
  std::uint16_t out_count = 501;
  EXPECT_EQ(runlength::expand(data.data(), in_count, out, out_count, 1), 0);
  EXPECT_EQ(in_count, 403);  // the count byte taken, 0x43 left
  EXPECT_EQ(out_count, 501);
  EXPECT_EQ(Bytes(out + 400, out + 501), repeat(0x41, 101));

  in_count = 1;
  out_count = 501;
  EXPECT_EQ(runlength::expand(data.data() + 403, in_count, out, out_count, 1), 1);
  EXPECT_EQ(in_count, 1);
  EXPECT_EQ(Bytes(out, out + out_count), cat(repeat(0x41, 154), from_hex("43")));
}

TEST(RunLengthCalls, InitKeepsTheByteARunRepeats) {
  const Bytes first = from_hex("37");
  const Bytes second = from_hex("90 03");  // a run before any plain byte of its own
  ASSERT_TRUE(decode({3}, first, whole_plan(1), 1).finished);
  const SplitResult r = decode({3}, second, whole_plan(2), 2);
  EXPECT_EQ(r.output, from_hex("37 37"));
}

TEST(RunLengthCalls, EscapeAtABlockEndTakesItsCountFromTheNextBlock) {
  runlength::init();
  const Bytes a = from_hex("41 90");
  const Bytes b = from_hex("05");
  std::uint8_t out[600];
  std::uint16_t in_count = 2, out_count = 501;
  EXPECT_EQ(runlength::expand(a.data(), in_count, out, out_count, 0), 0);
  EXPECT_EQ(in_count, 2);
  EXPECT_EQ(out_count, 1);
  in_count = 1;
  out_count = 501;
  EXPECT_EQ(runlength::expand(b.data(), in_count, out, out_count, 1), 1);
  EXPECT_EQ(out_count, 4);
}

alignas(16) std::uint8_t work[work_area_size];

TEST(LzwCalls, BlockEndingAtAChunkBoundaryIsConsumedWhole) {
  CodeStream s;
  for (unsigned i = 0; i < 16; ++i) s.code(0x30 + i, 9);  // two full chunks of 9 bytes
  const Bytes& data = s.bytes();
  lzw::init(work, 13, 0);
  std::uint8_t out[600];
  std::uint16_t in_count = 9, out_count = 501;
  EXPECT_EQ(lzw::expand(data.data(), in_count, out, out_count, work, 0), 0);
  EXPECT_EQ(in_count, 9);
  EXPECT_EQ(out_count, 8);
  in_count = 9;
  out_count = 501;
  EXPECT_EQ(lzw::expand(data.data() + 9, in_count, out, out_count, work, 1), 1);
  EXPECT_EQ(in_count, 9);
  EXPECT_EQ(out_count, 8);
}

TEST(LzwCalls, TheCurrentChunkIsOfferedAgain) {
  CodeStream s;
  for (unsigned i = 0; i < 16; ++i) s.code(0x30 + i, 9);
  const Bytes& data = s.bytes();
  lzw::init(work, 13, 0);
  std::uint8_t out[600];
  std::uint16_t in_count = 18, out_count = 3;
  EXPECT_EQ(lzw::expand(data.data(), in_count, out, out_count, work, 1), 0);
  EXPECT_EQ(in_count, 0);  // the first chunk is not over yet
  EXPECT_EQ(out_count, 3);
  in_count = 18;
  out_count = 7;
  EXPECT_EQ(lzw::expand(data.data(), in_count, out, out_count, work, 1), 0);
  EXPECT_EQ(in_count, 9);  // the second chunk has begun
  EXPECT_EQ(Bytes(out, out + 7), from_hex("33 34 35 36 37 38 39"));
}

// A chunk cut by the end of a block whose successor turns out empty and last (the archive file
// ended early): the member ends once the room of a call runs out with a code still waiting.
TEST(LzwCalls, CarriedFinalChunkEndsWhenTheRoomRunsOutOnAnEmptyLastBlock) {
  CodeStream s;
  for (unsigned i = 0; i < 5; ++i) s.code(0x61 + i, 9);  // 6 bytes: a final chunk
  const Bytes& data = s.bytes();
  lzw::init(work, 13, 0);
  std::uint8_t out[16];
  std::uint16_t in_count = static_cast<std::uint16_t>(data.size()), out_count = 2;
  EXPECT_EQ(lzw::expand(data.data(), in_count, out, out_count, work, 0), 0);
  EXPECT_EQ(in_count, data.size());
  EXPECT_EQ(out_count, 0);
  in_count = 0;
  out_count = 2;
  EXPECT_EQ(lzw::expand(nullptr, in_count, out, out_count, work, 1), 1);
  EXPECT_EQ(Bytes(out, out + out_count), from_hex("61 62"));
}

}  // namespace
}  // namespace zum::testing
