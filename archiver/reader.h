// Reading a ZUM archive, held in memory or read from its file in blocks: the archive library's walk
// (archive/walk_core.h) over the member headers, with the extractor's resynchronisation after a
// damaged header, and the trailer records, all kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "archiver/expand.h"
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
  bool shown = false;              // a comment the extractor shows (format/trailer.h)
};

struct ArchiveView {
  Data file;
  std::size_t archive_offset = 0;
  std::vector<MemberEntry> members;
  bool end_marker = false;  // the member walk ended at an end marker
  std::vector<TrailerRecord> records;
  bool end_record = false;          // the trailer ended with its end record
  std::vector<std::string> damage;  // what was found damaged, in the order met

  // The data of a member, where it lies in the file.
  Data range(const MemberEntry& m) const { return file.part(m.data_offset, m.data_available); }
  // The data of a record read into memory; empty when it cannot be read.
  Bytes bytes(const TrailerRecord& r) const;
  // Of an archive held in memory only: the bytes of a member or a record.
  std::span<const std::uint8_t> data(const MemberEntry& m) const {
    return file.memory.subspan(m.data_offset, m.data_available);
  }
  std::span<const std::uint8_t> data(const TrailerRecord& r) const {
    return file.memory.subspan(r.data_offset, r.data_available);
  }
};

// Walks the archive that begins at archive_offset in file; never reads outside file. An archive
// read from its file is read in blocks, a read that fails reported as damage where it happened.
ArchiveView read_archive(const Data& file, std::size_t archive_offset);

}  // namespace zum::archive
