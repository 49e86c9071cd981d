// The walk over a ZUM archive in a file, through the platform's file services, a member at a
// time: the member headers with the format's resynchronisation after a damaged one, then the
// trailer's records. What is found damaged is kept as lines in zum's words, in the order met.
#pragma once

#include <cstdint>

#include "archive/text.h"
#include "format/header.h"
#include "platform/platform.h"

namespace zum::archive {

using Line = Text<84>;

// What a DOS error code means, in a few words.
const char* error_text(std::uint16_t code);

struct DamageLines {
  static constexpr unsigned capacity = 10;
  Line lines[capacity]{};
  unsigned count = 0;
  unsigned lost = 0;  // lines past the capacity
  void add(const Line& line) {
    if (count < capacity)
      lines[count++] = line;
    else
      ++lost;
  }
  bool any() const { return count != 0 || lost != 0; }
};

struct WalkMember {
  format::MemberHeader header;
  std::uint32_t header_offset;
  std::uint32_t data_offset;
  std::uint32_t available;            // compressed_size, or less where the file ends first
  char name[format::file_name_size];  // NUL-terminated
};

struct TrailerRecord {
  std::uint32_t head_offset;
  std::uint32_t length;
  std::uint32_t available;
  std::uint16_t index;
  std::uint8_t type;
  bool shown;  // a comment the extractor shows
};

struct ArchiveWalk {
  static constexpr unsigned record_capacity = 40;
  dos::Handle handle = 0;    // set by walk_begin
  std::uint32_t size = 0;    // of the file, or where a read failed
  std::uint32_t offset = 0;  // where the archive begins in it
  std::uint32_t pos = 0;     // the next header
  std::uint32_t members = 0;
  bool ended = false;
  bool end_marker = false;
  bool end_record = false;
  std::uint32_t trailer_offset = 0;  // behind the end marker
  TrailerRecord records[record_capacity]{};
  unsigned record_count = 0;
  bool records_lost = false;  // more records than the capacity
  DamageLines damage;
};

// Starts the walk of the archive that begins at offset in the open file; false on a seek error
// (its code in error).
bool walk_begin(ArchiveWalk& w, dos::Handle handle, std::uint32_t offset, std::uint16_t& error);
// The next member, or false once the archive has ended (the trailer is then read).
bool walk_next(ArchiveWalk& w, WalkMember& m);

// Where the archive begins: 0 for a file that begins with a member header or an end marker,
// else the offset a self-extracting file's record gives (found is then true). False when the
// file is neither.
struct Start {
  bool archive;
  bool self_extracting;
  std::uint32_t offset;
  char stored_name[14];
};
Start find_start(dos::Handle handle, std::uint32_t size);

// Reads count bytes at the position; false (code in error) on a failure or a short read.
bool read_at(dos::Handle handle, std::uint32_t at, void* into, std::uint16_t count,
             std::uint16_t& error);

}  // namespace zum::archive
