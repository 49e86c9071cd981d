/*
 * Scans forward for the signature and decodes the fields behind it; the size passed in doubles as
 * the not-found result.
 */
#include "format/self_record.h"

namespace zum::format {

std::size_t find_self_signature(const std::uint8_t* bytes, std::size_t size, std::size_t from) {
  // Keeps the unsigned subtraction below from wrapping.
  if (size < self_signature_size) return size;
  const std::size_t last = size - self_signature_size;
  for (std::size_t at = from; at <= last; ++at) {
    if (bytes[at] != self_signature[0]) continue;
    std::size_t k = 1;
    while (k < self_signature_size && bytes[at + k] == self_signature[k]) ++k;
    if (k == self_signature_size) return at;
  }
  return size;
}

std::size_t find_self_record(const std::uint8_t* bytes, std::size_t size) {
  const std::size_t at = find_self_signature(bytes, size, 0);
  // A record takes 16 + 4 + 13 = 33 bytes: in 100 bytes, a signature at 67 is accepted, one at 68
  // gives size.
  return at < size && size - at >= sizeof(SelfRecord) ? at : size;
}

void read_self_fields(const std::uint8_t* record, SelfFields& fields) {
  fields.archive_offset = load_le32(record + self_offset_field);
  std::size_t k = 0;
  // A field without a NUL stops at 13 characters, leaving the 14th for the terminator.
  for (; k < stored_name_size && record[self_name_field + k] != 0; ++k)
    fields.stored_name[k] = static_cast<char>(record[self_name_field + k]);
  fields.stored_name[k] = 0;
}

}  // namespace zum::format
