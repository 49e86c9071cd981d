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
#include "format/method.h"

namespace zum::archive {

// The method a member is written with: one given method, or the smaller of methods 10 and 11;
// with never_grow, stored (method 2) when neither is smaller than the data itself.
struct MethodChoice {
  bool best = false;
  format::Method method = format::Method::stored;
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

// Where a member's data goes as it is made; emptied, it can take other data.
class MemberData {
 public:
  virtual ~MemberData() = default;
  virtual void put(std::span<const std::uint8_t> bytes) = 0;
  virtual std::uint64_t size() const = 0;
  virtual void clear() = 0;
};

// Member data held in memory.
class MemoryData final : public MemberData {
 public:
  void put(std::span<const std::uint8_t> bytes) override {
    this->bytes.insert(this->bytes.end(), bytes.begin(), bytes.end());
  }
  std::uint64_t size() const override { return bytes.size(); }
  void clear() override { bytes.clear(); }
  Bytes bytes;
};

// A member encoded: its header, with the fields that describe its data set, and where the data is.
struct Encoded {
  MemberHeader header;
  MemberData* data = nullptr;
};

// Encodes one member with the method chosen into out, or for best, method 11 into out and
// method 10 into spare side by side, and says which holds the data chosen. Each output is
// handed the data as it is made, so that none is held whole unless the output holds it.
// Throws std::runtime_error when the method cannot be written by this build.
Encoded encode_member(const MemberInput& input, MethodChoice choice, MemberData& out,
                      MemberData& spare);
// The same into memory.
MemberHeader encode_member(const MemberInput& input, MethodChoice choice, Bytes& data_out);

// Whether a member packed with the method chosen can be read from a source once, front to
// back, rather than held whole.
bool reads_once(const MethodChoice& choice);
// Encodes one member read from a source with such a method into out; its size and CRC are
// taken as it is read. The header's name, date and time are those of the one given.
Encoded encode_member_from(const MemberHeader& named, const encoders::Source& in,
                           MethodChoice choice, MemberData& out);

// The end marker, the trailer records and the end record, for an archive of member_count members.
Bytes end_and_trailer(const TrailerInput& trailer, std::size_t member_count);

// The whole archive.
Bytes build_archive(std::span<const MemberInput> members, MethodChoice choice,
                    const TrailerInput& trailer);

// Comment text for the trailer: the file's bytes with each LF that has no CR before it made CR LF.
Bytes comment_text(std::span<const std::uint8_t> file_bytes);

}  // namespace zum::archive
