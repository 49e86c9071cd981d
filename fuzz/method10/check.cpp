#include "check.h"

#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "archiver/encoders/encoders.h"
#include "extractor/decoders/block_decoder.h"
#include "extractor/decoders/method10.h"
#include "support/split_harness.h"

namespace zum::fuzz {

namespace {

// Damaged streams can expand a great deal; beyond this the whole-input run is not compared.
constexpr std::size_t output_cap = 1 << 16;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "method 10 fuzz check failed: %s\n", what);
  std::abort();
}

testing::SplitResult run(std::span<const std::uint8_t> stream, const testing::SplitPlan& plan,
                         std::size_t max_output) {
  std::vector<std::uint8_t> work(work_area_size, 0x5A);
  auto* area = work.data();
  return testing::run_split([area] { method10::init(area); },
                            [area](const std::uint8_t* in, std::uint16_t& inCount,
                                   std::uint8_t* out, std::uint16_t& outCount, std::uint16_t last) {
                              return method10::expand(in, inCount, out, outCount, area, last);
                            },
                            stream, plan, max_output);
}

// 7,936 literals in the flagged layout: 9 bits each, so exactly 8,928 bytes, after which every
// entry exists and the next code is read at width 13. Put before a payload, it makes each of
// the payload's codes recycle an entry.
const std::vector<std::uint8_t>& full_dictionary_stream() {
  static const std::vector<std::uint8_t> stream = [] {
    std::vector<std::uint8_t> out((7936 * 9) / 8, 0);
    std::size_t bit = 0;
    for (unsigned i = 0; i < 7936; ++i) {
      auto b = static_cast<std::uint8_t>(i * 37 + 11);
      if (b == 0x90) b = 0x91;  // no escapes: the literals stand for themselves
      const unsigned code = static_cast<unsigned>(b) << 1;  // flag bit 0, then the byte
      for (unsigned k = 0; k < 9; ++k, ++bit) {
        if ((code >> k) & 1u)
          out[bit / 8] = static_cast<std::uint8_t>(out[bit / 8] | 1u << (bit % 8));
      }
    }
    return out;
  }();
  return stream;
}

// Data that fills the dictionary when encoded ahead of a payload.
const std::vector<std::uint8_t>& filler_data() {
  static const std::vector<std::uint8_t> data = [] {
    std::vector<std::uint8_t> out(12000);
    std::uint32_t x = 12345;
    for (auto& b : out) {
      x = x * 1103515245u + 12345u;
      b = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
  }();
  return data;
}

}  // namespace

void check_method10(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return;
  const bool round_trip = (data[0] & 1) != 0;
  const std::uint32_t seed = data[1];
  const std::size_t max_block = data[2] + 1u;
  const auto max_room = static_cast<std::uint16_t>(data[3] + 1u);
  const bool full_first = (data[0] & 2) != 0;
  std::vector<std::uint8_t> joined;
  std::span<const std::uint8_t> payload(data + 4, size - 4);
  if (full_first) {
    // Start with a full dictionary, so that recycling is exercised from the payload's first code.
    joined = round_trip ? filler_data() : full_dictionary_stream();
    joined.insert(joined.end(), payload.begin(), payload.end());
    payload = joined;
  }
  const auto plan = testing::random_plan(seed, max_block, 1, max_room);

  if (round_trip) {
    const std::vector<std::uint8_t> stream = encoders::encode_method10(payload);
    const auto result = run(stream, plan, payload.size());
    if (!result.fault.empty()) fail(result.fault.c_str());
    if (!result.finished) fail("round trip did not finish");
    if (!std::equal(result.output.begin(), result.output.end(), payload.begin(), payload.end())) {
      fail("round trip gave other bytes");
    }
    return;
  }

  const auto whole = run(payload, testing::whole_plan(payload.size()), output_cap);
  if (!whole.finished) {
    if (whole.fault == "output beyond the expected size") return;
    fail(whole.fault.empty() ? "whole input did not finish" : whole.fault.c_str());
  }
  const auto split = run(payload, plan, whole.output.size());
  if (!split.fault.empty()) fail(split.fault.c_str());
  if (!split.finished) fail("split input did not finish");
  if (split.output != whole.output) fail("output depends on the division of input and room");
}

}  // namespace zum::fuzz
