// Expanding member data through the format's table of decoders, driven by the loop every program
// of the suite drives them with (format/drive.h): blocks of at most 65,024 bytes read from the
// data (in memory or from the archive file), at most 4,096 bytes of room a call. The output is
// kept whole, or handed to a sink piece by piece, so that only a block and a room are held at
// once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace zum::format {
struct DecoderRow;
}

namespace zum::archive {

struct MemberHeader;

// An archive file read at offsets (pread, so that several threads may read it at once).
class ArchiveFile {
 public:
  ArchiveFile() = default;
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  ~ArchiveFile();
  // Opens a regular file without following it into a special file and without waiting; "-" is
  // standard input, copied to an unnamed temporary file first unless it can be read at offsets.
  // False with error set on failure.
  bool open(const std::string& path);
  std::uint64_t size() const { return size_; }
  // Reads into.size() bytes at offset; false with errno set when they cannot all be read.
  bool read(std::uint64_t offset, std::span<std::uint8_t> into) const;
  // The same, fewer bytes only where the file now ends: got says how many.
  bool read_some(std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got) const;
  std::string error;
  std::time_t mtime = 0;

 private:
  int fd_ = -1;
  bool owned_ = false;
  std::uint64_t size_ = 0;
};

// Member data: bytes in memory, or a stretch of an archive file.
struct Data {
  Data() = default;
  Data(std::span<const std::uint8_t> bytes) : memory(bytes), size(bytes.size()) {}  // NOLINT
  Data(const std::vector<std::uint8_t>& bytes) : Data(std::span<const std::uint8_t>(bytes)) {}
  Data(const ArchiveFile& f, std::uint64_t at, std::uint64_t length)
      : file(&f), offset(at), size(length) {}
  // The data without its first n bytes.
  Data after(std::uint64_t n) const;
  // length bytes of the data from at (both within the data).
  Data part(std::uint64_t at, std::uint64_t length) const;
  // Reads into.size() bytes at offset at of the data; false (errno set) when they cannot be read.
  bool read(std::uint64_t at, std::span<std::uint8_t> into) const;

  const ArchiveFile* file = nullptr;
  std::uint64_t offset = 0;
  std::span<const std::uint8_t> memory;
  std::uint64_t size = 0;
};

struct Expansion {
  std::vector<std::uint8_t> bytes;  // the output, when there is no sink
  // When set, each piece of output goes here instead and bytes stays empty; false stops the
  // expansion with failure set by the sink.
  std::function<bool(std::span<const std::uint8_t>)> sink;
  std::uint32_t limit = 0;  // more output than this is a failure (the header's expanded size)
  std::string failure;      // empty unless the data could not be expanded
  std::function<void(std::size_t done)> progress;  // optional, called per block of input
  std::uint64_t produced = 0;                      // bytes of output so far
  std::uint16_t crc = 0;                           // their CRC-16
};

inline constexpr std::size_t pipeline_block = 65024;
inline constexpr std::uint16_t pipeline_room = 4096;

// The failure text of a read of the archive that did not succeed (errno set).
std::string read_failure();

// Expands member data (as stored behind the header, the width byte included) with the decoder of
// the format's table (nullptr: stored) into x, checked against x.limit as it goes, driven as
// every program of the suite drives a decoder (format/drive.h); false with x.failure set.
bool expand_data(const format::DecoderRow* decoder, const Data& data, Expansion& x);

// Expands a member of an archive and checks it against its header: the CRC and the size.
// x.limit is set from the header; on failure x.failure says why.
bool expand_member(const Data& data, const MemberHeader& header, Expansion& x);

}  // namespace zum::archive
