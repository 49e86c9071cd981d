// The member-data encoders, one for each method the archiver writes. Each returns the bytes that
// follow the member header (for method 8 the width byte first), which the matching decoder
// expands to exactly the input.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zum::encoders {

using Bytes = std::vector<std::uint8_t>;

Bytes encode_method3(std::span<const std::uint8_t> data);
// Methods 8 and 9 pack fixed stretches of the (run-length packed) input on up to `threads`
// threads (0: as many as the machine has cores), each after a clear code; the output is the
// same for every thread count. width: the maximum code width, 9 to 13 (12 is the usual).
Bytes encode_method8(std::span<const std::uint8_t> data, unsigned width = 12, unsigned threads = 0);
Bytes encode_method9(std::span<const std::uint8_t> data, unsigned threads = 0);
Bytes encode_method10(std::span<const std::uint8_t> data);

// How method 11 packs: level 1 is the fastest, 9 the smallest. The member is parsed in pieces of
// a fixed size on up to `threads` threads (0: as many as the machine has cores); the output is
// the same for every thread count.
struct Method11Options {
  unsigned level = 6;
  unsigned threads = 0;
};
inline constexpr unsigned method11_default_level = 6;
Bytes encode_method11(std::span<const std::uint8_t> data, const Method11Options& options = {});

}  // namespace zum::encoders
