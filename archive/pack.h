// Packing one file into an archive being written, streamed through the encoders' small forms:
// the file is read in blocks (once per pass the method needs) and the member data written at the
// archive's current position. best writes method 10 and method 11 one behind the other, keeps
// the smaller (method 11 moved into place) and stores the file when neither is smaller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/encoders/encoders.h"
#include "platform/platform.h"

namespace zum::archive {

enum class Choice : std::uint8_t { stored, m3, m8, m9, m10, m11, best };

// The most an encoder object takes (its state block).
inline constexpr std::size_t encoder_state_size = sizeof(Method11Encoder) >
                                                              sizeof(Method10Encoder) &&
                                                          sizeof(Method11Encoder) >
                                                              sizeof(LzwEncoder)
                                                      ? sizeof(Method11Encoder)
                                                  : sizeof(Method10Encoder) > sizeof(LzwEncoder)
                                                      ? sizeof(Method10Encoder)
                                                      : sizeof(LzwEncoder);
static_assert(sizeof(Method3Encoder) <= encoder_state_size);

struct PackSetup {
  void* state;           // encoder_state_size bytes, 4-aligned, for the encoder object
  Region first, second;  // the encoders' tables
  std::uint8_t* in;
  std::uint16_t in_size;
  std::uint8_t* out;
  std::uint16_t out_size;
};

enum class Packed : std::uint8_t {
  ok,
  file_error,     // reading the file failed: error
  archive_error,  // writing the archive failed: error (0x70 the disk is full)
  changed,        // the file changed between two passes
};

struct PackResult {
  Packed result;
  std::uint16_t error;
  std::uint8_t method;
  std::uint32_t packed;
  std::uint16_t crc;
};

// The archive's file position is where the data goes; on success it stands behind the data
// (bytes beyond it, from a larger trial, are to be cut off by the caller at the end).
PackResult pack_file(dos::Handle file, std::uint32_t size, dos::Handle archive, Choice choice,
                     const PackSetup& s);

}  // namespace zum::archive
