// Expanding member data through the format's table of decoders, driven the way the extractor's
// pipeline drives them: blocks of at most 65,024 bytes read from the data (in memory or from the
// archive file), the unconsumed rest of a block offered again in place, at most 4,096 bytes of
// room a call, and empty last blocks after the data until the decoder says it has finished. The
// output is kept whole, or handed to a sink piece by piece, so that only a block and a room are
// held at once.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "extractor/crc16.h"
#include "extractor/decoders/block_decoder.h"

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

  // Takes a piece of output: counted, checked against the limit, kept or handed on.
  bool take(std::span<const std::uint8_t> piece) {
    if (piece.empty()) return true;
    produced += piece.size();
    if (produced > limit) {
      failure = "the data expands beyond the size in its header";
      return false;
    }
    crc = crc16_update(crc, piece.data(), piece.size());
    if (sink) return sink(piece);
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    return true;
  }
};

inline constexpr std::size_t pipeline_block = 65024;
inline constexpr std::uint16_t pipeline_room = 4096;

// The failure text of a read of the archive that did not succeed (errno set).
std::string read_failure();

// expand(in, inCount, out, outCount, last) -> finished; the work area, if any, already bound.
template <class Expand>
bool drive_decoder(const Data& data, Expansion& x, Expand expand) {
  auto buffers = std::make_unique<std::array<std::uint8_t, pipeline_block + pipeline_room>>();
  std::uint8_t* const block_buf = buffers->data();
  std::uint8_t* const room = block_buf + pipeline_block;
  std::uint64_t read = 0;
  int idle = 0;
  for (;;) {
    const auto block =
        static_cast<std::size_t>(std::min<std::uint64_t>(pipeline_block, data.size - read));
    if (!data.read(read, {block_buf, block})) {
      x.failure = read_failure();
      return false;
    }
    const std::uint8_t* in = block_buf;
    read += block;
    const std::uint16_t last = (block == 0 || read == data.size) ? 1 : 0;
    std::size_t left = block;
    do {
      auto in_count = static_cast<std::uint16_t>(left);
      std::uint16_t out_count = pipeline_room;
      std::uint8_t finished = expand(in, in_count, room, out_count, last);
      if (in_count > left || out_count > pipeline_room) {
        x.failure = "the decoder broke its contract";
        return false;
      }
      if (!x.take({room, out_count})) return false;
      if (finished == 1) return true;
      idle = (in_count == 0 && out_count == 0) ? idle + 1 : 0;
      if (idle > 16) {
        x.failure = "the decoder stopped making progress";
        return false;
      }
      in += in_count;
      left -= in_count;
    } while (left != 0);
    if (x.progress) x.progress(static_cast<std::size_t>(read));
  }
}

// A decoder that uses the work area: init(work) once, then BlockDecoder-style expand calls.
template <class Init, class Expand>
bool drive_with_work(const Data& data, Expansion& x, Init init, Expand expand) {
  std::vector<std::uint8_t> work(work_area_size);
  init(work.data());
  return drive_decoder(
      data, x,
      [&](const std::uint8_t* in, std::uint16_t& ic, std::uint8_t* out, std::uint16_t& oc,
          std::uint16_t last) { return expand(in, ic, out, oc, work.data(), last); });
}

// Expands a member of an archive and checks it against its header: the CRC and the size.
// x.limit is set from the header; on failure x.failure says why.
bool expand_member(const Data& data, const MemberHeader& header, Expansion& x);

}  // namespace zum::archive
