// The one table of decoders, read by the extractor's pipeline and by zum's expander: for each
// method that has a decoder, how it starts (init, and whether the member's data opens with a
// width byte) and its expand operation under the block-decoder contract
// (extractor/decoders/block_decoder.h). A method with no row, stored aside, cannot be expanded.
#pragma once

#include <cstdint>

#include "extractor/decoders/block_decoder.h"
#include "format/method.h"

namespace zum::format {

// Starts a decoder for one member: the work area (unused by a decoder with static state) and
// the width byte read from the data (0 for a method without one).
using InitFn = void (*)(std::uint8_t* work, std::uint8_t width);

struct DecoderRow {
  Method method;
  InitFn init;
  ExpandFn expand;
  // The largest width byte the data may open with; 0: the data has none.
  std::uint8_t width_highest;
  // The decoder keeps its state in the work area; false: in static data, one member at a time.
  bool uses_work_area;
};

// The row of a method, or nullptr when it has none (stored, and the methods with no decoder).
const DecoderRow* find_decoder(std::uint8_t method);

// Stored, or a method with a decoder.
inline bool method_expandable(std::uint8_t method) {
  return method == number(Method::stored) || find_decoder(method) != nullptr;
}

}  // namespace zum::format
