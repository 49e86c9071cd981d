// The fixed parts of the method-11 stream, shared by its decoder and its encoder: the distance
// code for the high part H of a distance and the low-bit count that grows with the output.
#pragma once

#include <bit>
#include <cstdint>

namespace zum::method11 {

// The alphabet of the stored tree: literals 0..255, the end code, then match lengths from 3.
inline constexpr unsigned end_symbol = 256;
inline constexpr unsigned first_length_symbol = 257;
inline constexpr unsigned min_match = 3;
inline constexpr unsigned max_symbol = 509;  // length 255
inline constexpr unsigned max_entries = 629;
inline constexpr unsigned window_size = 8192;

// A distance-code entry: the code's bits as a number whose bit 0 is the first bit in the stream.
struct DistanceCode {
  std::uint8_t bits;
  std::uint8_t length;
};

// The 64 codes follow a regular pattern: a four-bit prefix (three bits for H = 0) chosen by H
// within its group, then plain bits of H's rank in the group, lowest first.
constexpr DistanceCode distance_code(unsigned h) {
  // Prefixes written as they appear in the stream, first bit leftmost.
  auto prefix = [](const char* text) {
    unsigned value = 0;
    unsigned n = 0;
    for (; text[n] != 0; ++n)
      if (text[n] == '1') value |= 1u << n;
    return DistanceCode{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(n)};
  };
  auto extend = [](DistanceCode p, unsigned extra, unsigned count) {
    return DistanceCode{static_cast<std::uint8_t>(p.bits | (extra << p.length)),
                        static_cast<std::uint8_t>(p.length + count)};
  };
  if (h == 0) return prefix("000");
  if (h < 4) {
    constexpr const char* first[] = {"0100", "0010", "0011"};
    return prefix(first[h - 1]);
  }
  if (h < 12) {
    constexpr const char* p[] = {"1000", "0110", "0101", "0111"};
    unsigned k = h - 4;
    return extend(prefix(p[k % 4]), k / 4, 1);
  }
  if (h < 24) {
    constexpr const char* p[] = {"1010", "1001", "1011"};
    unsigned k = h - 12;
    return extend(prefix(p[k % 3]), k / 3, 2);
  }
  if (h < 48) {
    constexpr const char* p[] = {"1100", "1110", "1101"};
    unsigned k = h - 24;
    return extend(prefix(p[k % 3]), k / 3, 3);
  }
  return extend(prefix("1111"), h - 48, 4);
}

struct DistanceTables {
  std::uint8_t high[256];   // H for every value of the next eight stream bits
  std::uint8_t length[64];  // the code length of each H
};

constexpr DistanceTables make_distance_tables() {
  DistanceTables t{};
  for (unsigned h = 0; h < 64; ++h) {
    DistanceCode c = distance_code(h);
    t.length[h] = c.length;
    for (unsigned v = c.bits; v < 256; v += 1u << c.length)
      t.high[v] = static_cast<std::uint8_t>(h);
  }
  return t;
}

inline constexpr DistanceTables distance_tables = make_distance_tables();

// The code is complete and prefix-free: every eight-bit value begins with exactly one code.
constexpr bool distance_code_is_complete() {
  unsigned kraft = 0;
  for (unsigned h = 0; h < 64; ++h) kraft += 256u >> distance_code(h).length;
  if (kraft != 256) return false;
  for (unsigned v = 0; v < 256; ++v) {
    unsigned matches = 0;
    for (unsigned h = 0; h < 64; ++h) {
      DistanceCode c = distance_code(h);
      if ((v & ((1u << c.length) - 1)) == c.bits) ++matches;
    }
    if (matches != 1) return false;
  }
  return true;
}
static_assert(distance_code_is_complete());

// p is 60 plus the bytes written for the member before the match. The low-bit count is 0 below
// 64, then the number of the highest set bit of p minus 5, at most 7.
constexpr unsigned low_bit_count(std::uint32_t p) {
  if (p < 64) return 0;
  unsigned n = static_cast<unsigned>(std::bit_width(p)) - 6;
  return n > 7 ? 7 : n;
}

static_assert(low_bit_count(63) == 0 && low_bit_count(64) == 1 && low_bit_count(127) == 1 &&
              low_bit_count(128) == 2 && low_bit_count(4095) == 6 && low_bit_count(4096) == 7 &&
              low_bit_count(65535) == 7);

// The longest distance a match may use after `written` bytes of the member.
constexpr unsigned max_distance(std::uint32_t written) {
  return 64u << low_bit_count(written + 60);
}

}  // namespace zum::method11
