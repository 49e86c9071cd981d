// Method 3: the 0x90 run-length scheme. Its whole state is three words of static data.
#pragma once

#include <cstdint>

namespace zum::runlength {

void init();
std::uint8_t expand(const std::uint8_t* in, std::uint16_t& inCount, std::uint8_t* out,
                    std::uint16_t& outCount, std::uint16_t last);

}  // namespace zum::runlength
