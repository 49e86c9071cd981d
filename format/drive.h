// The one loop that feeds a member's data to its decoder, for the extractor, zum and ZUM.EXE.
//
// The width byte first, where the method has one; then blocks read into the caller's input
// buffer (a new block only once the current one is used up, its unconsumed rest offered again in
// place), at most 4,096 bytes of room a call, and empty last blocks after the data until the
// decoder says it has finished. A stored member's blocks are passed on as they are read. Every
// piece of output is counted against the header's expanded size before it is handed on (more is
// damage) and taken into the CRC-16.
//
// The caller's steps, a type with:
//   bool read(std::uint8_t* into, std::uint16_t want, std::uint16_t& got)
//       got < want where the data ends or a read stops short (the next read goes on; a read of
//       nothing ends the data); false: the read failed (the step keeps why)
//   std::uint8_t* room(std::uint16_t& size)
//       where the decoder writes next and how much it may (more than 4,096 is offered as
//       4,096; less than 501 may never do for method 11, which waits for room above its longest
//       match); nullptr: making room failed (the step keeps why)
//   bool take(const std::uint8_t* bytes, std::uint16_t n, std::uint32_t produced)
//       decoder output, n bytes written at bytes (produced: the member's bytes so far, these
//       included); false: handing them on failed (the step keeps why)
//   bool pass(const std::uint8_t* bytes, std::uint16_t n, std::uint32_t produced)
//       the same for a block of a stored member, in the input buffer
//   void block_done(std::uint32_t read)
//       a block is used up and the member goes on; read: its data read so far (not called for
//       the block the member ends in)
//   static constexpr bool checked
//       a decoder that breaks its contract (more consumed or written than offered) or stops
//       making progress is a stop; false: the decoders are trusted
//   static constexpr bool stored_size_first
//       stored data longer than the expanded size is refused before any of it is read
//
// The CRC and the size are only counted here: each caller judges them against the header in its
// own words.
#pragma once

#include <cstdint>

#include "extractor/crc16.h"
#include "format/decoders.h"

namespace zum::format {

inline constexpr std::uint16_t room_per_call = 4096;

enum class Stop : std::uint8_t {
  finished,        // the decoder said so (stored: the data ended); crc and produced are final
  read_failed,     // the read step failed
  write_failed,    // the room, take or pass step failed
  overrun,         // the output would pass the expanded size
  width_missing,   // the data ends before its width byte
  too_wide,        // the width byte is above the method's highest
  broke_contract,  // checked only
  stalled,         // checked only: many calls in a row consumed and wrote nothing
};

struct DriveJob {
  const DecoderRow* decoder;  // nullptr: a stored member
  std::uint32_t packed;       // bytes of member data, the width byte included
  std::uint32_t limit;        // the expanded size the header states
  std::uint8_t* work;         // the work area, for a decoder that uses one
  std::uint8_t* in;           // the input buffer: the largest block is in_size bytes
  std::uint16_t in_size;
};

struct Driven {
  Stop stop;
  std::uint8_t width;      // the width byte, when it was read
  std::uint16_t crc;       // of the output so far
  std::uint32_t produced;  // bytes of output, a piece the take or pass step failed on included
};

// Calls in a row that consume and write nothing before a checked drive gives up.
inline constexpr int stall_calls = 16;

// Inlined into its one caller in each program, which keeps the DOS programs as small as with a
// loop of their own.
template <class Steps>
[[gnu::always_inline]] inline Driven drive(const DriveJob& job, Steps& steps) {
  Driven d{Stop::finished, 0, 0, 0};
  const DecoderRow* const decoder = job.decoder;
  std::uint32_t packed = job.packed;
  if (decoder == nullptr) {
    if constexpr (Steps::stored_size_first) {
      if (packed > job.limit) {
        d.stop = Stop::overrun;
        return d;
      }
    }
  } else {
    if (decoder->width_highest != 0) {
      std::uint16_t got = 0;
      if (!steps.read(&d.width, 1, got)) {
        d.stop = Stop::read_failed;
        return d;
      }
      if (got == 0) {
        d.stop = Stop::width_missing;
        return d;
      }
      if (d.width > decoder->width_highest) {
        d.stop = Stop::too_wide;
        return d;
      }
      --packed;
    }
    decoder->init(job.work, d.width);
  }

  std::uint32_t read = 0;
  [[maybe_unused]] int idle = 0;
  for (;;) {
    const std::uint32_t unread = packed - read;
    const std::uint16_t want =
        unread < job.in_size ? static_cast<std::uint16_t>(unread) : job.in_size;
    std::uint16_t got = 0;
    if (!steps.read(job.in, want, got)) {
      d.stop = Stop::read_failed;
      return d;
    }
    read += got;
    const std::uint16_t last = (got == 0 || read == packed) ? 1 : 0;

    const std::uint8_t* in = job.in;
    std::uint16_t left = got;
    for (;;) {
      // A piece of output: a stored block as it was read, or what a decoder call wrote.
      const std::uint8_t* piece = in;
      std::uint16_t n = left;
      std::uint16_t consumed = left;
      std::uint8_t finished = static_cast<std::uint8_t>(last);
      if (decoder != nullptr) {
        std::uint16_t room = 0;
        std::uint8_t* const out = steps.room(room);
        if (out == nullptr) {
          d.stop = Stop::write_failed;
          return d;
        }
        if (room > room_per_call) room = room_per_call;
        n = room;
        finished = decoder->expand(in, consumed, out, n, job.work, last);
        if constexpr (Steps::checked) {
          if (consumed > left || n > room) {
            d.stop = Stop::broke_contract;
            return d;
          }
        }
        piece = out;
      }
      if (n > job.limit - d.produced) {
        d.stop = Stop::overrun;
        return d;
      }
      d.crc = crc16_update(d.crc, piece, n);
      d.produced += n;
      if (!(decoder != nullptr ? steps.take(piece, n, d.produced)
                               : steps.pass(piece, n, d.produced))) {
        d.stop = Stop::write_failed;
        return d;
      }
      if (finished == 1) return d;
      if constexpr (Steps::checked) {
        idle = (consumed == 0 && n == 0) ? idle + 1 : 0;
        if (idle > stall_calls) {
          d.stop = Stop::stalled;
          return d;
        }
      }
      in += consumed;
      left = static_cast<std::uint16_t>(left - consumed);
      if (left == 0) break;
    }
    steps.block_done(read);
  }
}

}  // namespace zum::format
