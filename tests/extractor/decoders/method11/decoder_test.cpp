// Method-11 decoder on streams written here bit by bit: each test states the bits it sends and
// the bytes they must give.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decode.h"
#include "extractor/decoders/method11_codes.h"

namespace zum::method11 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::decode;
using zum::testing::byte_plan;
using zum::testing::random_plan;
using zum::testing::whole_plan;

// The distance code as documented: the code of H, first stream bit leftmost.
const char* const documented_distance_code[64] = {
    "000",      "0100",     "0010",     "0011",     "10000",    "01100",    "01010",    "01110",
    "10001",    "01101",    "01011",    "01111",    "101000",   "100100",   "101100",   "101010",
    "100110",   "101110",   "101001",   "100101",   "101101",   "101011",   "100111",   "101111",
    "1100000",  "1110000",  "1101000",  "1100100",  "1110100",  "1101100",  "1100010",  "1110010",
    "1101010",  "1100110",  "1110110",  "1101110",  "1100001",  "1110001",  "1101001",  "1100101",
    "1110101",  "1101101",  "1100011",  "1110011",  "1101011",  "1100111",  "1110111",  "1101111",
    "11110000", "11111000", "11110100", "11111100", "11110010", "11111010", "11110110", "11111110",
    "11110001", "11111001", "11110101", "11111101", "11110011", "11111011", "11110111", "11111111"};

// Bits into bytes, least significant bit first, as the decoder reads them.
class BitWriter {
 public:
  // A field of n bits, its lowest bit first.
  void field(unsigned value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) bit((value >> i) & 1);
  }
  // Bits in stream order, as written: "110" sends 1, 1, 0.
  void code(const std::string& bits) {
    for (char c : bits) bit(c == '1');
  }
  void bit(bool b) {
    if (used_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | 1u << (used_ % 8));
    ++used_;
  }
  void byte(std::uint8_t b) {
    bytes_.push_back(b);
    used_ = bytes_.size() * 8;
  }
  std::size_t bit_position() const { return used_; }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  std::size_t used_ = 0;
};

// A six-entry tree with four leaves, the entry values as stored:
//   entry 4 (root, bit 0)      leaf 'A'          code 0
//   entry 5 (root, bit 1)      inner, pair 2
//   entry 2                    leaf 'B'          code 10
//   entry 3                    inner, pair 0
//   entry 0                    leaf end code     code 110
//   entry 1                    leaf length L     code 111
// Leaves are stored as N + symbol; a length L is the symbol L + 254.
class Stream {
 public:
  explicit Stream(unsigned length, unsigned width = 9) : length_(length) {
    constexpr unsigned n = 6;
    w_.byte(n);  // entry count, low byte first
    w_.byte(0);
    w_.byte(static_cast<std::uint8_t>(width));
    const unsigned entries[n] = {n + 256, n + 254 + length, n + 'B', 0, n + 'A', 2};
    for (unsigned e : entries) w_.field(e, width);
  }
  Stream& lit(char c, std::size_t times = 1) {
    for (std::size_t i = 0; i < times; ++i) w_.code(c == 'A' ? "0" : "10");
    written_ += times;
    return *this;
  }
  // The length code, then H in the distance code and the low bits, for `written` bytes so far.
  Stream& match(unsigned distance) {
    w_.code("111");
    unsigned nb = written_ < 4      ? 0
                  : written_ < 68   ? 1
                  : written_ < 196  ? 2
                  : written_ < 452  ? 3
                  : written_ < 964  ? 4
                  : written_ < 1988 ? 5
                  : written_ < 4036 ? 6
                                    : 7;
    w_.code(documented_distance_code[(distance - 1) >> nb]);
    w_.field((distance - 1) & ((1u << nb) - 1), nb);
    written_ += length_;
    return *this;
  }
  Stream& end() {
    w_.code("110");
    return *this;
  }
  BitWriter& bits() { return w_; }
  const Bytes& bytes() const { return w_.bytes(); }

 private:
  BitWriter w_;
  unsigned length_;
  std::size_t written_ = 0;
};

Bytes text(const std::string& s) {
  return {s.begin(), s.end()};
}

// One piece, one byte per call, and random pieces with room from 256 up: all the same output.
void expect_output(const Bytes& stream, const Bytes& expected) {
  const zum::testing::SplitPlan plans[] = {whole_plan(stream.size()), byte_plan(256),
                                           random_plan(11, 7, 256, 4096),
                                           random_plan(12, 300, 256, 600)};
  for (const auto& plan : plans) {
    auto r = decode(stream, plan, expected.size() + 1024);
    ASSERT_EQ(r.fault, "");
    EXPECT_TRUE(r.finished);
    ASSERT_EQ(r.output.size(), expected.size());
    EXPECT_TRUE(r.output == expected);
  }
}

TEST(Method11Codes, DistanceCodeMatchesTheDocumentedTable) {
  for (unsigned h = 0; h < 64; ++h) {
    const std::string text = documented_distance_code[h];
    std::string made;
    DistanceCode c = distance_code(h);
    for (unsigned i = 0; i < c.length; ++i) made += ((c.bits >> i) & 1) ? '1' : '0';
    EXPECT_EQ(made, text) << "H = " << h;
    for (unsigned v = 0; v < 256; ++v)
      if ((v & ((1u << c.length) - 1)) == c.bits) {
        EXPECT_EQ(distance_tables.high[v], h);
      }
  }
}

TEST(Method11Decoder, LiteralsOnly) {
  Stream s(3);
  s.lit('A').lit('B').lit('B').lit('A').end();
  expect_output(s.bytes(), text("ABBA"));
}

TEST(Method11Decoder, MatchAtTheStartCopiesSpaces) {
  Stream s(5);
  s.match(10).lit('A').end();  // D = 10 with no low bits: H = 9, code 01101
  expect_output(s.bytes(), text("     A"));
}

TEST(Method11Decoder, DistanceOneRepeatsTheLastByte) {
  Stream s(60);
  s.lit('B').match(1).end();
  expect_output(s.bytes(), Bytes(61, 'B'));
}

// After 0 to 3 bytes a distance has no low bits, so H = 63 alone gives the largest, D = 64.
TEST(Method11Decoder, LargestDistanceWithoutLowBits) {
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    Stream s(3);
    s.lit('A', k).match(64).lit('B').end();
    expect_output(s.bytes(), text(std::string(k, 'A') + "   B"));
  }
}

// Past 65,535 bytes the low-bit count stays 7: a match of D = 8,192 after 65,476 bytes (the
// first at which 60 plus the bytes written passes 16 bits) and after 131,072.
TEST(Method11Decoder, LowBitCountStaysSevenPastSixtyFourKilobytes) {
  for (std::size_t k : {65476, 131072}) {
    SCOPED_TRACE(k);
    Stream s(3);
    s.lit('A', k - 8192).lit('B').lit('A', 8191).match(8192).lit('B').end();
    Bytes expected(k - 8192, 'A');
    expected.push_back('B');
    expected.insert(expected.end(), 8191, 'A');
    expected.insert(expected.end(), {'B', 'A', 'A', 'B'});
    expect_output(s.bytes(), expected);
  }
}

TEST(Method11Decoder, DistanceOf8192ReachesTheOldestByte) {
  // 'B' then 8,191 'A': the match 8,192 back starts at the 'B'; with 4,036 bytes before it the
  // same distance reaches spaces.
  Stream far(3);
  far.lit('B').lit('A', 8191).match(8192).end();
  Bytes expected(1, 'B');
  expected.insert(expected.end(), 8191, 'A');
  expected.insert(expected.end(), {'B', 'A', 'A'});
  expect_output(far.bytes(), expected);

  Stream spaces(3);
  spaces.lit('A', 4036).match(8192).end();
  expected.assign(4036, 'A');
  expected.insert(expected.end(), 3, ' ');
  expect_output(spaces.bytes(), expected);
}

// A match of D = 2 after k bytes ending in "AB": the distance takes H = 1 with no low bits, or
// H = 0 and low 1 in nb bits. A decoder with a wrong low-bit count misreads all that follows.
TEST(Method11Decoder, LowBitCountGrowsWithTheOutput) {
  for (std::size_t k : {3, 4, 67, 68, 195, 196, 451, 452, 963, 964, 1987, 1988, 4035, 4036}) {
    SCOPED_TRACE(k);
    Stream s(3);
    s.lit('A', k - 1).lit('B').match(2).lit('B').end();
    Bytes expected(k - 1, 'A');
    expected.insert(expected.end(), {'B', 'A', 'B', 'A', 'B'});  // B, the match ABA, B
    expect_output(s.bytes(), expected);
  }
}

// 54 or 60 bits of entries put the first code at bit 6 or 4 of a byte; 0 to 7 leading 'A's (one
// bit each) then move every code that follows through all eight bit offsets. Each row is long
// enough for both the table path and the bit-by-bit walk to read some of it.
TEST(Method11Decoder, CodesAtEveryBitOffset) {
  for (unsigned width : {9u, 10u, 16u}) {
    for (std::size_t k = 0; k < 8; ++k) {
      SCOPED_TRACE(std::to_string(width) + " bits, " + std::to_string(k) + " leading");
      Stream s(4, width);
      s.lit('A', k);
      Bytes expected(k, 'A');
      for (int i = 0; i < 12; ++i) {
        s.lit('B').lit('A').match(2).lit('A');
        expected.insert(expected.end(), {'B', 'A', 'B', 'A', 'B', 'A', 'A'});
      }
      s.end();
      expect_output(s.bytes(), expected);
    }
  }
}

TEST(Method11Decoder, FillerAndBytesAfterTheEndCodeAreIgnored) {
  Stream s(3);
  s.lit('B').end();
  s.bits().code("1111");
  s.bits().byte(0xFF);
  s.bits().byte(0x00);
  expect_output(s.bytes(), text("B"));
}

// Direct calls with chosen room, to see where a call stops.
struct Call {
  std::uint16_t room;
  std::uint8_t result;
  Bytes output;
};

void expect_calls(const Bytes& stream, const std::vector<Call>& calls) {
  std::vector<std::uint8_t> work(work_area_size);
  init(work.data());
  std::size_t taken = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    Bytes out(calls[i].room);
    auto in_count = static_cast<std::uint16_t>(stream.size() - taken);
    std::uint16_t out_count = calls[i].room;
    std::uint8_t r = expand(stream.data() + taken, in_count, out.data(), out_count, work.data(), 1);
    taken += in_count;
    out.resize(out_count);
    EXPECT_EQ(r, calls[i].result);
    EXPECT_TRUE(out == calls[i].output);
  }
}

// Calls of 4,096 bytes, each ended by a literal that fills the room; the next call begins with a
// match of D = 8,192, whose source is the oldest byte the decoder kept from earlier calls. In the
// second row the decoder's 28 KB history fills up, so the kept bytes move just before that call.
TEST(Method11Decoder, FirstMatchOfACallReadsTheOldestByte) {
  for (std::size_t before : {0, 8192}) {
    SCOPED_TRACE(before);
    Stream s(3);
    s.lit('A', before).lit('B').lit('A', 8191).match(8192).lit('B').end();
    Bytes written(before, 'A');
    written.push_back('B');
    written.insert(written.end(), 8191, 'A');
    std::vector<Call> calls;
    for (std::size_t at = 0; at < written.size(); at += 4096) {
      calls.push_back({4096, 0,
                       Bytes(written.begin() + static_cast<long>(at),
                             written.begin() + static_cast<long>(at + 4096))});
    }
    calls.push_back({4096, 1, text("BAAB")});
    expect_calls(s.bytes(), calls);
  }
}

// Each with the stop near the end of the input and with 400 more literals behind it, so that
// both the bit-by-bit walk and the table path meet the room.
TEST(Method11Decoder, LiteralThatFillsTheRoomEndsTheCall) {
  for (std::size_t tail : {0, 400}) {
    SCOPED_TRACE(tail);
    Stream s(3);
    s.lit('A', 300).lit('B').lit('A', tail).end();
    Bytes first(300, 'A');
    first.push_back('B');
    // The end code waits for a call of its own; 400 literals fill a room of 400 again.
    if (tail == 0) {
      expect_calls(s.bytes(), {{301, 0, first}, {400, 1, {}}});
    } else {
      expect_calls(s.bytes(), {{301, 0, first}, {400, 0, Bytes(tail, 'A')}, {400, 1, {}}});
    }
  }
}

TEST(Method11Decoder, MatchIsBegunOnlyWithMoreRoomThanItsLength) {
  for (std::size_t tail : {0, 400}) {
    SCOPED_TRACE(tail);
    Stream s(10);
    s.lit('A', 290).match(1).lit('B').lit('A', tail).end();
    // 290 bytes leave exactly 10 of 300: the match waits for the next call.
    Bytes rest(10, 'A');
    rest.push_back('B');
    rest.insert(rest.end(), tail, 'A');
    expect_calls(s.bytes(), {{300, 0, Bytes(290, 'A')}, {1000, 1, rest}});
    // With 11 left it is begun; the 'B' then fills the room.
    Bytes all(300, 'A');
    all.push_back('B');
    expect_calls(s.bytes(), {{301, 0, all}, {1000, 1, Bytes(tail, 'A')}});
  }
}

// Cut anywhere in the count, the width or the entries, a final block ends the member at once
// with nothing written.
TEST(Method11Decoder, FinalBlockEndingInsideTheHeader) {
  for (unsigned width : {9u, 10u}) {
    Stream s(3, width);
    s.lit('A').end();
    const std::size_t header_bits = 24 + 6 * width;
    for (std::size_t cut = 0; cut * 8 < header_bits; ++cut) {
      SCOPED_TRACE(std::to_string(width) + " bits, cut after " + std::to_string(cut));
      expect_output(Bytes(s.bytes().begin(), s.bytes().begin() + static_cast<long>(cut)), {});
    }
  }
}

TEST(Method11Decoder, FinalBlockEndingInsideTheLowBits) {
  // A match with seven low bits whose H (1, code 0100) is complete and whose low bits, all 1,
  // stop after j of them at the end of the last byte: the missing ones count as 0, so
  // D = 128 + 2^j. 'A's before a single 'B' align the end; the match must copy from the 'B'.
  for (unsigned j = 0; j < 7; ++j) {
    SCOPED_TRACE(j);
    const std::size_t after_b = 127 + (std::size_t{1} << j);  // D - 1 bytes behind the 'B'
    for (std::size_t before_b = 4036 - after_b;; ++before_b) {
      Stream s(3);
      s.lit('A', before_b).lit('B').lit('A', after_b);
      s.bits().code("111");
      s.bits().code(documented_distance_code[1]);
      s.bits().field((1u << j) - 1, j);
      if (s.bits().bit_position() % 8 != 0) continue;
      Bytes expected(before_b, 'A');
      expected.push_back('B');
      expected.insert(expected.end(), after_b, 'A');
      expected.insert(expected.end(), {'B', 'A', 'A'});
      expect_output(s.bytes(), expected);
      break;
    }
  }
}

TEST(Method11Decoder, FinalBlockEndingInsideATreeWalk) {
  // Literals up to bit 6 of a byte, then 1, 1: the first two bits of the end code or of the
  // length code, and no more input.
  for (unsigned stop_bits : {1u, 2u}) {
    Stream s(3);
    s.lit('B');
    std::size_t n = 1;
    while (s.bits().bit_position() % 8 != 8 - stop_bits) {
      s.lit('A');
      ++n;
    }
    s.bits().code(std::string(stop_bits, '1'));
    Bytes expected(1, 'B');
    expected.insert(expected.end(), n - 1, 'A');
    expect_output(s.bytes(), expected);
  }
}

TEST(Method11Decoder, FinalBlockEndingInsideADistanceReadsZeroBits) {
  // 'B', 'A's, then the length code and the first bit of a distance code at the end of the last
  // byte: the two missing bits count as 0, so H = 0 and the match copies from D = 1.
  Stream s(3);
  s.lit('B');
  Bytes expected(1, 'B');
  do {
    s.lit('A');
    expected.push_back('A');
  } while ((s.bits().bit_position() + 4) % 8 != 0);
  s.bits().code("1110");
  expected.insert(expected.end(), 3, 'A');
  expect_output(s.bytes(), expected);
}

// Headers that have no meaning are refused at once: nothing comes out and the call returns 1.
// The accepted rows beside them show where the limits lie.
TEST(Method11Decoder, HeaderLimits) {
  struct Case {
    const char* name;
    unsigned count;
    unsigned width;
    std::vector<unsigned> entries;  // the root pair last; more entries before are filled
    std::string codes;
    std::string expected;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"count 0", 0, 9, {}, "", "", true},
      {"count 1", 1, 9, {1 + 'A'}, "0", "", true},
      {"count 630", 630, 10, {630 + 'A', 630 + 256}, "01", "", true},
      {"width 0", 2, 0, {}, "", "", true},
      {"width 17", 2, 17, {2 + 'A', 2 + 256}, "01", "", true},
      {"inner node N - 1", 4, 9, {4 + 'A', 4 + 256, 3, 4 + 'B'}, "1001", "", true},
      {"symbol 510", 2, 10, {2 + 'A', 2 + 510}, "01", "", true},
      {"symbol 65533 at width 16", 2, 16, {2 + 'A', 65535}, "01", "", true},
      {"count 2", 2, 9, {2 + 'A', 2 + 256}, "001", "AA", false},
      {"count 629", 629, 10, {629 + 'A', 629 + 256}, "01", "A", false},
      // Root 0 goes to pair 0 (00 'B', 01 end); root 1 is the root itself.
      {"inner node N - 2", 4, 9, {4 + 'B', 4 + 256, 0, 2}, "0010001", "BB", false},
      // Root 0 to pair 0 (00 'B', 01 'A'), root 1 to the pair at 1 (10 'A', 11 end).
      {"odd inner node", 5, 9, {5 + 'B', 5 + 'A', 5 + 256, 0, 1}, "00011011", "BAA", false},
      {"width 16", 2, 16, {2 + 'A', 2 + 256}, "01", "A", false},
      // Both entries point back at the root: the walk takes bits until the input ends.
      {"width 1, a loop", 2, 1, {0, 0}, "1010", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitWriter w;
    w.byte(static_cast<std::uint8_t>(c.count & 0xFF));
    w.byte(static_cast<std::uint8_t>(c.count >> 8));
    w.byte(static_cast<std::uint8_t>(c.width));
    if (c.width >= 1 && c.width <= 17) {
      // Entries before the given ones are leaves for 'A' (or 0 where the width is too narrow).
      unsigned filler = c.count + 'A' < (1u << c.width) ? c.count + 'A' : 0;
      for (std::size_t i = c.entries.size(); i < c.count; ++i) w.field(filler, c.width);
      for (unsigned e : c.entries) w.field(e, c.width);
    }
    w.code(c.codes);
    for (int i = 0; i < 4; ++i) w.byte(0x55);  // bytes a refused header must not read as codes
    Bytes stream = w.bytes();
    if (!c.refused) {
      // The end code or the end of input closes these; no trailing bytes.
      stream.resize((w.bit_position() - 32 + 7) / 8);
    }
    if (c.refused) {
      std::vector<std::uint8_t> work(work_area_size);
      init(work.data());
      Bytes out(4096);
      auto in_count = static_cast<std::uint16_t>(stream.size());
      std::uint16_t out_count = 4096;
      EXPECT_EQ(expand(stream.data(), in_count, out.data(), out_count, work.data(), 0), 1);
      EXPECT_EQ(out_count, 0);
    } else {
      expect_output(stream, text(c.expected));
    }
  }
}

TEST(Method11Decoder, LengthsUpTo255) {
  // Symbol 509, length 255, the largest the decoder takes.
  Stream s(255, 10);
  s.lit('A').match(1).end();
  expect_output(s.bytes(), Bytes(256, 'A'));
}

}  // namespace
}  // namespace zum::method11
