// Little-endian fields, read and written byte by byte: every multi-byte field of the archive, and
// the decoders' wide loads. The one home of the byte order; nothing else restates it.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

namespace zum::format {

inline constexpr std::uint16_t load_le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline constexpr std::uint32_t load_le24(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16);
}
inline constexpr std::uint32_t load_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// One load where the host's order is little-endian (compilers do not always join eight byte
// loads, and which ones they join depends on the code around them), the bytes one by one when
// evaluated at compile time.
inline constexpr std::uint64_t load_le64(const std::uint8_t* p) {
  if (!std::is_constant_evaluated() && std::endian::native == std::endian::little) {
    std::uint64_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
  }
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

inline constexpr void store_le16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline constexpr void store_le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Byte by byte too, which compilers make a single store.
inline constexpr void store_le64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace zum::format
