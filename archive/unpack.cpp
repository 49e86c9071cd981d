#include "archive/unpack.h"

#include "extractor/crc16.h"
#include "format/decoders.h"

namespace zum::archive {
namespace {

// What a decoder call is offered at most, as the extractor's pipeline offers it.
constexpr std::uint16_t room_per_call = 4096;

struct Run {
  const WalkMember& m;
  dos::Handle out;
  std::uint16_t crc = 0;
  UnpackResult r{Unpacked::ok, dos::ok, 0, {}};

  bool damaged(const char* text) {
    r.result = Unpacked::damaged;
    r.failure.add(text);
    return false;
  }
  bool disk(std::uint16_t code) {
    r.result = Unpacked::disk_error;
    r.error = code;
    return false;
  }
  bool take(const std::uint8_t* bytes, std::uint16_t n) {
    if (n > format::expanded_size(m.header) - r.produced)
      return damaged("the data expands beyond the size in its header");
    crc = crc16_update(crc, bytes, n);
    r.produced += n;
    if (out != dos::invalid_handle && n != 0) {
      const dos::CountResult w = dos::write(out, bytes, n);
      if (w.error != dos::ok) return disk(w.error);
      if (w.count != n) return disk(0x70);
    }
    return true;
  }
};

}  // namespace

UnpackResult unpack_member(const WalkMember& m, dos::Handle archive, dos::Handle out,
                           const UnpackBuffers& b) {
  Run run{m, out};
  const std::uint8_t method = m.header.method;
  const bool stored = method == format::number(format::Method::stored);
  const format::DecoderRow* row = stored ? nullptr : format::find_decoder(method);
  if (!stored && row == nullptr) {
    run.r.result = Unpacked::damaged;
    run.r.failure.add("compression method ").number(method).add(" is not supported");
    return run.r;
  }
  std::uint32_t left = m.available;
  if (dos::seek(archive, static_cast<std::int32_t>(m.data_offset), dos::Origin::start).error !=
      dos::ok)
    left = 0;
  std::uint8_t width = 0;
  if (row != nullptr && row->width_highest != 0) {
    if (left == 0) {
      run.damaged("the width byte is missing");
      return run.r;
    }
    const dos::CountResult got = dos::read(archive, &width, 1);
    if (got.error != dos::ok || got.count != 1) {
      run.disk(got.error != dos::ok ? got.error : dos::error_read_fault);
      return run.r;
    }
    --left;
    if (width > row->width_highest) {
      run.r.result = Unpacked::damaged;
      run.r.failure.add("packed with too many bits (").number(width).add(")");
      return run.r;
    }
  }
  if (stored && left > format::expanded_size(m.header)) {
    run.damaged("the data expands beyond the size in its header");
    return run.r;
  }
  if (row != nullptr) row->init(b.work, width);

  bool finished = false;
  while (!finished) {
    const std::uint16_t want = left < b.in_size ? static_cast<std::uint16_t>(left) : b.in_size;
    const dos::CountResult got = dos::read(archive, b.in, want);
    if (got.error != dos::ok || got.count != want) {
      run.disk(got.error != dos::ok ? got.error : dos::error_read_fault);
      return run.r;
    }
    left -= got.count;
    const std::uint16_t last = left == 0 ? 1 : 0;
    if (stored) {
      if (!run.take(b.in, got.count)) return run.r;
      finished = last == 1;
      continue;
    }
    std::uint16_t offset = 0;
    std::uint16_t block_left = got.count;
    for (;;) {
      std::uint16_t in_count = block_left;
      std::uint16_t out_count = b.out_size < room_per_call ? b.out_size : room_per_call;
      finished = row->expand(b.in + offset, in_count, b.out, out_count, b.work, last) == 1;
      if (!run.take(b.out, out_count)) return run.r;
      offset = static_cast<std::uint16_t>(offset + in_count);
      block_left = static_cast<std::uint16_t>(block_left - in_count);
      if (finished || (block_left == 0 && last == 0)) break;
    }
  }
  if (run.crc != format::header_crc(m.header)) {
    run.damaged("CRC mismatch, the data is damaged");
    return run.r;
  }
  if (run.r.produced != format::expanded_size(m.header)) {
    run.r.result = Unpacked::damaged;
    run.r.failure.add("expands to ")
        .number(run.r.produced)
        .add(" bytes, its header says ")
        .number(format::expanded_size(m.header));
  }
  return run.r;
}

}  // namespace zum::archive
