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
// width: the maximum code width, 9 to 13 (12 is the usual).
Bytes encode_method8(std::span<const std::uint8_t> data, unsigned width = 12);
Bytes encode_method9(std::span<const std::uint8_t> data);
Bytes encode_method10(std::span<const std::uint8_t> data);
Bytes encode_method11(std::span<const std::uint8_t> data);

}  // namespace zum::encoders
