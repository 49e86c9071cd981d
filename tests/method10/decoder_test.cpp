// The method-10 decoder on hand-made streams: each is decoded in one piece, one byte per block
// with one byte of room, and at random splits with small room, and must give the same bytes.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "decode.h"

namespace zum::method10 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::decode;
using zum::testing::byte_plan;
using zum::testing::random_plan;
using zum::testing::whole_plan;

Bytes hex(const std::string& text) {
  Bytes out;
  std::istringstream words(text);
  std::string word;
  while (words >> word) out.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
  return out;
}

Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Empty when equal, else where and how the two first differ.
std::string first_difference(const Bytes& got, const Bytes& want) {
  if (got == want) return "";
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  auto at = [](const Bytes& b, std::size_t i) {
    return i < b.size() ? std::to_string(b[i]) : std::string("end");
  };
  return "at byte " + std::to_string(i) + " of " + std::to_string(got.size()) + ": got " +
         at(got, i) + ", want " + at(want, i) + " (of " + std::to_string(want.size()) + ")";
}

// Decodes stream under several divisions of input and room and checks each gives expected.
void expect_every_split(const Bytes& stream, const Bytes& expected) {
  std::vector<std::pair<std::string, zum::testing::SplitPlan>> plans;
  plans.emplace_back("whole", whole_plan(stream.size()));
  plans.emplace_back("byte blocks, room 1", byte_plan(1));
  plans.emplace_back("byte blocks, room 4096", byte_plan(4096));
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    plans.emplace_back("random " + std::to_string(seed), random_plan(seed, 5, 1, 9));
  }
  plans.emplace_back("random large", random_plan(9, 700, 1, 4096));
  for (const auto& [name, plan] : plans) {
    SCOPED_TRACE(name);
    const auto result = decode(stream, plan, expected.size() + 8192);
    EXPECT_EQ(result.fault, "");
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(first_difference(result.output, expected), "");
  }
}

struct StreamCase {
  const char* what;
  const char* stream;
  const char* expanded;
};

TEST(Method10Decoder, ListedStreams) {
  const StreamCase cases[] = {
      {"two literals, then entry 1 at width 1, then the end code", "82 08 1D", "41 42 41 42"},
      {"the end code alone", "01", ""},
      {"a reference before any entry exists is 0xFF", "82 0E", "41 FF"},
      {"a run, an escaped 0x90, a run of the byte before it", "82 40 22 00 09 00 A4 81 00",
       "41 41 41 41 90 41 41"},
      {"a literal cut short by the end of the last block", "82", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_every_split(hex(c.stream), hex(c.expanded));
  }
}

// Writes codes the way the decoder reads them, least significant bit first.
class CodeWriter {
 public:
  void bits(std::uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      if (used_ == 0) out_.push_back(0);
      out_.back() = static_cast<std::uint8_t>(out_.back() | ((value >> i) & 1u) << used_);
      used_ = (used_ + 1) & 7u;
    }
  }
  void flagged_literal(std::uint8_t b) {
    bits(0, 1);
    bits(b, 8);
  }
  void flagged_reference(unsigned entry, unsigned width) {
    bits(1, 1);
    bits(entry, width);
  }
  void flagless(unsigned value, unsigned width) { bits(value, width); }
  const Bytes& stream() const { return out_; }

 private:
  Bytes out_;
  unsigned used_ = 0;
};

// 375 references among the last 500 recorded codes switch to the flagless layout from the next
// code on; dropping to 374 switches back.
TEST(Method10Decoder, LayoutSwitchesAtThreeHundredSeventyFiveReferences) {
  CodeWriter w;
  Bytes expected = text("AB");
  w.flagged_literal('A');
  w.flagged_literal('B');  // entry 1 = "AB"; recorded in ring slot 0 as a literal
  for (unsigned k = 1; k <= 375; ++k) {
    // Before the k-th reference the newest entry is k, so the width is the bits of k.
    w.flagged_reference(1, static_cast<unsigned>(std::bit_width(k)));
    expected.insert(expected.end(), {'A', 'B'});
  }
  // Flagless from here: 376 entries, so the update that switched also widened to 10 bits.
  // Literals are complemented: 0 to 255 stand for 255 down to 0. The 126th literal overwrites
  // the first reference in the ring, which drops the count to 374.
  for (unsigned k = 1; k <= 126; ++k) {
    const std::uint8_t b = k == 1 ? 0x00 : k == 2 ? 0xFF : static_cast<std::uint8_t>('a' + k % 26);
    w.flagless(255u - b, 10);
    expected.push_back(b);
  }
  w.flagged_reference(1, 10);  // flagged again, the width stays 10
  expected.insert(expected.end(), {'A', 'B'});
  w.flagged_reference(0, 10);  // the end code
  expect_every_split(w.stream(), expected);
}

// With every entry written by literals, all ages are equal: the member's first scan laps the
// table and takes entry 2, the first one met; later scans stop at the first age that reaches 0,
// skipping entries a string walk has marked.
TEST(Method10Decoder, RecyclesTheOldestEntryWhenTheDictionaryIsFull) {
  CodeWriter w;
  Bytes x(7938);
  for (std::size_t i = 1; i < x.size(); ++i) x[i] = static_cast<std::uint8_t>('a' + i % 26);
  Bytes expected;
  // 7,936 literals write entries 1 to 7,935: entry n is x[n] x[n+1].
  for (std::size_t i = 1; i <= 7937; ++i) {
    w.flagged_literal(x[i]);
    expected.push_back(x[i]);
  }
  // The 7,937th literal's update recycled entry 2: x[7936] x[7937].
  w.flagged_reference(3, 13);  // still the original "x3 x4"; the walk ages it to 4
  expected.insert(expected.end(), {x[3], x[4]});
  // That update skipped entry 3 and took entry 4: x[7937] x[3].
  w.flagged_reference(4, 13);
  expected.insert(expected.end(), {x[7937], x[3]});
  w.flagged_reference(2, 13);
  expected.insert(expected.end(), {x[7936], x[7937]});
  // The reference to 4 wrote entry 5 (the next age to reach 0): entry 3 then x[7937].
  w.flagged_reference(5, 13);
  expected.insert(expected.end(), {x[3], x[4], x[7937]});
  w.flagged_reference(0, 13);
  expect_every_split(w.stream(), expected);
}

// Damaged data: a reference above the newest entry becomes the prefix of the entry written next,
// and with the right numbers that entry is its own prefix. Expanding it must end, push at most
// the stack's 7,936 bytes, and leave the decoder working.
TEST(Method10Decoder, EntryThatIsItsOwnPrefixEnds) {
  CodeWriter w;
  for (std::uint8_t b : text("ABCDEF")) w.flagged_literal(b);  // entries 1 to 5, width 3
  w.flagged_reference(7, 3);  // above entry 5: 0xFF; entry 6 = F 0xFF
  w.flagged_literal('G');     // entry 7 = (7, 'G'): a loop
  w.flagged_reference(7, 3);  // entry 8 written after it: width 4
  w.flagged_reference(1, 4);
  w.flagged_reference(0, 4);
  for (const auto& plan : {whole_plan(w.stream().size()), byte_plan(1), random_plan(3, 3, 1, 50)}) {
    const auto result = decode(w.stream(), plan, 20000);
    ASSERT_EQ(result.fault, "");
    ASSERT_TRUE(result.finished);
    const Bytes& out = result.output;
    const Bytes head = hex("41 42 43 44 45 46 FF 47");
    ASSERT_GE(out.size(), head.size() + 2);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), head);
    EXPECT_EQ(Bytes(out.end() - 2, out.end()), text("AB"));
    EXPECT_LE(out.size() - head.size() - 2, stack_size);
  }
}

}  // namespace
}  // namespace zum::method10
