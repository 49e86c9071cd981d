/*
 * Describes the packed image as an archive member, with its method, sizes and CRC in a header, so
 * that the archive's own expander unpacks it.
 */
#include "archiver/sfx/packed_image.h"

#include "archiver/expand.h"
#include "archiver/format.h"

namespace zum::sfx {

std::vector<std::uint8_t> unpack_image(const PackedImage& packed) {
  archive::MemberHeader header;
  header.method = packed.method;
  header.compressed_size = static_cast<std::uint32_t>(packed.data.size());
  header.expanded_size = packed.size;
  header.crc = packed.crc;
  archive::Expansion x;
  if (!archive::expand_member(archive::Data(packed.data), header, x)) return {};
  return std::move(x.bytes);
}

}  // namespace zum::sfx
