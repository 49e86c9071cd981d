// The streaming encoders: every stream decodes through our decoders to the exact input, and is
// the same for every division of the input and of the output room; an encoder touches no byte
// outside the work memory it states, and no output depends on what that memory held before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "archive/encoders/encoders.h"
#include "extractor/decoders/block_decoder.h"
#include "extractor/decoders/lzw.h"
#include "extractor/decoders/method10.h"
#include "extractor/decoders/method11.h"
#include "extractor/decoders/runlength.h"
#include "support/sample_data.h"
#include "support/split_harness.h"

namespace zum::archive {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// ---- Work memory with guards on both sides, filled with noise that changes from run to run.

constexpr std::size_t guard_size = 256;
constexpr std::uint8_t guard_byte = 0x5A;

// One vector holds 256 guard bytes, the work memory and 256 more guard bytes: a size of 1,000
// makes 1,512 bytes with the region at indexes 256 to 1,255. The region is a pointer into that
// vector, so this object must outlive the encoder's use of it.
class GuardedRegion {
 public:
  GuardedRegion(std::size_t size, std::uint32_t noise)
      : size_(size), bytes_(size + 2 * guard_size) {
    // Paints everything as guard first, then overwrites the middle with noise. The same noise seed
    // gives the same contents, so a failing case can be repeated.
    std::fill(bytes_.begin(), bytes_.end(), guard_byte);
    std::mt19937 rng(noise);
    for (std::size_t i = 0; i < size; ++i)
      bytes_[guard_size + i] = static_cast<std::uint8_t>(rng());
  }
  // A size of zero gives a null region, as for method 3, which asks for no work memory.
  Region region() { return Region{size_ == 0 ? nullptr : bytes_.data() + guard_size}; }
  bool guards_intact() const {
    // One index checks both sides: byte i of the front guard and byte i of the guard behind the
    // work memory.
    for (std::size_t i = 0; i < guard_size; ++i)
      if (bytes_[i] != guard_byte || bytes_[guard_size + size_ + i] != guard_byte) return false;
    return true;
  }

 private:
  std::size_t size_;
  Bytes bytes_;
};

// ---- The encoders behind one face.

enum class Kind { m3, m8, m9, m10, m11, m11_survey, m11_lazy };

// The width counts for Kind::m8 alone: begin hands it to the encoder, and the round trip expects
// it as the stream's first byte.
struct MethodCase {
  const char* name;
  Kind kind;
  unsigned width = 13;  // method 8
};

// GoogleTest finds this by argument lookup and prints the name in place of the struct's raw bytes.
void PrintTo(const MethodCase& m, std::ostream* os) {
  *os << m.name;
}

// Holds one encoder of each class and sends every call to the one the kind selects; the others are
// built but never begun. The order is begin once, feed until the input is taken, then finish until
// it reports done.
class AnyEncoder {
 public:
  // The second region has a size only for the three method 11 kinds. Its noise seed is one higher,
  // so the two blocks do not start with the same contents.
  AnyEncoder(const MethodCase& m, std::uint32_t noise)
      : m_(m),
        first_(first_size(m.kind), noise),
        second_(m.kind == Kind::m11 || m.kind == Kind::m11_survey || m.kind == Kind::m11_lazy
                    ? Method11Encoder::work_size_second
                    : 0,
                noise + 1) {}
  // Static, because the constructor calls it while the members are still being initialized. The
  // default covers all three method 11 kinds.
  static std::size_t first_size(Kind k) {
    switch (k) {
      case Kind::m3:
        return 0;
      case Kind::m8:
      case Kind::m9:
        return LzwEncoder::work_size;
      case Kind::m10:
        return Method10Encoder::work_size;
      default:
        return Method11Encoder::work_size_first;
    }
  }
  // whole: the input, for the survey; seed: how the survey divides it.
  bool begin(std::span<const std::uint8_t> whole, std::uint32_t seed) {
    // Only the LZW begin can refuse; the other branches report true whatever happens. A kind added
    // to the enum without a case here falls out of the switch and counts as refused.
    switch (m_.kind) {
      case Kind::m3:
        m3_.begin();
        return true;
      case Kind::m8:
        return lzw_.begin(first_.region(), {true, m_.width});
      case Kind::m9:
        // The flag and width must agree with the 0 and 13 that decode passes to lzw::init, just as
        // method 8's true pairs with its 1.
        return lzw_.begin(first_.region(), {false, 13});
      case Kind::m10:
        m10_.begin(first_.region());
        return true;
      case Kind::m11:
        m11_.begin(first_.region(), second_.region());
        return true;
      case Kind::m11_lazy:
        // The real parse as the counting one, with short searches.
        m11_.begin(first_.region(), second_.region(), {.depth = 8, .lazy = true, .optimal = false});
        return true;
      case Kind::m11_survey:
        m11_.begin(first_.region(), second_.region());
        // The survey too may come in any division: one piece, or random ones.
        if (seed % 2 == 0) {
          // Even seeds survey in one piece, odd ones in pieces of 1 to 3,000 bytes. The round
          // trip's first input uses seeds 1 to 4, so its reference is surveyed in pieces and the
          // next encoding in one, and the two streams must still match.
          m11_.survey(whole.data(), whole.size());
        } else {
          std::mt19937 rng(seed);
          for (std::size_t at = 0; at < whole.size();) {
            const std::size_t n = std::min<std::size_t>(whole.size() - at, 1 + rng() % 3000);
            m11_.survey(whole.data() + at, n);
            at += n;
          }
        }
        // Has to come before the first feed, and is called even when the survey was given no
        // bytes.
        m11_.end_survey();
        return true;
    }
    return false;
  }
  FeedResult feed(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t room) {
    switch (m_.kind) {
      case Kind::m3:
        return m3_.feed(in, n, out, room);
      case Kind::m8:
      case Kind::m9:
        return lzw_.feed(in, n, out, room);
      case Kind::m10:
        return m10_.feed(in, n, out, room);
      default:
        return m11_.feed(in, n, out, room);
    }
  }
  FinishResult finish(std::uint8_t* out, std::size_t room) {
    switch (m_.kind) {
      case Kind::m3:
        return m3_.finish(out, room);
      case Kind::m8:
      case Kind::m9:
        return lzw_.finish(out, room);
      case Kind::m10:
        return m10_.finish(out, room);
      default:
        return m11_.finish(out, room);
    }
  }
  bool guards_intact() const { return first_.guards_intact() && second_.guards_intact(); }

 private:
  MethodCase m_;
  GuardedRegion first_, second_;
  Method3Encoder m3_;
  LzwEncoder lzw_;
  Method10Encoder m10_;
  Method11Encoder m11_;
};

// How the input is cut into pieces and how much room each call gets.
struct Division {
  const char* name;
  // Both functions draw from the generator that encode seeds, so a random division repeats for the
  // same seed. They may return anything: encode raises 0 to 1 and cuts a piece to the input that
  // is left.
  std::function<std::size_t(std::mt19937&)> piece;
  std::function<std::size_t(std::mt19937&)> room;
};

struct Encoded {
  Bytes stream;
  std::string fault;  // empty when the encoder kept its contract
  bool valid = true;  // as finish reported it
};

// surveyed: what a surveyed method 11 is surveyed with (the input when absent).
Encoded encode(const MethodCase& m, std::span<const std::uint8_t> input, const Division& d,
               std::uint32_t seed, std::optional<std::span<const std::uint8_t>> surveyed = {}) {
  Encoded r;
  // The multiplier is odd, so different seeds give different noise even when the product wraps.
  // Equal streams from two seeds therefore also show that the old contents of the work memory do
  // not matter.
  AnyEncoder enc(m, seed * 7919u + 13);
  // An absent survey falls back to the input, while a present but empty one stays empty and
  // surveys nothing.
  if (!enc.begin(surveyed.value_or(input), seed)) {
    r.fault = "begin refused";
    return r;
  }
  std::mt19937 rng(seed);
  Bytes room;
  constexpr std::uint8_t scribble = 0xC3;
  constexpr std::size_t room_guard = 16;
  // Hands out a fresh buffer for each call: n usable bytes, then 16 scribbled ones. With a room of
  // 3 it holds 19 bytes, and room_kept looks at indexes 3 to 18.
  auto take_room = [&] {
    const std::size_t n = std::max<std::size_t>(d.room(rng), 1);
    room.assign(n + room_guard, scribble);
    return n;
  };
  auto room_kept = [&](std::size_t n, std::size_t written) {
    if (written > n) return false;
    for (std::size_t i = n; i < room.size(); ++i)
      if (room[i] != scribble) return false;
    return true;
  };
  std::size_t at = 0;
  // Counts calls in a row that neither take nor write. Two are let pass and the third is a fault,
  // so a stuck encoder fails the test and does not hang it. The count carries over from piece to
  // piece and into finish.
  int idle = 0;
  while (at < input.size()) {
    const std::size_t piece = std::min(std::max<std::size_t>(d.piece(rng), 1), input.size() - at);
    std::size_t done = 0;
    // The encoder is shown the current piece only. What it leaves untaken is offered again with
    // new room before the next piece is drawn.
    while (done < piece) {
      const std::size_t n = take_room();
      const FeedResult f = enc.feed(input.data() + at + done, piece - done, room.data(), n);
      // Checked ahead of the copy below, because a written count above the room could carry the
      // copied range past the end of the buffer.
      if (f.taken > piece - done || !room_kept(n, f.written)) {
        r.fault = "feed went past what it was given";
        return r;
      }
      r.stream.insert(r.stream.end(), room.begin(), room.begin() + f.written);
      done += f.taken;
      idle = f.taken == 0 && f.written == 0 ? idle + 1 : 0;
      if (idle > 2) {
        r.fault = "feed made no progress";
        return r;
      }
    }
    at += piece;
  }
  // Runs at least once, so empty input still gets its closing bytes, such as method 8's width.
  for (;;) {
    const std::size_t n = take_room();
    const FinishResult f = enc.finish(room.data(), n);
    if (!room_kept(n, f.written)) {
      r.fault = "finish went past its room";
      return r;
    }
    r.stream.insert(r.stream.end(), room.begin(), room.begin() + f.written);
    // Overwritten by each call, so the verdict of the last finish is the one that stands.
    r.valid = f.valid;
    // Leaves before the idle count, so a closing call that writes nothing is not held against the
    // encoder.
    if (f.done) break;
    idle = f.written == 0 ? idle + 1 : 0;
    if (idle > 2) {
      r.fault = "finish made no progress";
      return r;
    }
  }
  // Looked at after the last finish, so one check covers begin, the survey, every feed and every
  // finish.
  if (!enc.guards_intact()) r.fault = "touched memory outside the work memory it states";
  return r;
}

// ---- Decoding through our decoders, as the pipeline drives them.

Bytes work_area(work_area_size);

// Gives the matching decoder the stream in one piece. All kinds but method 3 share work_area, so
// each init starts on whatever the decode before it left there. Surveyed and lazy method 11 take
// the same default branch as the plain one: the choice of tree or parse needs no other decoder.
testing::SplitResult decode(const MethodCase& m, std::span<const std::uint8_t> stream,
                            std::size_t max_output) {
  const testing::SplitPlan plan = testing::whole_plan(stream.size());
  std::uint8_t* w = work_area.data();
  // Fits an expand that needs work memory to the five-argument form run_split calls, by slipping w
  // in before the last argument. Both captures are by value, so the returned function stays good
  // after this helper returns.
  auto with_work = [w](ExpandFn f) {
    return [w, f](const std::uint8_t* in, std::uint16_t& ic, std::uint8_t* out, std::uint16_t& oc,
                  std::uint16_t last) { return f(in, ic, out, oc, w, last); };
  };
  switch (m.kind) {
    case Kind::m3:
      return testing::run_split([] { runlength::init(); }, runlength::expand, stream, plan,
                                max_output);
    case Kind::m8: {
      // Without a first byte there is no width to read, so the lookup below must not be reached.
      if (stream.empty()) return {};
      const std::uint16_t width = stream[0];
      // The width byte is not part of the codes: it goes to init and is skipped, so the plan is
      // made anew for a stream one byte shorter.
      return testing::run_split([w, width] { lzw::init(w, width, 1); }, with_work(lzw::expand),
                                stream.subspan(1), testing::whole_plan(stream.size() - 1),
                                max_output);
    }
    case Kind::m9:
      return testing::run_split([w] { lzw::init(w, 13, 0); }, with_work(lzw::expand), stream, plan,
                                max_output);
    case Kind::m10:
      return testing::run_split([w] { method10::init(w); }, with_work(method10::expand), stream,
                                plan, max_output);
    default:
      return testing::run_split([w] { method11::init(w); }, with_work(method11::expand), stream,
                                plan, max_output);
  }
}

// ---- Inputs.

struct Input {
  std::string name;
  Bytes bytes;
  bool large = false;  // divisions with the smallest steps are left out
};

// The lengths sit around the points where run coding changes. Three equal bytes stay as they are
// and four are coded, and a one-byte count ends at 255, hence 254 to 257 and 509 and 510 (2 x
// 255). The 70,000 zeros go past what 16 bits can count, and 0x90, the escape byte, comes alone
// and in runs.
Bytes runs() {
  Bytes out;
  const std::pair<std::uint8_t, std::size_t> parts[] = {
      {'A', 1},   {'B', 2},   {'C', 3},   {'D', 4},    {'E', 5},    {0x90, 1},  {'F', 254},
      {'G', 255}, {'H', 256}, {'I', 257}, {0x90, 300}, {'J', 509},  {'K', 510}, {'L', 1000},
      {0, 70000}, {'M', 3},   {0x90, 2},  {'M', 4},    {0xFF, 100}, {'N', 1}};
  for (auto [b, n] : parts) out.insert(out.end(), n, b);
  return out;
}

Bytes text(std::size_t n, std::uint32_t seed) {
  // Plain ASCII only. The survey test appends 0xFE as a value that text never contains, so no word
  // here may hold that byte.
  static constexpr const char* vocabulary[] = {
      "the ",    "archive ", "member ", "header ", "of ",     "a ",          "window ",
      "bytes ",  "code ",    "tree ",   "and ",    "to ",     "expands ",    "\r\n",
      "stored ", "method ",  "eleven ", "run ",    "length ", "dictionary ", "is "};
  return testing::words(n, seed, vocabulary);
}

Bytes read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A directory is listed in no fixed order; sorting keeps the inputs, and the seeds counted along
// them, the same from run to run. The extension must match in case too, so ".txt" is not ".TXT".
std::vector<fs::path> files_in(const char* dir, const char* extension) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == extension) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// Built at the first call and then shared, so the files are read once for all the methods.
const std::vector<Input>& inputs() {
  static const std::vector<Input> all = [] {
    std::vector<Input> v;
    v.push_back({"empty", {}});
    v.push_back({"one byte", {0x41}});
    v.push_back({"one 0x90", {0x90}});
    v.push_back({"two bytes", {0x00, 0xFF}});
    v.push_back({"runs", runs()});
    v.push_back({"text", text(20000, 3)});
    v.push_back({"random", testing::random_bytes(40000, 5)});
    v.push_back({"every byte value", [] {
                   Bytes b(256);
                   for (unsigned i = 0; i < 256; ++i) b[i] = static_cast<std::uint8_t>(i);
                   return b;
                 }()});
    for (const auto& p : files_in(ZUM_SUITE_STAGE, ".TXT"))
      v.push_back({"SUITE " + p.filename().string(), read_file(p)});
    for (const auto& p : files_in(ZUM_GALLERY_STAGE, ".BMP"))
      v.push_back({"GALLERY " + p.filename().string(), read_file(p), true});
    // Over 1 MB: text, pictures and noise after one another, past every table's size.
    Bytes big = text(400000, 9);
    // The texts and the noise make 700,000 bytes together; each picture adds 60,000 at most.
    for (const auto& p : files_in(ZUM_GALLERY_STAGE, ".BMP")) {
      const Bytes b = read_file(p);
      big.insert(big.end(), b.begin(),
                 b.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(b.size(), 60000)));
    }
    testing::append(big, testing::random_bytes(100000, 11));
    testing::append(big, text(200000, 12));
    v.push_back({"over 1 MB", big, true});
    return v;
  }();
  return all;
}

// ---- The divisions.

const Division whole{"one piece", [](std::mt19937&) { return SIZE_MAX; },
                     [](std::mt19937&) { return std::size_t{1} << 20; }};
// With one input byte per call, a run or a match has to be carried in the encoder's state from
// call to call.
const Division bytewise{"a byte at a time, room 3", [](std::mt19937&) { return std::size_t{1}; },
                        [](std::mt19937&) { return std::size_t{3}; }};
const Division random_small{"random pieces, room 1 to 40",
                            [](std::mt19937& r) { return std::size_t{1} + r() % 5000; },
                            [](std::mt19937& r) { return std::size_t{1} + r() % 40; }};
// An encoder with several bytes ready, such as method 3's 0x90 and count, can hand over just one
// and must keep the rest for later calls.
const Division random_tiny_room{"random pieces, room 1",
                                [](std::mt19937& r) { return std::size_t{1} + r() % 300; },
                                [](std::mt19937&) { return std::size_t{1}; }};
// Still cuts the input as finely as possible but leaves the output ample room; large inputs get
// this one in place of the two with tiny rooms.
const Division bytewise_large_room{"a byte at a time, room 4096",
                                   [](std::mt19937&) { return std::size_t{1}; },
                                   [](std::mt19937&) { return std::size_t{4096}; }};

// For method 8, widths 9 and 13 are the two ends of the range that begin accepts.
const MethodCase methods[] = {
    {"method 3", Kind::m3},
    {"method 8 width 9", Kind::m8, 9},
    {"method 8 width 12", Kind::m8, 12},
    {"method 8 width 13", Kind::m8, 13},
    {"method 9", Kind::m9},
    {"method 10", Kind::m10},
    {"method 11", Kind::m11},
    {"method 11 surveyed", Kind::m11_survey},
    {"method 11 lazy", Kind::m11_lazy},
};

class RoundTrip : public ::testing::TestWithParam<MethodCase> {};

TEST_P(RoundTrip, EveryInputDecodesAndEveryDivisionGivesTheSameStream) {
  const MethodCase m = GetParam();
  // Counts on through all inputs and divisions, so no two encodings in one run of the test share
  // their noise or their random cuts.
  std::uint32_t seed = 1;
  for (const Input& input : inputs()) {
    SCOPED_TRACE(input.name);
    const Encoded reference = encode(m, input.bytes, whole, seed++);
    ASSERT_EQ(reference.fault, "");
    ASSERT_TRUE(reference.valid);
    if (m.kind == Kind::m8) {
      ASSERT_FALSE(reference.stream.empty());
      EXPECT_EQ(reference.stream[0], m.width) << "the width byte comes first";
    }
    // The limit lies 4,096 bytes above the input's size, which leaves room for a stream that
    // decodes to too much to show it.
    const testing::SplitResult decoded = decode(m, reference.stream, input.bytes.size() + 4096);
    ASSERT_EQ(decoded.fault, "");
    ASSERT_TRUE(decoded.finished);
    ASSERT_TRUE(decoded.output == input.bytes) << "decodes to " << decoded.output.size()
                                               << " bytes, not the input's " << input.bytes.size();
    std::vector<const Division*> divisions = {&random_small};
    if (input.large) {
      divisions.push_back(&bytewise_large_room);
    } else {
      divisions.push_back(&bytewise);
      divisions.push_back(&random_tiny_room);
    }
    for (const Division* d : divisions) {
      SCOPED_TRACE(d->name);
      const Encoded again = encode(m, input.bytes, *d, seed++);
      ASSERT_EQ(again.fault, "");
      ASSERT_TRUE(again.stream == reference.stream)
          << again.stream.size() << " bytes against " << reference.stream.size();
    }
  }
}

// GoogleTest takes only letters, digits and underscores in these names, so "method 8 width 9"
// becomes "method_8_width_9".
INSTANTIATE_TEST_SUITE_P(Methods, RoundTrip, ::testing::ValuesIn(methods), [](const auto& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (c == ' ') c = '_';
  return n;
});

// Known streams, byte for byte: the smallest members show the layout each method starts with.
TEST(Streams, SmallMembersHaveTheirExactBytes) {
  struct Case {
    MethodCase m;
    Bytes input;
    Bytes stream;
  };
  // Method 3 writes a run as the byte, 0x90 and the total count, and a plain 0x90 as 0x90 0x00.
  // The method 9 codes are packed from the lowest bit up: A is 65, B is 66, AB is 257 and the
  // closing ABA is 259, so four codes of 9 bits fill 36 bits, or five bytes.
  const Case cases[] = {
      {{"method 3", Kind::m3}, {}, {}},
      {{"method 3", Kind::m3}, {0x41, 0x41, 0x41, 0x41}, {0x41, 0x90, 0x04}},
      {{"method 3", Kind::m3}, {0x41, 0x41, 0x41}, {0x41, 0x41, 0x41}},
      {{"method 3", Kind::m3}, {0x90, 0x90}, {0x90, 0x00, 0x90, 0x00}},
      {{"method 9", Kind::m9}, {}, {}},
      // Codes 65, 66, 257 of 9 bits, then 65.
      {{"method 9", Kind::m9},
       {0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x41},
       {0x41, 0x84, 0x04, 0x1C, 0x08}},
      {{"method 8", Kind::m8, 12}, {}, {12}},
      {{"method 10", Kind::m10}, {}, {0x01}},
      {{"method 10", Kind::m10}, {0x41, 0x42, 0x41, 0x42}, {0x82, 0x08, 0x1D}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m.name);
    const Encoded e = encode(c.m, c.input, whole, 1);
    ASSERT_EQ(e.fault, "");
    EXPECT_EQ(e.stream, c.stream);
  }
}

TEST(Lzw, WidthsOutsideNineToThirteenAreRefused) {
  // 8 and 14 lie just outside the range, 0 and 255 far from it. The work memory has its full size,
  // so the width is the only ground for refusal.
  for (unsigned width : {0u, 8u, 14u, 255u}) {
    GuardedRegion work(LzwEncoder::work_size, 1);
    LzwEncoder enc;
    EXPECT_FALSE(enc.begin(work.region(), {true, width})) << width;
  }
}

// Method 11's header: the entry count, the width, and a tree whose leaves cover what it needs.
TEST(Method11, ShortInputGetsATreeOfItsOwnSymbolsLongInputOneOfAll) {
  struct Case {
    const char* name;
    Bytes input;
    unsigned entries;  // 2 x (leaves - 1)
    unsigned width;
  };
  // One byte value and the end code are 2 leaves, so 2 x 1 = 2 entries; two values make 3 leaves
  // and 4 entries. Past the sample, 256 literals, the end code and 58 lengths make 315 leaves, so
  // 2 x 314 = 628.
  const Case cases[] = {
      {"empty: the end code and one literal", {}, 2, 9},
      {"one byte", {0x41}, 2, 9},
      {"two byte values", {0x41, 0x42}, 4, 9},
      // Beyond the sample: every literal, the end code and the 58 lengths.
      {"longer than the sample", testing::random_bytes(Method11Encoder::sample_size + 1, 2), 628,
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Encoded e = encode({"method 11", Kind::m11}, c.input, whole, 1);
    ASSERT_EQ(e.fault, "");
    ASSERT_GE(e.stream.size(), 3u);
    // The count is stored low byte first: 628 is 0x0274, so the stream starts 0x74 0x02, and the
    // width follows as the third byte.
    EXPECT_EQ(e.stream[0] | e.stream[1] << 8, static_cast<int>(c.entries));
    EXPECT_EQ(e.stream[2], c.width);
  }
}

// The survey counts the whole member: on input longer than the sample, whose later part differs
// from its start, its tree fits better than the sample's.
TEST(Method11, SurveyedTreeFitsInputThatChangesAfterTheSample) {
  // The run of 'a' fills the sample exactly, so none of the text behind it is counted unless there
  // is a survey.
  Bytes input(Method11Encoder::sample_size, 'a');
  testing::append(input, text(200000, 4));
  const Encoded sampled = encode({"method 11", Kind::m11}, input, whole, 1);
  const Encoded surveyed = encode({"method 11 surveyed", Kind::m11_survey}, input, whole, 1);
  ASSERT_EQ(sampled.fault, "");
  ASSERT_EQ(surveyed.fault, "");
  EXPECT_LT(surveyed.stream.size(), sampled.stream.size());
}

// A surveyed encoder fed other bytes than it surveyed: still a true stream while every byte value
// fed was surveyed, and a report, never a stream that decodes to something else, when one was not.
TEST(Method11, FedInputThatTheSurveyDidNotSee) {
  struct Case {
    const char* name;
    Bytes surveyed;
    Bytes fed;
    bool valid;
  };
  const Bytes abc = text(3000, 21);
  Bytes abc_then_new = abc;
  abc_then_new.push_back(0xFE);  // text holds no 0xFE
  // Has the same count of every byte value as the original, so only the order differs from what
  // was surveyed.
  Bytes reversed(abc.rbegin(), abc.rend());
  Bytes longer = text(60000, 22);
  Bytes longer_other = text(60000, 23);
  const Case cases[] = {
      {"the same bytes", abc, abc, true},
      {"the same byte values in another order", abc, reversed, true},
      {"another text of the same words, beyond the sample", longer, longer_other, true},
      {"a byte value the survey never saw", abc, abc_then_new, false},
      {"nothing surveyed, something fed", {}, {0x41}, false},
  };
  const MethodCase m{"method 11 surveyed", Kind::m11_survey};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The seed is even, so the survey takes its bytes in one piece.
    const Encoded e = encode(m, c.fed, whole, 2, std::span<const std::uint8_t>(c.surveyed));
    // A byte the survey missed is no breach of the contract: the encoder must still finish within
    // its room and tell of it through valid alone.
    ASSERT_EQ(e.fault, "");
    EXPECT_EQ(e.valid, c.valid);
    if (!c.valid) continue;
    const testing::SplitResult d = decode(m, e.stream, c.fed.size() + 4096);
    EXPECT_TRUE(d.output == c.fed);
  }
}

}  // namespace
}  // namespace zum::archive
