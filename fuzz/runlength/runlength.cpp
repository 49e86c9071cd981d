// Fuzz target of the method-3 run-length decoder. The input chooses the byte a run repeats
// before any plain byte (the previous member's), the block sizes and the room of every call.
// Checks: the harness's contract checks, the decoder finishes, and split and one-piece decodes
// agree.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "extractor/decoders/runlength.h"
#include "support/split_harness.h"

namespace {

constexpr std::size_t header = 4;  // previous member's byte, seed (3 bytes)

zum::testing::SplitResult run(std::uint8_t previous, std::span<const std::uint8_t> data,
                              const zum::testing::SplitPlan& plan) {
  // The byte the previous member left as the one a run repeats.
  const std::uint8_t prime[] = {static_cast<std::uint8_t>(previous == 0x90 ? 0x91 : previous)};
  zum::testing::run_split(
      [] { zum::runlength::init(); },
      [](const std::uint8_t* in, std::uint16_t& inCount, std::uint8_t* out, std::uint16_t& outCount,
         std::uint16_t last) { return zum::runlength::expand(in, inCount, out, outCount, last); },
      prime, zum::testing::whole_plan(1), 1);
  return zum::testing::run_split(
      [] { zum::runlength::init(); },
      [](const std::uint8_t* in, std::uint16_t& inCount, std::uint8_t* out, std::uint16_t& outCount,
         std::uint16_t last) { return zum::runlength::expand(in, inCount, out, outCount, last); },
      data, plan, 255 * data.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < header) return 0;
  const std::uint32_t seed = bytes[1] | bytes[2] << 8 | bytes[3] << 16;
  const std::span<const std::uint8_t> data(bytes + header, size - header);
  const auto whole = run(bytes[0], data, zum::testing::whole_plan(data.size()));
  const bool small = (seed & 1) != 0;
  const auto split = run(
      bytes[0], data,
      zum::testing::random_plan(seed, 1 + (seed >> 1) % 64, small ? 1 : 501, small ? 16 : 4096));
  if (!whole.fault.empty() || !split.fault.empty()) std::abort();
  if (!whole.finished || !split.finished) std::abort();
  if (whole.output != split.output) std::abort();
  return 0;
}
