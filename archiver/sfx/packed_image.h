// A program image kept packed inside zum (the built extractors, for sfx), expanded on first use.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zum::sfx {

// The packed bytes of an image and what it expands to: the method, the size and the CRC-16.
struct PackedImage {
  std::span<const std::uint8_t> data;
  std::uint8_t method = 0;
  std::uint32_t size = 0;
  std::uint16_t crc = 0;
};

// The image expanded and checked against its size and CRC; empty if it does not expand so.
std::vector<std::uint8_t> unpack_image(const PackedImage& packed);

}  // namespace zum::sfx
