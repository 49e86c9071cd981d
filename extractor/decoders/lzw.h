// Methods 8 and 9: chunked LZW, with the run-length layer for method 8.
#pragma once

#include <cstdint>

namespace zum::lzw {

// max_width: 13 for method 9, the member's width byte for method 8; mode: 1 run-length layer on.
void init(std::uint8_t* work, std::uint16_t max_width, std::uint16_t mode);
std::uint8_t expand(const std::uint8_t* in, std::uint16_t& inCount, std::uint8_t* out,
                    std::uint16_t& outCount, std::uint8_t* work, std::uint16_t last);

}  // namespace zum::lzw
