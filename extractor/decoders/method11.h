// Method 11: LZ77 with a code tree stored in the member.
#pragma once

#include <cstdint>

namespace zum::method11 {

void init(std::uint8_t* work);
// A call writes at most 20,464 bytes, whatever the room: a caller offering more (the pipeline
// offers at most 4,096) may get a return of 0 with room still left, and simply calls again.
std::uint8_t expand(const std::uint8_t* in, std::uint16_t& inCount, std::uint8_t* out,
                    std::uint16_t& outCount, std::uint8_t* work, std::uint16_t last);

}  // namespace zum::method11
