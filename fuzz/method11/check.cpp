#include "check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "archiver/encoders/encoders.h"
#include "extractor/decoders/block_decoder.h"
#include "extractor/decoders/method11.h"
#include "support/split_harness.h"

namespace zum::fuzz {

namespace {

// Damaged streams can expand a great deal; beyond this the whole-input run is not compared.
constexpr std::size_t output_cap = 1 << 20;
// The harness counts input in 16 bits; the pipeline's blocks are never larger than this.
constexpr std::size_t largest_block = 65024;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "method 11 fuzz check failed: %s\n", what);
  std::abort();
}

testing::SplitResult run(std::span<const std::uint8_t> stream, const testing::SplitPlan& plan,
                         std::size_t max_output) {
  std::vector<std::uint8_t> work(work_area_size, 0x5A);
  auto* area = work.data();
  return testing::run_split([area] { method11::init(area); },
                            [area](const std::uint8_t* in, std::uint16_t& inCount,
                                   std::uint8_t* out, std::uint16_t& outCount, std::uint16_t last) {
                              return method11::expand(in, inCount, out, outCount, area, last);
                            },
                            stream, plan, max_output);
}

// The same stream in pipeline-sized blocks and in the fuzzer's division: the same output.
void compare_divisions(std::span<const std::uint8_t> stream, const testing::SplitPlan& plan) {
  const auto whole = run(stream, testing::whole_plan(largest_block), output_cap);
  if (!whole.finished) {
    if (whole.fault == "output beyond the expected size") return;
    fail(whole.fault.empty() ? "whole input did not finish" : whole.fault.c_str());
  }
  const auto split = run(stream, plan, whole.output.size());
  if (!split.fault.empty()) fail(split.fault.c_str());
  if (!split.finished) fail("split input did not finish");
  if (split.output != whole.output) fail("output depends on the division of input and room");
}

}  // namespace

void check_method11(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return;
  const unsigned mode = data[0] % 3;
  const std::uint32_t seed = data[1];
  const std::size_t max_block = data[2] + 1u;
  const auto max_room = static_cast<std::uint16_t>(256 + data[3] * 64u);
  const std::span<const std::uint8_t> payload(data + 4, size - 4);
  // The deep searches of the high levels take most of an input's time and make the same kinds
  // of stream as the low ones, so they are kept to short payloads.
  unsigned level = data[0] / 3u % 9u + 1u;
  if (payload.size() > 512) level = std::min(level, 3u);
  const encoders::Method11Options options{level, 1};
  const auto plan = testing::random_plan(seed, max_block, 256, max_room);

  if (mode == 0) {
    compare_divisions(payload, plan);
    return;
  }
  std::vector<std::uint8_t> stream = encoders::encode_method11(payload, options);
  if (mode == 1) {
    const auto result = run(stream, plan, payload.size());
    if (!result.fault.empty()) fail(result.fault.c_str());
    if (!result.finished) fail("round trip did not finish");
    if (!std::equal(result.output.begin(), result.output.end(), payload.begin(), payload.end()))
      fail("round trip gave other bytes");
    return;
  }
  // One byte of the stream changed, chosen by the seed and the payload's length.
  const std::size_t at = (seed * 131u + payload.size()) % stream.size();
  stream[at] = static_cast<std::uint8_t>(stream[at] ^ (1u << (seed % 8)));
  compare_divisions(stream, plan);
}

}  // namespace zum::fuzz
