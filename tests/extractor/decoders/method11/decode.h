// Runs the method-11 decoder through the split harness with a work area of its own.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "extractor/decoders/block_decoder.h"
#include "extractor/decoders/method11.h"
#include "support/split_harness.h"

namespace zum::method11::testing {

inline zum::testing::SplitResult decode(std::span<const std::uint8_t> stream,
                                        const zum::testing::SplitPlan& plan,
                                        std::size_t max_output) {
  std::vector<std::uint8_t> work(work_area_size, 0xCC);
  return zum::testing::run_split(
      [&] { init(work.data()); },
      [&](const std::uint8_t* in, std::uint16_t& in_count, std::uint8_t* out,
          std::uint16_t& out_count,
          std::uint16_t last) { return expand(in, in_count, out, out_count, work.data(), last); },
      stream, plan, max_output);
}

}  // namespace zum::method11::testing
