// Building a ZUM archive: member headers and data, the end marker, the trailer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archiver/format.h"
#include "archiver/methods.h"

namespace zum::archive {

// The method a member is written with: one given method, or the smaller of methods 10 and 11;
// with never_grow, stored (method 2) when neither is smaller than the data itself.
struct MethodChoice {
  bool best = false;
  std::uint8_t method = 2;
  bool never_grow = false;
  EncodeOptions options{};  // the width of method 8, the level of method 11
};

struct MemberInput {
  std::string name;  // a checked DOS 8.3 name
  Bytes data;
  std::uint16_t date = 0;
  std::uint16_t time = 0;
};

// A trailer record as it is written: its type, index and data.
struct RecordInput {
  std::uint8_t type = 0;
  std::uint16_t index = 0;
  Bytes data;
};

struct TrailerInput {
  std::optional<Bytes> archive_comment;            // index 0, first in the trailer
  std::map<std::uint16_t, Bytes> member_comments;  // index n: the n-th member
  bool directory_records = false;                  // type 2, index 1..n, data 0x5C
  std::vector<RecordInput> others;                 // after the comments and directory records
};

// Encodes one member with the method chosen; the header fields that describe its data are set.
// Throws std::runtime_error when the method cannot be written by this build.
MemberHeader encode_member(const MemberInput& input, MethodChoice choice, Bytes& data_out);

// The end marker, the trailer records and the end record, for an archive of member_count members.
Bytes end_and_trailer(const TrailerInput& trailer, std::size_t member_count);

// The whole archive.
Bytes build_archive(std::span<const MemberInput> members, MethodChoice choice,
                    const TrailerInput& trailer);

// Comment text for the trailer: the file's bytes with each LF that has no CR before it made CR LF.
Bytes comment_text(std::span<const std::uint8_t> file_bytes);

}  // namespace zum::archive
