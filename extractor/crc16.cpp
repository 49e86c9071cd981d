#include "extractor/crc16.h"

#include <array>

namespace zum {

namespace {

constexpr std::uint16_t reflected_polynomial = 0xA001;
constexpr int slices = 16;

using Table = std::array<std::array<std::uint16_t, 256>, slices>;

// Slice 0 is the byte-at-a-time table; slice k advances a byte through k further zero bytes, so
// that sixteen bytes fold into the CRC with sixteen lookups and no dependency between them.
constexpr Table make_tables() {
  Table t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? (crc >> 1) ^ reflected_polynomial : crc >> 1;
    t[0][i] = static_cast<std::uint16_t>(crc);
  }
  for (int k = 1; k < slices; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      const std::uint16_t prev = t[k - 1][i];
      t[k][i] = static_cast<std::uint16_t>((prev >> 8) ^ t[0][prev & 0xFF]);
    }
  }
  return t;
}

constexpr Table tables = make_tables();

static_assert(tables[0][0x00] == 0x0000);
static_assert(tables[0][0x01] == 0xC0C1);
static_assert(tables[0][0x02] == 0xC181);
static_assert(tables[0][0x80] == 0xA001);
static_assert(tables[0][0xFF] == 0x4040);

constexpr std::uint16_t update_bytewise(std::uint16_t crc, const std::uint8_t* data,
                                        std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    crc = static_cast<std::uint16_t>((crc >> 8) ^ tables[0][(crc ^ data[i]) & 0xFF]);
  }
  return crc;
}

constexpr std::uint8_t check_input[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
static_assert(update_bytewise(0, check_input, sizeof check_input) == 0xBB3D);

}  // namespace

std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* data, std::size_t length) {
  while (length >= slices) {
    const unsigned low = (crc ^ data[0]) & 0xFF;
    const unsigned high = ((crc >> 8) ^ data[1]) & 0xFF;
    unsigned folded = tables[15][low] ^ tables[14][high];
    for (int k = 2; k < slices; ++k) folded ^= tables[slices - 1 - k][data[k]];
    crc = static_cast<std::uint16_t>(folded);
    data += slices;
    length -= slices;
  }
  return update_bytewise(crc, data, length);
}

}  // namespace zum
