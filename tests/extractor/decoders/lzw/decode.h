// Runs the method-3 and LZW decoders through the split harness, the way the pipeline starts them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "extractor/decoders/block_decoder.h"
#include "extractor/decoders/lzw.h"
#include "extractor/decoders/runlength.h"
#include "support/split_harness.h"

namespace zum::testing {

// The decoder a member of this method gets: 3 the run-length decoder, 8 LZW with the width byte
// and the run-length layer, 9 LZW with width 13.
struct Method {
  int number;
  std::uint16_t width = 13;  // method 8 only: the width byte, already taken off the data
};

inline SplitResult decode(Method m, std::span<const std::uint8_t> data, const SplitPlan& plan,
                          std::size_t max_output) {
  if (m.number == 3) {
    return run_split([] { runlength::init(); },
                     [](const std::uint8_t* in, std::uint16_t& inCount, std::uint8_t* out,
                        std::uint16_t& outCount, std::uint16_t last) {
                       return runlength::expand(in, inCount, out, outCount, last);
                     },
                     data, plan, max_output);
  }
  // A work area as dirty as one a previous member of another method leaves behind.
  static std::vector<std::uint8_t> work(work_area_size);
  for (std::size_t i = 0; i < work.size(); ++i) work[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const std::uint16_t width = m.number == 8 ? m.width : 13;
  const std::uint16_t mode = m.number == 8 ? 1 : 0;
  return run_split(
      [width, mode] { lzw::init(work.data(), width, mode); },
      [](const std::uint8_t* in, std::uint16_t& inCount, std::uint8_t* out, std::uint16_t& outCount,
         std::uint16_t last) { return lzw::expand(in, inCount, out, outCount, work.data(), last); },
      data, plan, max_output);
}

// The divisions every stream is decoded with; all must give the same output.
struct NamedPlan {
  std::string name;
  SplitPlan plan;
};

// small_steps: also one byte per block and rooms of 1 to 9 bytes (slow on large streams).
inline std::vector<NamedPlan> division_plans(std::size_t size, std::uint32_t seed,
                                             bool small_steps = true) {
  std::vector<NamedPlan> plans;
  plans.push_back({"one block", whole_plan(size)});
  if (small_steps) plans.push_back({"one byte per block", byte_plan(501)});
  plans.push_back(
      {"13-byte blocks", {[] { return std::size_t{13}; }, [] { return std::uint16_t{501}; }}});
  plans.push_back({"random blocks, room 501..4096", random_plan(seed, 700, 501, 4096)});
  if (small_steps) plans.push_back({"random blocks, room 1..9", random_plan(seed + 1, 40, 1, 9)});
  return plans;
}

}  // namespace zum::testing
