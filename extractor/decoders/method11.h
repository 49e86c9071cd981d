// Method 11: LZ77 with a code tree stored in the member.
#pragma once

#include <cstdint>

namespace zum::method11 {

void init(std::uint8_t* work);
std::uint8_t expand(const std::uint8_t* in, std::uint16_t& inCount, std::uint8_t* out,
                    std::uint16_t& outCount, std::uint8_t* work, std::uint16_t last);

}  // namespace zum::method11
