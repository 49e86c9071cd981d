// Method 3 and the outer layer of methods 8 and 10: the 0x90 run-length scheme.
//
// A run of four or more equal bytes b (b not 0x90) becomes b, 0x90, n with n up to 255; a run
// longer than that goes on with 0x90, m + 1 for m more copies, since a count repeats the last
// plain byte. Every 0x90 is written as 0x90, 0x00; runs of 0x90 cannot be counted.
#include <cstddef>

#include "archiver/encoders/runlength.h"

namespace zum::encoders {
namespace {

constexpr std::uint8_t escape = 0x90;
constexpr std::size_t shortest_run = 4;  // b, 0x90, n saves nothing below this
constexpr std::size_t longest_count = 255;

}  // namespace

std::size_t pack_run(std::span<const std::uint8_t> data, std::size_t i, Bytes& out) {
  const std::uint8_t b = data[i];
  // Each 0x90 is coded alone, so a long run of them may be taken a part at a time: what one
  // call appends stays small.
  const std::size_t most = b == escape ? longest_count : data.size() - i;
  std::size_t run = 1;
  while (run < most && i + run < data.size() && data[i + run] == b) ++run;
  i += run;
  if (b == escape) {
    for (std::size_t j = 0; j < run; ++j) {
      out.push_back(escape);
      out.push_back(0);
    }
    return i;
  }
  out.push_back(b);
  std::size_t copies = run - 1;  // owed after the plain byte
  bool first = true;
  while (copies > 0) {
    // The first count follows the plain byte; later ones only need to save a byte.
    if (copies + 1 < (first ? shortest_run : 3)) {
      for (std::size_t j = 0; j < copies; ++j) out.push_back(b);
      break;
    }
    const std::size_t n = copies + 1 > longest_count ? longest_count : copies + 1;
    out.push_back(escape);
    out.push_back(static_cast<std::uint8_t>(n));
    copies -= n - 1;
    first = false;
  }
  return i;
}

void RunLengthPacker::append(Bytes& out, std::size_t want) {
  const std::size_t goal = out.size() + want;
  while (next_ < data_.size() && out.size() < goal) next_ = pack_run(data_, next_, out);
}

Bytes encode_method3(std::span<const std::uint8_t> data) {
  Bytes out;
  out.reserve(data.size() + data.size() / 8 + 16);
  for (std::size_t i = 0; i < data.size();) i = pack_run(data, i, out);
  return out;
}

void encode_method3_into(std::span<const std::uint8_t> data, const Sink& out) {
  constexpr std::size_t part = std::size_t{1} << 16;
  RunLengthPacker packer(data);
  Bytes piece;
  piece.reserve(part + 2 * longest_count);
  while (!packer.done()) {
    piece.clear();
    packer.append(piece, part);
    out(piece);
  }
}

}  // namespace zum::encoders
