// Fuzz target of the LZW decoder (methods 8 and 9). The input chooses the width byte, the
// run-length layer, the block sizes and the room of every call; the rest is the member data.
// Checks: the harness's contract checks (no input taken beyond what was offered, no byte written
// beyond the room), the decoder finishes, and the split decode agrees with the one-piece decode.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "extractor/decoders/block_decoder.h"
#include "extractor/decoders/lzw.h"
#include "support/split_harness.h"

namespace {

constexpr std::size_t header = 4;             // width/mode, seed (3 bytes)
constexpr std::size_t longest_data = 1024;    // keeps a run quick under the sanitizers
constexpr std::size_t output_cap = 1u << 22;  // run-length counts can expand a lot

alignas(16) std::uint8_t work[zum::work_area_size];

zum::testing::SplitResult run(std::uint16_t width, std::uint16_t mode,
                              std::span<const std::uint8_t> data,
                              const zum::testing::SplitPlan& plan) {
  // Both runs start from the same leftovers of an earlier member.
  std::memset(work, 0x5C, sizeof work);
  return zum::testing::run_split(
      [&] { zum::lzw::init(work, width, mode); },
      [](const std::uint8_t* in, std::uint16_t& inCount, std::uint8_t* out, std::uint16_t& outCount,
         std::uint16_t last) { return zum::lzw::expand(in, inCount, out, outCount, work, last); },
      data, plan, output_cap);
}

bool beyond_cap(const zum::testing::SplitResult& r) {
  return r.fault == "output beyond the expected size";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < header) return 0;
  const auto width = static_cast<std::uint16_t>((bytes[0] & 0x7F) % 14);
  const auto mode = static_cast<std::uint16_t>(bytes[0] >> 7);
  const std::uint32_t seed = bytes[1] | bytes[2] << 8 | bytes[3] << 16;
  std::span<const std::uint8_t> data(bytes + header, size - header);
  if (data.size() > longest_data) data = data.first(longest_data);

  const auto whole = run(width, mode, data, zum::testing::whole_plan(data.size()));
  // Small rooms stress the resume states; the pipeline's own range covers the usual path.
  const bool small = (seed & 1) != 0;
  const auto split = run(
      width, mode, data,
      zum::testing::random_plan(seed, 1 + (seed >> 1) % 64, small ? 1 : 501, small ? 16 : 4096));

  const bool capped = beyond_cap(whole) || beyond_cap(split);
  if (!capped) {
    if (!whole.fault.empty() || !split.fault.empty()) std::abort();
    if (!whole.finished || !split.finished) std::abort();
    if (whole.output != split.output) std::abort();
  } else {
    const std::size_t n = std::min(whole.output.size(), split.output.size());
    if (std::memcmp(whole.output.data(), split.output.data(), n) != 0) std::abort();
  }
  return 0;
}
