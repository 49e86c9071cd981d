// The contract between the expansion pipeline and every decoder.
//
// init is called once per member (its arguments differ by method); expand is called for every
// piece of input the pipeline offers:
//   in        first unconsumed byte of the current input block, inside input_buffer
//   inCount   on entry the bytes available from in (may be 0); on return the bytes consumed
//   out       first free byte of output_buffer
//   outCount  on entry the room at out (the pipeline offers 501 to 4,096); on return bytes written
//   work      the 40,214-byte work_area (methods 8 to 11; method 3 keeps its state in static data)
//   last      1 when the block is the member's final one; every call on that block gets the same
//   result    finished: 1 when the member is completely decoded, else 0
//
// Input a call did not consume is offered again in place, so addresses into it that a decoder
// keeps between calls stay valid. After the last block the pipeline keeps calling with empty last
// blocks until the decoder returns 1: on such a call a decoder writes output or returns 1.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "platform/config.h"

namespace zum {

inline constexpr std::size_t work_area_size = 40214;

// The expand operation of the decoders that use the work area.
using ExpandFn = std::uint8_t (*)(const std::uint8_t* in, std::uint16_t& inCount, std::uint8_t* out,
                                  std::uint16_t& outCount, std::uint8_t* work, std::uint16_t last);

// A decoder of methods 8 to 11: a type whose static expand has the contract's signature.
template <class D>
concept BlockDecoder = requires(const std::uint8_t* in, std::uint16_t& inCount, std::uint8_t* out,
                                std::uint16_t& outCount, std::uint8_t* work, std::uint16_t last) {
  { D::expand(in, inCount, out, outCount, work, last) } -> std::same_as<std::uint8_t>;
};

// Forward copy of n bytes: one single byte first when n is odd, then n / 2 words. Used to load
// and store the LZW and method-10 state headers.
inline void copy_bytes(void* dst, const void* src, std::size_t n) {
  auto* d = static_cast<std::uint8_t*>(dst);
  const auto* s = static_cast<const std::uint8_t*>(src);
  for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
}

}  // namespace zum
