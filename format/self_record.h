// The record in the extractor's initialised data that the sfx builder patches for each archive:
// a signature to find it by, then archive_offset (32-bit little-endian) and stored_name (13 bytes,
// NUL-terminated). The extractor reads it through volatile so that no compiler folds the values.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace zum::format
