// The one loop that drives a decoder: every method's data fed in one piece, a byte at a time and
// at random split points with small room gives the same output and the same stop, sound or
// damaged; the width byte, the size limit, failing steps and a decoder that breaks its contract.
#include "format/drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "archiver/encoders/encoders.h"
#include "support/sample_data.h"

namespace zum::format {
namespace {

using Bytes = std::vector<std::uint8_t>;

// How the data is divided: the input buffer's size, what each read returns (fewer bytes than
// asked stand for a read that stops short; the next read goes on), and the room each call gets.
struct Plan {
  std::string name;
  std::uint16_t in_size;
  std::function<std::uint16_t(std::uint16_t want)> read_count;
  std::function<std::uint16_t()> room;
};

// smallest_room: the least room the method's decoder can always use (method 11 waits for room
// above its longest match, 255 bytes; the extractor offers 501 at least).
std::vector<Plan> plans(std::uint16_t smallest_room = 1) {
  auto rng = std::make_shared<std::mt19937>(22);
  auto pick = [rng](unsigned lo, unsigned hi) {
    return static_cast<std::uint16_t>(std::uniform_int_distribution<unsigned>(lo, hi)(*rng));
  };
  return {
      {"one piece", 65024, [](std::uint16_t want) { return want; },
       [] { return std::uint16_t{4096}; }},
      {"a byte at a time", 1, [](std::uint16_t want) { return want; },
       [] { return std::uint16_t{4096}; }},
      {"random splits, room " + std::to_string(smallest_room) + " to " +
           std::to_string(smallest_room + 8),
       700, [pick](std::uint16_t want) { return want == 0 ? want : pick(1, want); },
       [pick, smallest_room] { return pick(smallest_room, smallest_room + 8u); }},
      {"random splits, room as the extractor offers it", 65024,
       [pick](std::uint16_t want) { return want == 0 ? want : pick(1, want); },
       [pick] { return pick(501, 65535); }},
  };
}

// Records what the driver hands on; can fail the read or the write at a chosen call.
template <bool Checked, bool StoredFirst>
struct Steps {
  static constexpr bool checked = Checked;
  static constexpr bool stored_size_first = StoredFirst;
  Steps(const Bytes& d, const Plan& p) : data(d), plan(p) {}
  const Bytes& data;
  const Plan& plan;
  std::size_t at = 0;
  Bytes out;
  Bytes room_buffer = Bytes(65535);
  std::uint16_t largest_room = 0;
  int reads = 0;
  int fail_read_at = -1;   // the read of this number fails
  int fail_write_at = -1;  // the piece of this number fails
  int pieces = 0;
  int empty_pieces = 0;
  bool runaway = false;
  std::vector<std::uint32_t> progress;

  bool read(std::uint8_t* into, std::uint16_t want, std::uint16_t& got) {
    if (reads++ == fail_read_at) return false;
    const auto available =
        static_cast<std::uint16_t>(std::min<std::size_t>(want, data.size() - at));
    got = std::min(available, plan.read_count(available));
    if (got != 0) std::memcpy(into, data.data() + at, got);
    at += got;
    return true;
  }
  std::uint8_t* room(std::uint16_t& size) {
    size = plan.room();
    return room_buffer.data();
  }
  bool take(const std::uint8_t* bytes, std::uint16_t n, std::uint32_t produced) {
    if (pieces++ == fail_write_at) return false;
    largest_room = std::max(largest_room, n);
    return keep(bytes, n, produced);
  }
  bool pass(const std::uint8_t* bytes, std::uint16_t n, std::uint32_t produced) {
    if (pieces++ == fail_write_at) return false;
    return keep(bytes, n, produced);
  }
  bool keep(const std::uint8_t* bytes, std::uint16_t n, std::uint32_t produced) {
    // A drive that goes on making empty pieces would never end: stopped, and told.
    empty_pieces = n == 0 ? empty_pieces + 1 : 0;
    if (empty_pieces > 100000) {
      runaway = true;
      return false;
    }
    out.insert(out.end(), bytes, bytes + n);
    EXPECT_EQ(produced, out.size());
    return true;
  }
  void block_done(std::uint32_t read) { progress.push_back(read); }
};

struct Outcome {
  Stop stop;
  Bytes out;
  std::uint16_t crc;
  std::uint32_t produced;
  std::uint8_t width;
};

template <bool Checked = false, bool StoredFirst = false>
Outcome run(const DecoderRow* decoder, const Bytes& data, std::uint32_t limit, const Plan& plan,
            int fail_read_at = -1, int fail_write_at = -1) {
  // A work area as dirty as a member of another method leaves it.
  std::vector<std::uint8_t> work(work_area_size);
  for (std::size_t i = 0; i < work.size(); ++i) work[i] = static_cast<std::uint8_t>(i * 37 + 11);
  Bytes in(plan.in_size);
  Steps<Checked, StoredFirst> steps(data, plan);
  steps.fail_read_at = fail_read_at;
  steps.fail_write_at = fail_write_at;
  const Driven d = drive({decoder, static_cast<std::uint32_t>(data.size()), limit, work.data(),
                          in.data(), plan.in_size},
                         steps);
  EXPECT_FALSE(steps.runaway) << "pieces of no output without end";
  EXPECT_LE(steps.largest_room, room_per_call);
  // Counted before it is handed on: a piece that could not be is counted too.
  if (d.stop != Stop::write_failed) {
    EXPECT_EQ(d.produced, steps.out.size());
  }
  // Progress is told in order, of data read, never past its end.
  EXPECT_TRUE(std::is_sorted(steps.progress.begin(), steps.progress.end()));
  for (std::uint32_t p : steps.progress) EXPECT_LE(p, data.size());
  return {d.stop, steps.out, d.crc, d.produced, d.width};
}

Bytes sample() {
  static const char* const vocabulary[] = {"block ", "room ", "the ", "decoder ", "\r\n",
                                           "width ", "a ",    "of ",  "member ",  "\x90\x90 "};
  Bytes data = testing::words(90000, 3, vocabulary);
  testing::append(data, testing::random_bytes(5000, 4));
  testing::append(data, Bytes(3000, 0x90));  // runs, and the run-length marker itself
  return data;
}

struct MethodCase {
  Method method;
  Bytes (*encode)(const Bytes&);
  std::uint16_t smallest_room = 1;
};

const MethodCase method_cases[] = {
    {Method::stored, [](const Bytes& d) { return d; }},
    {Method::run_length, [](const Bytes& d) { return encoders::encode_method3(d); }},
    {Method::lzw_width, [](const Bytes& d) { return encoders::encode_method8(d, 11, 1); }},
    {Method::lzw, [](const Bytes& d) { return encoders::encode_method9(d, 1); }},
    {Method::recycling_lzw, [](const Bytes& d) { return encoders::encode_method10(d); }},
    {Method::tree_lz77, [](const Bytes& d) { return encoders::encode_method11(d); }, 256},
};

const DecoderRow* row_of(Method m) {
  return m == Method::stored ? nullptr : find_decoder(number(m));
}

std::uint16_t crc_of(const Bytes& b) {
  return crc16_update(0, b.data(), b.size());
}

// The same stop and output from every plan.
void expect_same_everywhere(const MethodCase& m, const Bytes& packed, std::uint32_t limit,
                            const std::function<void(const Outcome&)>& check) {
  const std::vector<Plan> all = plans(m.smallest_room);
  std::vector<Outcome> outcomes;
  for (const Plan& plan : all) {
    SCOPED_TRACE(plan.name);
    outcomes.push_back(run(row_of(m.method), packed, limit, plan));
    check(outcomes.back());
  }
  // Stopped at the limit, each division has handed on what it made before the piece that would
  // pass it: pieces differ, so only the start of one and the same output is required.
  const Outcome& longest = *std::max_element(
      outcomes.begin(), outcomes.end(),
      [](const Outcome& a, const Outcome& b) { return a.out.size() < b.out.size(); });
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_EQ(outcomes[i].stop, outcomes[0].stop) << all[i].name;
    if (outcomes[i].stop == Stop::finished) {
      EXPECT_EQ(outcomes[i].crc, outcomes[0].crc) << all[i].name;
      EXPECT_TRUE(outcomes[i].out == outcomes[0].out) << all[i].name;
    } else {
      EXPECT_TRUE(std::equal(outcomes[i].out.begin(), outcomes[i].out.end(), longest.out.begin()))
          << all[i].name;
    }
  }
}

TEST(Drive, EveryMethodEveryDivisionSameOutput) {
  const Bytes data = sample();
  for (const MethodCase& c : method_cases) {
    SCOPED_TRACE(static_cast<int>(number(c.method)));
    const Bytes packed = c.encode(data);
    expect_same_everywhere(c, packed, static_cast<std::uint32_t>(data.size()),
                           [&](const Outcome& o) {
                             EXPECT_EQ(o.stop, Stop::finished);
                             EXPECT_TRUE(o.out == data);
                             EXPECT_EQ(o.crc, crc_of(data));
                           });
  }
}

// Damaged data: bytes changed in the middle, or the data cut short. Whatever the decoder makes of
// it, each division makes the same; the output never passes the limit.
TEST(Drive, EveryMethodDamagedSameStop) {
  const Bytes data = sample();
  for (const MethodCase& c : method_cases) {
    const Bytes packed = c.encode(data);
    struct Damage {
      const char* name;
      Bytes bytes;
    };
    Bytes flipped = packed;
    for (std::size_t i = packed.size() / 3; i < packed.size() / 3 + 8; ++i) flipped[i] ^= 0x5A;
    Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
    Bytes longer = packed;
    testing::append(longer, testing::random_bytes(3000, 9));
    const Damage damages[] = {
        {"bytes changed", flipped}, {"cut in half", cut}, {"more data", longer}};
    for (const Damage& damage : damages) {
      SCOPED_TRACE(std::to_string(number(c.method)) + ", " + damage.name);
      expect_same_everywhere(c, damage.bytes, static_cast<std::uint32_t>(data.size()),
                             [&](const Outcome& o) {
                               EXPECT_TRUE(o.stop == Stop::finished || o.stop == Stop::overrun)
                                   << static_cast<int>(o.stop);
                               EXPECT_LE(o.out.size(), data.size());
                               if (o.stop == Stop::finished) {
                                 EXPECT_EQ(o.crc, crc_of(o.out));
                               }
                             });
    }
  }
}

// A limit below the output: stopped before the piece that would pass it, the same in every
// division; what went out is the start of the member.
TEST(Drive, EveryMethodOutputPastTheLimitIsStopped) {
  const Bytes data = sample();
  for (const MethodCase& c : method_cases) {
    const Bytes packed = c.encode(data);
    for (std::uint32_t limit : {0u, 1u, 4097u, static_cast<std::uint32_t>(data.size() - 1)}) {
      SCOPED_TRACE(std::to_string(number(c.method)) + ", limit " + std::to_string(limit));
      for (const Plan& plan : plans(c.smallest_room)) {
        SCOPED_TRACE(plan.name);
        const Outcome o = run(row_of(c.method), packed, limit, plan);
        EXPECT_EQ(o.stop, Stop::overrun);
        ASSERT_LE(o.out.size(), limit);
        EXPECT_TRUE(std::equal(o.out.begin(), o.out.end(), data.begin()));
      }
      // Refused before anything is read, where the steps ask for it.
      if (c.method == Method::stored) {
        const Outcome o = run<false, true>(nullptr, packed, limit, plans()[0]);
        EXPECT_EQ(o.stop, Stop::overrun);
        EXPECT_TRUE(o.out.empty());
      }
    }
  }
}

TEST(Drive, WidthByte) {
  const DecoderRow* lzw8 = find_decoder(number(Method::lzw_width));
  const Plan plan = plans()[0];
  struct Case {
    Bytes data;
    Stop stop;
  };
  const Case cases[] = {
      {{}, Stop::width_missing},
      {{14}, Stop::too_wide},
      {{255, 0, 0}, Stop::too_wide},
      // A width byte and no codes: the decoder ends at once.
      {{13}, Stop::finished},
      {{9}, Stop::finished},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.empty() ? -1 : c.data[0]);
    const Outcome o = run(lzw8, c.data, 100, plan);
    EXPECT_EQ(o.stop, c.stop);
    if (!c.data.empty()) {
      EXPECT_EQ(o.width, c.data[0]);
    }
    EXPECT_TRUE(o.out.empty());
  }
}

// A read or a write that fails stops the drive there, with what went out before it kept.
TEST(Drive, FailingStepsStop) {
  const Bytes data = sample();
  for (const MethodCase& c : method_cases) {
    SCOPED_TRACE(static_cast<int>(number(c.method)));
    const Bytes packed = c.encode(data);
    const Plan plan = plans(c.smallest_room)[2];
    for (int at : {0, 1, 5}) {
      const Outcome r =
          run(row_of(c.method), packed, static_cast<std::uint32_t>(data.size()), plan, at, -1);
      EXPECT_EQ(r.stop, Stop::read_failed) << at;
      const Outcome w =
          run(row_of(c.method), packed, static_cast<std::uint32_t>(data.size()), plan, -1, at);
      EXPECT_EQ(w.stop, Stop::write_failed) << at;
      EXPECT_TRUE(std::equal(w.out.begin(), w.out.end(), data.begin()));
    }
  }
}

// Decoders that break the contract: caught by a checked drive, which never hangs on them.
std::uint8_t writes_past_room(const std::uint8_t*, std::uint16_t& in, std::uint8_t*,
                              std::uint16_t& out, std::uint8_t*, std::uint16_t) {
  in = 0;
  out = static_cast<std::uint16_t>(out + 1);
  return 0;
}
std::uint8_t consumes_more(const std::uint8_t*, std::uint16_t& in, std::uint8_t*,
                           std::uint16_t& out, std::uint8_t*, std::uint16_t) {
  in = static_cast<std::uint16_t>(in + 1);
  out = 0;
  return 0;
}
std::uint8_t never_finishes(const std::uint8_t*, std::uint16_t& in, std::uint8_t*,
                            std::uint16_t& out, std::uint8_t*, std::uint16_t) {
  in = 0;
  out = 0;
  return 0;
}
void no_init(std::uint8_t*, std::uint8_t) {}

TEST(Drive, CheckedDriveCatchesBrokenDecoders) {
  struct Case {
    ExpandFn expand;
    Stop stop;
  };
  const Case cases[] = {{writes_past_room, Stop::broke_contract},
                        {consumes_more, Stop::broke_contract},
                        {never_finishes, Stop::stalled}};
  const Bytes data(100, 7);
  for (const Case& c : cases) {
    const DecoderRow row{Method::lzw, no_init, c.expand, 0, true};
    for (const Bytes& d : {data, Bytes{}}) {
      EXPECT_EQ(run<true>(&row, d, 1000, plans()[0]).stop, c.stop);
    }
  }
}

}  // namespace
}  // namespace zum::format
