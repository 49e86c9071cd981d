// Expanding one member of an archive file through the format's decoder table, as the extractor's
// pipeline drives the decoders: its data read in blocks, the output checked against the header's
// size and CRC, and handed to an open file (or to nothing, for a test). Failures are told in
// zum's words.
#pragma once

#include <cstdint>

#include "archive/walk.h"

namespace zum::archive {

struct UnpackBuffers {
  std::uint8_t* work;  // the decoders' 40,214-byte work area
  std::uint8_t* in;
  std::uint16_t in_size;
  std::uint8_t* out;  // at least 4,096 bytes
  std::uint16_t out_size;
};

enum class Unpacked : std::uint8_t {
  ok,
  damaged,     // the data is not what its header says: failure tells how
  disk_error,  // a read of the archive or a write of the output failed: error holds the code
};

struct UnpackResult {
  Unpacked result;
  std::uint16_t error;
  std::uint32_t produced;
  Line failure;
};

// out: the file to write, or invalid_handle to only check the member.
UnpackResult unpack_member(const WalkMember& m, dos::Handle archive, dos::Handle out,
                           const UnpackBuffers& b);

}  // namespace zum::archive
