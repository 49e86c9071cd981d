// Method 3 and the outer layer of methods 8 and 10: the 0x90 run-length scheme.
//
// A run of four or more equal bytes b (b not 0x90) becomes b, 0x90, n with n up to 255; a run
// longer than that goes on with 0x90, m + 1 for m more copies, since a count repeats the last
// plain byte. Every 0x90 is written as 0x90, 0x00; runs of 0x90 cannot be counted.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "archiver/encoders/runlength.h"

namespace zum::encoders {
namespace {

constexpr std::uint8_t escape = 0x90;
constexpr std::size_t shortest_run = 4;  // b, 0x90, n saves nothing below this
constexpr std::size_t longest_count = 255;

}  // namespace

namespace {

// Appends the coding of a run of `run` bytes b (for 0x90, of any length; for another byte, the
// whole run).
void code_run(std::uint8_t b, std::size_t run, Bytes& out) {
  if (b == escape) {
    for (std::size_t j = 0; j < run; ++j) {
      out.push_back(escape);
      out.push_back(0);
    }
    return;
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
}

// Each 0x90 is coded alone, so a long run of them may be taken a part at a time: what one run
// appends stays small.
std::size_t most_after(std::uint8_t b) {
  return b == escape ? longest_count - 1 : SIZE_MAX;
}

}  // namespace

std::size_t pack_run(std::span<const std::uint8_t> data, std::size_t i, Bytes& out) {
  const std::uint8_t b = data[i];
  const std::size_t most = most_after(b);
  std::size_t run = 1;
  while (run - 1 < most && i + run < data.size() && data[i + run] == b) ++run;
  code_run(b, run, out);
  return i + run;
}

bool SourceReader::refill() {
  if (ended_) return false;
  at_ = 0;
  end_ = in_(block_);
  ended_ = end_ == 0;
  return !ended_;
}

std::size_t SourceReader::skip_equal(std::uint8_t b, std::size_t most) {
  std::size_t n = 0;
  while (n < most && more()) {
    std::size_t i = at_;
    const std::size_t stop = end_ - at_ > most - n ? at_ + (most - n) : end_;
    while (i < stop && block_[i] == b) ++i;
    n += i - at_;
    const bool ended_run = i < stop;
    at_ = i;
    if (ended_run) break;
  }
  return n;
}

std::size_t SourceReader::read(std::span<std::uint8_t> room) {
  std::size_t n = 0;
  while (n < room.size() && more()) {
    const std::size_t step = std::min(room.size() - n, end_ - at_);
    std::copy_n(block_.begin() + static_cast<std::ptrdiff_t>(at_), step, room.begin() + n);
    at_ += step;
    n += step;
  }
  return n;
}

void RunLengthPacker::append(Bytes& out, std::size_t want) {
  const std::size_t goal = out.size() + want;
  while (out.size() < goal && in_.more()) {
    const std::uint8_t b = in_.take();
    code_run(b, 1 + in_.skip_equal(b, most_after(b)), out);
  }
}

Source source_of(std::span<const std::uint8_t> data) {
  return [data, at = std::size_t{0}](std::span<std::uint8_t> room) mutable {
    const std::size_t n = std::min(room.size(), data.size() - at);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), n, room.begin());
    at += n;
    return n;
  };
}

Bytes encode_method3(std::span<const std::uint8_t> data) {
  Bytes out;
  out.reserve(data.size() + data.size() / 8 + 16);
  for (std::size_t i = 0; i < data.size();) i = pack_run(data, i, out);
  return out;
}

namespace {
constexpr std::size_t part = std::size_t{1} << 16;
}  // namespace

std::uint64_t method3_memory_need() {
  // A piece of output and the source's block.
  return std::uint64_t{1} << 18;
}

void encode_method3_from(const Source& in, const Sink& out) {
  RunLengthPacker packer(in);
  Bytes piece;
  piece.reserve(part + 2 * longest_count);
  while (!packer.done()) {
    piece.clear();
    packer.append(piece, part);
    out(piece);
  }
}

}  // namespace zum::encoders
