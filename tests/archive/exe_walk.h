// ZUM.EXE's walk (archive/walk.h, its bounded store over the platform's files) run on a file,
// what it found put in plain types, for setting it beside zum's reader. A unit of its own: the
// two sides' records share a name in the archive namespace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zum::test {

struct ExeMember {
  std::uint32_t header_offset, data_offset, available;
  std::string name;
  std::uint8_t method;
  std::uint32_t compressed_size;
  bool operator==(const ExeMember&) const = default;
};

struct ExeRecord {
  std::uint32_t data_offset, length, available;
  std::uint16_t index;
  std::uint8_t type;
  bool shown;
  bool operator==(const ExeRecord&) const = default;
};

struct ExeWalk {
  bool opened = false;
  std::vector<ExeMember> members;
  std::uint32_t member_count = 0;
  bool end_marker = false, end_record = false;
  std::vector<ExeRecord> records;
  bool records_lost = false;
  std::size_t record_capacity = 0;
  std::vector<std::string> damage;
  unsigned damage_lost = 0;
  std::size_t damage_capacity = 0;
};

ExeWalk zum_exe_walk(const std::string& path, std::uint32_t offset);

}  // namespace zum::test
