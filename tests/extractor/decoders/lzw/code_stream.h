// Builds LZW test streams code by code: each code with the width the stream is read with, and
// the skips a clear code or a width change makes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zum::testing {

class CodeStream {
 public:
  // Appends a code of the given width to the current chunk (a chunk of width n holds 8 codes).
  CodeStream& code(unsigned value, unsigned width) {
    if (in_chunk_ == 0) chunk_start_ = bits_;
    chunk_width_ = width;
    for (unsigned i = 0; i < width; ++i, ++bits_) {
      if (bits_ / 8 >= bytes_.size()) bytes_.push_back(0);
      if ((value >> i) & 1u) bytes_[bits_ / 8] |= static_cast<std::uint8_t>(1u << (bits_ % 8));
    }
    in_chunk_ = (in_chunk_ + 1) % 8;
    return *this;
  }
  // Fills the rest of the current chunk with the given bit pattern, as the decoder skips it.
  CodeStream& skip_rest(std::uint8_t filler = 0) {
    if (in_chunk_ == 0) return *this;
    const std::size_t end = chunk_start_ + 8 * chunk_width_;
    for (; bits_ < end; ++bits_) {
      if (bits_ / 8 >= bytes_.size()) bytes_.push_back(0);
      if ((filler >> (bits_ % 8)) & 1u) {
        bytes_[bits_ / 8] |= static_cast<std::uint8_t>(1u << (bits_ % 8));
      }
    }
    in_chunk_ = 0;
    return *this;
  }
  CodeStream& raw(std::uint8_t byte) {
    bytes_.push_back(byte);
    bits_ = 8 * bytes_.size();
    return *this;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t bits_ = 0;
  std::size_t chunk_start_ = 0;
  std::size_t chunk_width_ = 0;
  unsigned in_chunk_ = 0;
};

inline  // Walks an LZW stream by the chunk rules, counting clear codes; the codes' strings are not
        // built.
    std::size_t
    count_clear_codes(const std::vector<std::uint8_t>& stream, unsigned max_width) {
  std::size_t clears = 0, chunk = 0;
  unsigned width = 9, next_code = 256, max_code = 511;
  const unsigned limit = 1u << max_width;
  while (chunk + 2 <= stream.size()) {
    const std::size_t k = std::min<std::size_t>(width, stream.size() - chunk);
    const unsigned chunk_width = width;
    for (std::size_t bit = 0; bit + chunk_width <= 8 * k;) {
      unsigned code = 0;
      for (unsigned i = 0; i < chunk_width; ++i, ++bit) {
        code |= ((stream[chunk + bit / 8] >> (bit % 8)) & 1u) << i;
      }
      if (code == 256) {
        ++clears;
        width = 9, next_code = 256, max_code = 511;
        break;
      }
      if (next_code < limit && ++next_code > max_code) {
        ++width;
        max_code = width == max_width ? limit : (1u << width) - 1;
        break;
      }
    }
    chunk += chunk_width;
  }
  return clears;
}

}  // namespace zum::testing
