// ZUM.EXE's walk over an archive in a file, through the platform's file services: the walk of
// walk_core.h a member at a time, with what it hands kept in bounded room (the records and the
// damage lines up to a count, and how many more there were).
#pragma once

#include <cstdint>

#include "archive/text.h"
#include "archive/walk_core.h"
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

struct WalkMember : WalkedMember<std::uint32_t> {
  char name[format::file_name_size];  // NUL-terminated
};

using TrailerRecord = WalkRecord<std::uint32_t>;

struct ArchiveWalk : WalkState<std::uint32_t> {
  static constexpr unsigned record_capacity = 40;
  dos::Handle handle = 0;  // set by walk_begin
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
// else the offset a self-extracting file's record gives (self_extracting is then true). archive
// false when the file is neither, or when the record's offset lies past its end.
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
