// CRC-16 of the archive format: polynomial 0x8005 reflected (table from 0xA001), initial value 0,
// no final XOR; 0xBB3D over "123456789". The one CRC of the project: extractor and archiver.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zum {

std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* data, std::size_t length);

}  // namespace zum
