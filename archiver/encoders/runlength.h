// The 0x90 run-length layer of methods 3, 8 and 10, coded a run at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "archiver/encoders/encoders.h"

namespace zum::encoders {

// Appends the coding of the run that starts at data[i] and returns where the next one starts.
// Every run is coded on its own, so the codings of the runs one after the other are the layer.
std::size_t pack_run(std::span<const std::uint8_t> data, std::size_t i, Bytes& out);

// Input taken from a source a block at a time; the source is asked again only once a block is
// used up, and after it has said its end never again.
class SourceReader {
 public:
  explicit SourceReader(const Source& in) : in_(in) {}
  // Whether a byte is to be had (a block read when the last is used up).
  bool more() { return at_ < end_ || refill(); }
  std::uint8_t peek() const { return block_[at_]; }
  std::uint8_t take() { return block_[at_++]; }
  // Skips the bytes equal to b that follow, at most `most`; returns how many.
  std::size_t skip_equal(std::uint8_t b, std::size_t most);
  // Fills room from the front as far as the input goes; returns how many bytes it took.
  std::size_t read(std::span<std::uint8_t> room);

 private:
  bool refill();
  const Source& in_;
  std::vector<std::uint8_t> block_ = std::vector<std::uint8_t>(std::size_t{1} << 16);
  std::size_t at_ = 0, end_ = 0;
  bool ended_ = false;
};

// The layer a little at a time, for an encoder that reads it once from front to back; the input
// is read from its source as the layer is made.
class RunLengthPacker {
 public:
  explicit RunLengthPacker(const Source& in) : in_(in) {}
  bool done() { return !in_.more(); }
  // Appends the coding of the next whole runs: at least `want` bytes, or up to the end.
  void append(Bytes& out, std::size_t want);

 private:
  SourceReader in_;
};

}  // namespace zum::encoders
