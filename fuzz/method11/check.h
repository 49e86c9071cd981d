// The method-11 fuzz check, shared by the libFuzzer target and the corpus replay.
//
// Input: byte 0 picks the check (its remainder by 3 is 0: the rest is a stream to decode; 1: the
// rest is data to encode and decode again; 2: the rest is data to encode, whose stream then has
// one byte changed) and the encoder's level (1 to 9, from its quotient by 3),
// bytes 1 to 3 pick the division of input and room (a seed, the largest block, the largest
// room, which is never below 256), the rest is the payload. Any fault aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zum::fuzz {

void check_method11(const std::uint8_t* data, std::size_t size);

}  // namespace zum::fuzz
