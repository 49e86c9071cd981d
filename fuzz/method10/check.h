// The method-10 fuzz check, shared by the libFuzzer target and the corpus replay.
//
// Input: byte 0 picks the check (bit 0 clear: the rest is a stream to decode; set: the rest is
// data to encode and decode again; bit 1 set: the stream or data starts with enough to fill the
// dictionary, so that recycling runs from the payload on), bytes 1 to 3 pick the division of input
// and room (a seed, the largest block, and the share of calls in 256 that get 1 to 9 bytes of
// room; the others get 501 to 4,096, as from the pipeline), the rest is the payload. Any fault
// aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zum::fuzz {

void check_method10(const std::uint8_t* data, std::size_t size);

}  // namespace zum::fuzz
