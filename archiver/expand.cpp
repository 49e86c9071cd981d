#include "archiver/expand.h"

#include "archiver/format.h"
#include "archiver/methods.h"
#include "extractor/crc16.h"

namespace zum::archive {

bool expand_member(std::span<const std::uint8_t> data, const MemberHeader& header, Expansion& x) {
  x.bytes.clear();
  x.failure.clear();
  x.limit = header.expanded_size;
  const Method* m = find_method(header.method);
  if (m == nullptr || m->expand == nullptr) {
    x.failure = "compression method " + std::to_string(header.method) + " is not supported";
    return false;
  }
  if (!m->expand(data, x)) return false;
  std::uint16_t crc = x.bytes.empty() ? 0 : crc16_update(0, x.bytes.data(), x.bytes.size());
  if (crc != header.crc) {
    x.failure = "CRC mismatch, the data is damaged";
    return false;
  }
  if (x.bytes.size() != header.expanded_size) {
    x.failure = "expands to " + std::to_string(x.bytes.size()) + " bytes, its header says " +
                std::to_string(header.expanded_size);
    return false;
  }
  return true;
}

}  // namespace zum::archive
