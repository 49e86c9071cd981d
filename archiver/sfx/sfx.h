// Self-extracting files: an extractor program with its record patched for one archive, and the
// archive's bytes appended unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zum::sfx {

// The name an archive is known by inside a self-extracting file: the base name of its path,
// upper-cased, which must be a DOS 8.3 name. Empty error on success.
struct StoredName {
  std::string name;
  std::string error;
};
StoredName stored_name_for(std::string_view archive_path);

struct Image {
  std::vector<std::uint8_t> bytes;
  std::string error;  // empty on success
};

// The extractor with archive_offset set to its own length and stored_name to the archive's DOS
// name, then the archive bytes, whatever they hold.
Image build(std::span<const std::uint8_t> extractor, std::span<const std::uint8_t> archive,
            std::string_view archive_path);

// The record read back from a self-extracting file: its first signature.
struct SelfInfo {
  bool found = false;
  std::size_t record_offset = 0;  // where the signature begins
  std::uint32_t archive_offset = 0;
  std::string stored_name;
};
SelfInfo find_self_record(std::span<const std::uint8_t> file);

}  // namespace zum::sfx
