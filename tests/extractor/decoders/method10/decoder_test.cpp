// The method-10 decoder on hand-made streams: each is decoded in one piece, one byte per block
// with one byte of room, and at random splits with small room, and must give the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "archiver/encoders/encoders.h"
#include "decode.h"
#include "support/sample_data.h"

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
  std::size_t bit_count() const { return out_.size() * 8 - (used_ == 0 ? 0 : 8 - used_); }

 private:
  Bytes out_;
  unsigned used_ = 0;
};

// Flagged codes with the width worked out as the decoder does while the layout stays flagged:
// every code after the first makes an entry, and the width is the bits of the newest entry.
class FlaggedCodes {
 public:
  void literal(std::uint8_t b) {
    w_.flagged_literal(b);
    ++codes_;
  }
  void reference(unsigned entry) {
    w_.flagged_reference(entry, width());
    ++codes_;
  }
  void end() { w_.flagged_reference(0, width()); }
  unsigned width() const {
    const unsigned newest = codes_ < 2 ? 0 : std::min<unsigned>(codes_ - 1, max_entry);
    return std::max(1u, static_cast<unsigned>(std::bit_width(newest)));
  }
  CodeWriter& writer() { return w_; }
  const Bytes& stream() const { return w_.stream(); }

 private:
  CodeWriter w_;
  unsigned codes_ = 0;
};

TEST(Method10Decoder, CountBytesOneAndTwo) {
  const StreamCase cases[] = {
      {"a count of 1 adds no copies", "41 90 01 42", "41 42"},
      {"a count of 2 adds one", "41 90 02 42", "41 41 42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FlaggedCodes codes;
    for (std::uint8_t b : hex(c.stream)) codes.literal(b);
    codes.end();
    expect_every_split(codes.stream(), hex(c.expanded));
  }
}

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

// The member's first code is not recorded: here it is a reference (to an entry that does not
// exist yet), and only the 375th reference after it switches the layout. Counting the first code
// would switch one code early and read the last flagged reference as a flagless code.
TEST(Method10Decoder, FirstCodeIsNotRecordedInTheHistory) {
  FlaggedCodes codes;
  codes.reference(1);  // 0xFF; makes no entry and stays out of the ring
  codes.literal('A');  // entry 1 = (code 1, 'A'): its own prefix, never named below
  codes.literal('B');  // entry 2 = "AB"
  Bytes expected = hex("FF 41 42");
  for (unsigned k = 1; k <= 375; ++k) {
    codes.reference(2);  // the k-th recorded reference; newest entry k + 1 before it
    expected.insert(expected.end(), {'A', 'B'});
  }
  // The 375th switched to flagless; with 377 entries the same update widened to 10 bits.
  codes.writer().flagless(255u - 'C', 10);
  codes.writer().flagless(256, 10);  // the end code of the flagless layout
  expected.push_back('C');
  expect_every_split(codes.stream(), expected);
}

// Direct calls, each offered the rest of the stream as the last block, so that tests can see
// the result and counts of every call and change the stored state between calls.
class Calls {
 public:
  explicit Calls(Bytes stream) : stream_(std::move(stream)), work_(work_area_size, 0xC3) {
    init(work_.data());
  }
  struct Result {
    std::uint8_t finished;
    Bytes output;
    std::uint16_t consumed;
  };
  Result call(std::uint16_t room) {
    Bytes out(room);
    auto in_count = static_cast<std::uint16_t>(stream_.size() - taken_);
    std::uint16_t out_count = room;
    const std::uint8_t finished =
        expand(stream_.data() + taken_, in_count, out.data(), out_count, work_.data(), 1);
    taken_ += in_count;
    out.resize(out_count);
    return {finished, out, in_count};
  }
  WorkArea& area() { return work_area_of(work_.data()); }

 private:
  Bytes stream_;
  Bytes work_;
  std::size_t taken_ = 0;
};

// The string of an entry as the decoder's tables hold it (an undamaged chain).
Bytes string_of(const WorkArea& w, int code) {
  Bytes reversed;
  for (; code > 0; code = w.prefix_table[code]) reversed.push_back(w.suffix_table[code]);
  reversed.push_back(static_cast<std::uint8_t>(-1 - code));
  return Bytes(reversed.rbegin(), reversed.rend());
}

// The bytes a string cut off by the room still owes, as the stack holds them: in their order,
// ending at the stack's end.
Bytes owed_on_stack(const WorkArea& w) {
  const std::uint8_t* top = w.length_hints + stack_size;
  return Bytes(top - w.scalars.stack_depth, top);
}

bool inside_string(const WorkArea& w) {
  return (w.resume_state == Resume::stack || w.resume_state == Resume::run) &&
         w.scalars.stack_depth != 0;
}

// Two bytes in turn, so that the strings grow longer than a length hint can tell; or a record
// with an escaped 0x90 and a run, whose string bytes differ from the data.
Bytes periodic(std::size_t n, bool with_escapes) {
  const Bytes record = {'m', 'o', 't', 'i', 'f', 0x90, 'q', 'q', 'q', 'q', 'q', 'q', 0x00, ' '};
  const Bytes pair = {'A', 'B'};
  Bytes out;
  while (out.size() < n) zum::testing::append(out, with_escapes ? record : pair);
  return out;
}

// A call that stops inside a string (its rest, or a run in it, wanting room) leaves the bytes
// the string still owes on the stack, so that the next call copies them instead of walking the
// chain once more for every call; the rooms cut strings at every place, before and inside runs,
// in strings walked into the output whole and in strings walked byte by byte.
TEST(Method10Decoder, StringCutByTheRoomLeavesWhatItOwesOnTheStack) {
  for (bool with_escapes : {false, true}) {
    SCOPED_TRACE(with_escapes ? "with escapes" : "plain");
    const Bytes data = periodic(200000, with_escapes);
    Calls calls(encoders::encode_method10(data));
    Bytes output;
    unsigned cut_in_string = 0;
    unsigned cut_in_run = 0;
    std::size_t longest_owed = 0;
    // Small rooms, and rooms that hold whole strings but end inside one now and then.
    const std::uint16_t rooms[] = {1, 2, 3, 4, 5, 6, 7, 19, 64, 301};
    for (std::size_t call = 0;; ++call) {
      const auto r = calls.call(rooms[call % std::size(rooms)]);
      output.insert(output.end(), r.output.begin(), r.output.end());
      if (r.finished == 1) break;
      const WorkArea& w = calls.area();
      if (!inside_string(w)) continue;
      const Bytes string = string_of(w, w.scalars.current_code);
      const std::size_t depth = w.scalars.stack_depth;
      ASSERT_LE(depth, string.size());
      ASSERT_EQ(owed_on_stack(w),
                Bytes(string.end() - static_cast<std::ptrdiff_t>(depth), string.end()));
      ++(w.resume_state == Resume::run ? cut_in_run : cut_in_string);
      longest_owed = std::max(longest_owed, depth);
    }
    EXPECT_TRUE(output == data);
    EXPECT_GT(cut_in_string, 1000u);
    EXPECT_GT(longest_owed, with_escapes ? 60u : 255u);
    if (with_escapes) {
      EXPECT_GT(cut_in_run, 100u);
    } else {
      EXPECT_EQ(cut_in_run, 0u);  // no 0x90, no runs
    }
  }
}

// The next call takes the rest of a cut string from the stack, not from the chain: with the
// chain's bytes spoiled after the cut, it still puts out the string's own rest.
TEST(Method10Decoder, CutStringResumesFromTheStackNotTheChain) {
  const Bytes data = periodic(20000, false);
  Calls calls(encoders::encode_method10(data));
  std::size_t produced = 0;
  for (;;) {
    const auto r = calls.call(5);
    ASSERT_EQ(r.finished, 0);
    produced += r.output.size();
    if (inside_string(calls.area()) && calls.area().scalars.stack_depth >= 100) break;
  }
  WorkArea& w = calls.area();
  const std::uint16_t depth = w.scalars.stack_depth;
  for (auto& suffix : w.suffix_table) suffix = static_cast<std::uint8_t>(suffix ^ 0x5A);
  const auto r = calls.call(depth);
  EXPECT_EQ(r.output, Bytes(data.begin() + static_cast<std::ptrdiff_t>(produced),
                            data.begin() + static_cast<std::ptrdiff_t>(produced + depth)));
}

// x[1] to x[7937] as literals: entry n is x[n] x[n + 1], all 7,935 written with age 2, and the
// last literal's update is the member's first recycling scan.
Bytes fill_bytes() {
  Bytes x(7938);
  for (std::size_t i = 1; i < x.size(); ++i) x[i] = static_cast<std::uint8_t>('a' + i % 26);
  return x;
}

// A scan that meets an age of 0 takes the first such entry, even though the scan goes on to the
// entry that reaches 0; a later 0 in the same scan wraps to 255 and stays there. No stream can
// leave an age of 0 behind, so the ages are set in the stored state before the scan.
TEST(Method10Decoder, RecyclingScanTakesTheFirstAgeOfZero) {
  struct Case {
    const char* what;
    std::uint16_t cursor;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> ages;  // set before the scan
    std::uint16_t slot;
    std::uint16_t stop;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> after;  // ages after it
  };
  const Case cases[] = {
      {"within the first eight entries",
       1,
       {{2, 3}, {3, 0}, {4, 0}, {5, 1}},
       3,
       5,
       {{2, 2}, {3, 2}, {4, 255}, {5, 0}, {6, 2}}},
      {"further on",
       1,
       {{12, 0}, {13, 3}, {14, 0}, {20, 1}},
       12,
       20,
       {{2, 1}, {11, 1}, {12, 2}, {13, 2}, {14, 255}, {19, 1}, {20, 0}, {21, 2}}},
      {"across the end of the table",
       7932,
       {{7933, 0}, {7934, 0}, {7935, 3}, {1, 1}},
       7933,
       1,
       {{7932, 2}, {7933, 2}, {7934, 255}, {7935, 2}, {1, 0}, {2, 2}}},
  };
  const Bytes x = fill_bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlaggedCodes codes;
    for (std::size_t i = 1; i <= 7937; ++i) codes.literal(x[i]);
    codes.reference(c.slot);  // the entry just written: x[7936] x[7937]
    codes.end();
    Calls calls(codes.stream());
    auto r = calls.call(7936);  // stops with the dictionary full, before any scan
    ASSERT_EQ(r.finished, 0);
    ASSERT_EQ(calls.area().scalars.last_entry, max_entry);
    calls.area().scalars.recycle_cursor = c.cursor;
    for (auto [entry, age] : c.ages) calls.area().age_table[entry] = age;

    r = calls.call(1);  // the last literal and its scan
    ASSERT_EQ(r.finished, 0);
    EXPECT_EQ(r.output, Bytes{x[7937]});
    const WorkArea& area = calls.area();
    EXPECT_EQ(area.scalars.recycle_cursor, c.stop);
    for (auto [entry, age] : c.after) EXPECT_EQ(area.age_table[entry], age) << "entry " << entry;
    EXPECT_EQ(area.prefix_table[c.slot], -1 - x[7936]);
    EXPECT_EQ(area.suffix_table[c.slot], x[7937]);

    r = calls.call(100);
    EXPECT_EQ(r.finished, 1);
    EXPECT_EQ(r.output, (Bytes{x[7936], x[7937]}));
  }
}

// With all 7,935 entries written, the 13-bit references 7,936 to 8,191 name no entry: each
// gives 0xFF, counts as a reference in the history, and is the prefix of the next entry.
TEST(Method10Decoder, InvalidReferenceWithTheDictionaryFull) {
  const Bytes x = fill_bytes();
  for (unsigned invalid : {7936u, 8191u}) {
    SCOPED_TRACE(invalid);
    FlaggedCodes codes;
    for (std::size_t i = 1; i <= 7936; ++i) codes.literal(x[i]);
    codes.reference(invalid);
    codes.reference(2);  // the entry the invalid reference's update wrote
    codes.end();
    Calls calls(codes.stream());
    ASSERT_EQ(calls.call(7936).finished, 0);
    ASSERT_EQ(calls.area().scalars.ring_references, 0);

    // The first scan laps the table (all ages 2) and takes entry 2: x[7936] then 0xFF.
    auto r = calls.call(1);
    ASSERT_EQ(r.finished, 0);
    EXPECT_EQ(r.output, Bytes{0xFF});
    EXPECT_EQ(calls.area().scalars.ring_references, 1);
    EXPECT_EQ(calls.area().scalars.previous_code, static_cast<std::int16_t>(invalid));

    // Entry 2 walked has age 4; the next scan takes entry 3 for (invalid, x[7936]).
    r = calls.call(2);
    ASSERT_EQ(r.finished, 0);
    EXPECT_EQ(r.output, (Bytes{x[7936], 0xFF}));
    EXPECT_EQ(calls.area().prefix_table[3], static_cast<std::int16_t>(invalid));
    EXPECT_EQ(calls.area().suffix_table[3], x[7936]);
    EXPECT_EQ(calls.area().scalars.ring_references, 2);

    EXPECT_EQ(calls.call(100).finished, 1);
  }
}

// What each call returns and counts where the stop rules meet, the whole stream being the last
// block: a call that stops inside a string or a run returns 0 even with the input used up.
TEST(Method10Decoder, PerCallResultsOfTheStopRules) {
  struct Step {
    std::uint16_t room;
    std::uint8_t finished;
    Bytes output;
    std::uint16_t consumed;
  };
  struct Case {
    const char* what;
    Bytes stream;
    std::vector<Step> steps;
  };
  // Literals, then a two-byte reference that ends on a byte boundary with no end code.
  FlaggedCodes in_string;
  Bytes string_out;
  for (std::uint8_t b = 'A';
       (in_string.writer().bit_count() + 1 + in_string.width()) % 8 != 0 || string_out.size() < 2;
       ++b) {
    in_string.literal(b);
    string_out.push_back(b);
  }
  in_string.reference(1);  // "AB"
  const auto string_size = static_cast<std::uint16_t>(string_out.size());
  string_out.push_back('A');
  // Eight literals, 72 bits: five 'B's, then 'A' and a count of 5 for four more; no end code.
  FlaggedCodes in_run;
  for (std::uint8_t b : hex("42 42 42 42 42 41 90 05")) in_run.literal(b);

  const Case cases[] = {
      {"the end code counts the bytes behind it as consumed",
       hex("82 08 1D FF FF"),
       {{4096, 1, hex("41 42 41 42"), 5}}},
      {"room used up at a code boundary leaves a partly used byte",
       hex("82 08 1D"),
       {{4, 0, hex("41 42 41 42"), 2}, {4096, 1, {}, 1}}},
      {"room used up inside a string with the input used up",
       in_string.stream(),
       {{static_cast<std::uint16_t>(string_size + 1), 0, string_out,
         static_cast<std::uint16_t>(in_string.stream().size())},
        {4096, 1, {'B'}, 0}}},
      {"room used up inside a run with the input used up",
       in_run.stream(),
       {{7, 0, text("BBBBBAA"), 9}, {4096, 1, text("AAA"), 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Calls calls(c.stream);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& step = c.steps[i];
      const auto r = calls.call(step.room);
      EXPECT_EQ(r.finished, step.finished);
      EXPECT_EQ(r.output, step.output);
      EXPECT_EQ(r.consumed, step.consumed);
    }
  }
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
