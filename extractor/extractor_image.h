// The bytes of the built extractor program, linked into the archiver so that it can make
// self-extracting files without a separate copy of the extractor.
#pragma once

#include <cstdint>
#include <span>

namespace zum {

std::span<const std::uint8_t> extractor_image();
// The same for the MS-DOS extractor.
std::span<const std::uint8_t> dos_extractor_image();

}  // namespace zum
