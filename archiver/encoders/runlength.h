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

// The layer a little at a time, for an encoder that reads it once from front to back.
class RunLengthPacker {
 public:
  explicit RunLengthPacker(std::span<const std::uint8_t> data) : data_(data) {}
  bool done() const { return next_ == data_.size(); }
  // Appends the coding of the next whole runs: at least `want` bytes, or up to the end.
  void append(Bytes& out, std::size_t want);

 private:
  std::span<const std::uint8_t> data_;
  std::size_t next_ = 0;
};

}  // namespace zum::encoders
