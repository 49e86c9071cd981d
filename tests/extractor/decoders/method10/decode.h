// Runs the method-10 decoder through the split harness, optionally looking at its stored state
// after every call that returns 0.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "extractor/decoders/block_decoder.h"
#include "extractor/decoders/method10.h"
#include "extractor/decoders/method10_layout.h"
#include "support/split_harness.h"

namespace zum::method10::testing {

using Observer = std::function<void(const WorkArea&)>;

inline zum::testing::SplitResult decode(std::span<const std::uint8_t> stream,
                                        const zum::testing::SplitPlan& plan, std::size_t max_output,
                                        const Observer& observe = {}) {
  std::vector<std::uint8_t> work(work_area_size, 0xC3);  // fields init leaves alone hold junk
  auto* area = work.data();
  return zum::testing::run_split(
      [area] { init(area); },
      [area, &observe](const std::uint8_t* in, std::uint16_t& inCount, std::uint8_t* out,
                       std::uint16_t& outCount, std::uint16_t last) {
        const std::uint8_t finished = expand(in, inCount, out, outCount, area, last);
        if (finished != 1 && observe) observe(work_area_of(area));
        return finished;
      },
      stream, plan, max_output);
}

}  // namespace zum::method10::testing
