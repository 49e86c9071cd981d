// Reading a ZUM archive held in memory: the walk over the member headers with the extractor's
// resynchronisation after a damaged header, and the trailer records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "archiver/format.h"

namespace zum::archive {

struct MemberEntry {
  MemberHeader header;
  std::size_t header_offset = 0;  // file offset of the header's marker byte
  std::size_t data_offset = 0;
  std::size_t data_available = 0;  // compressed_size, or less when the file ends first
};

struct TrailerRecord {
  std::uint8_t type = 0;
  std::uint16_t index = 0;
  std::uint32_t length = 0;
  std::size_t data_offset = 0;
  std::size_t data_available = 0;  // length, or less when the file ends first
};

struct ArchiveView {
  std::span<const std::uint8_t> file;
  std::size_t archive_offset = 0;
  std::vector<MemberEntry> members;
  bool end_marker = false;  // the member walk ended at an end marker
  std::vector<TrailerRecord> records;
  bool end_record = false;          // the trailer ended with its end record
  std::vector<std::string> damage;  // what was found damaged, in the order met

  std::span<const std::uint8_t> data(const MemberEntry& m) const {
    return file.subspan(m.data_offset, m.data_available);
  }
  std::span<const std::uint8_t> data(const TrailerRecord& r) const {
    return file.subspan(r.data_offset, r.data_available);
  }
};

// Walks the archive that begins at archive_offset in file; never reads outside file.
ArchiveView read_archive(std::span<const std::uint8_t> file, std::size_t archive_offset);

}  // namespace zum::archive
