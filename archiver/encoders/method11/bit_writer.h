// The bit writer of method 11's output.
#pragma once

#include <cstdint>
#include <vector>

namespace zum::encoders::m11 {

// Bits into bytes, the first bit into bit 0.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void put(std::uint32_t value, unsigned count) {
    acc_ |= std::uint64_t{value} << used_;
    used_ += count;
    while (used_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(acc_));
      acc_ >>= 8;
      used_ -= 8;
    }
  }
  // Zero bits up to the next byte boundary.
  void finish() {
    if (used_ != 0) out_.push_back(static_cast<std::uint8_t>(acc_));
    acc_ = 0;
    used_ = 0;
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t acc_ = 0;
  unsigned used_ = 0;
};

}  // namespace zum::encoders::m11
