// Expanding member data in memory through the extractor's decoders, driven the way the
// extractor's pipeline drives them: blocks of at most 65,024 bytes, the unconsumed rest of a
// block offered again in place, at most 4,096 bytes of room a call, and empty last blocks after
// the data until the decoder says it has finished.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "extractor/decoders/block_decoder.h"

namespace zum::archive {

struct MemberHeader;

struct Expansion {
  std::vector<std::uint8_t> bytes;
  std::uint32_t limit = 0;  // more output than this is a failure (the header's expanded size)
  std::string failure;      // empty unless the data could not be expanded
  std::function<void(std::size_t done)> progress;  // optional, called per block of input
};

inline constexpr std::size_t pipeline_block = 65024;
inline constexpr std::uint16_t pipeline_room = 4096;

// expand(in, inCount, out, outCount, last) -> finished; the work area, if any, already bound.
template <class Expand>
bool drive_decoder(std::span<const std::uint8_t> data, Expansion& x, Expand expand) {
  std::size_t read = 0;
  int idle = 0;
  for (;;) {
    std::size_t block = std::min(pipeline_block, data.size() - read);
    const std::uint8_t* in = data.data() + read;
    read += block;
    const std::uint16_t last = (block == 0 || read == data.size()) ? 1 : 0;
    std::size_t left = block;
    do {
      std::size_t fill = x.bytes.size();
      x.bytes.resize(fill + pipeline_room);
      auto in_count = static_cast<std::uint16_t>(left);
      std::uint16_t out_count = pipeline_room;
      std::uint8_t finished = expand(in, in_count, x.bytes.data() + fill, out_count, last);
      if (in_count > left || out_count > pipeline_room) {
        x.bytes.resize(fill);
        x.failure = "the decoder broke its contract";
        return false;
      }
      x.bytes.resize(fill + out_count);
      if (x.bytes.size() > x.limit) {
        x.failure = "the data expands beyond the size in its header";
        return false;
      }
      if (finished == 1) return true;
      idle = (in_count == 0 && out_count == 0) ? idle + 1 : 0;
      if (idle > 16) {
        x.failure = "the decoder stopped making progress";
        return false;
      }
      in += in_count;
      left -= in_count;
    } while (left != 0);
    if (x.progress) x.progress(read);
  }
}

// A decoder that uses the work area: init(work) once, then BlockDecoder-style expand calls.
template <class Init, class Expand>
bool drive_with_work(std::span<const std::uint8_t> data, Expansion& x, Init init, Expand expand) {
  std::vector<std::uint8_t> work(work_area_size);
  init(work.data());
  return drive_decoder(
      data, x,
      [&](const std::uint8_t* in, std::uint16_t& ic, std::uint8_t* out, std::uint16_t& oc,
          std::uint16_t last) { return expand(in, ic, out, oc, work.data(), last); });
}

// Expands a member of an archive and checks it against its header: the CRC and the size.
// x.limit is set from the header; on failure x.failure says why.
bool expand_member(std::span<const std::uint8_t> data, const MemberHeader& header, Expansion& x);

}  // namespace zum::archive
