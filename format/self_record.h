// The record in the extractor's initialised data that the sfx builder patches for each archive:
// a signature to find it by, then archive_offset (32-bit little-endian) and stored_name (13 bytes,
// NUL-terminated). The extractor reads it through volatile so that no compiler folds the values;
// zum finds it in a self-extracting file (the first signature with a whole record behind it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/byte_order.h"

namespace zum::format {

inline constexpr std::size_t self_signature_size = 16;
// Ends in 0x1A and NUL so that it never reads as text; unlikely to occur by chance in a program.
inline constexpr std::uint8_t self_signature[self_signature_size] = {
    'Z', 'U', 'M', '$', 'S', 'F', 'X', '$', 'R', 'E', 'C', 'O', 'R', 'D', 0x1A, 0x00};

inline constexpr std::size_t stored_name_size = 13;

struct SelfRecord {
  std::uint8_t signature[self_signature_size];
  std::uint8_t archive_offset[4];  // little-endian
  char stored_name[stored_name_size];
};
static_assert(sizeof(SelfRecord) == self_signature_size + 4 + stored_name_size);
static_assert(offsetof(SelfRecord, archive_offset) == self_signature_size);

// Where the two patched fields lie, counted from the first byte of the signature.
inline constexpr std::size_t self_offset_field = offsetof(SelfRecord, archive_offset);
inline constexpr std::size_t self_name_field = offsetof(SelfRecord, stored_name);

// Where the first whole signature in bytes[from, size) begins; size when none does.
std::size_t find_self_signature(const std::uint8_t* bytes, std::size_t size, std::size_t from);
// Where the record begins that a reader takes in bytes[0, size): the first signature, when a whole
// record stands behind it; size when there is none.
std::size_t find_self_record(const std::uint8_t* bytes, std::size_t size);

// The two fields of a record found: the archive's offset, and the stored name up to its NUL.
struct SelfFields {
  std::uint32_t archive_offset;
  char stored_name[stored_name_size + 1];  // NUL-terminated
};
void read_self_fields(const std::uint8_t* record, SelfFields& fields);

// The first record in a file of size bytes, read by the caller a block at a time: read(at, into,
// count) puts count bytes from offset at into into, false when it cannot. The blocks (block_size
// bytes each, more than a record) overlap so that a record across two is found whole. True with
// the record's offset in the file and its fields; false when the file has none or a read failed.
template <class Pos, class Read>
bool find_self_record_in(Pos size, std::uint8_t* block, std::size_t block_size, Read&& read,
                         Pos& at, SelfFields& fields) {
  for (Pos from = 0; from < size; from += block_size - (sizeof(SelfRecord) - 1)) {
    const std::size_t got =
        size - from < block_size ? static_cast<std::size_t>(size - from) : block_size;
    if (!read(from, block, got)) return false;
    const std::size_t i = find_self_record(block, got);
    if (i != got) {
      at = from + static_cast<Pos>(i);
      read_self_fields(block + i, fields);
      return true;
    }
    if (from + got >= size) break;
  }
  return false;
}

}  // namespace zum::format
