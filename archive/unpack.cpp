#include "archive/unpack.h"

#include "format/drive.h"

namespace zum::archive {
namespace {

// ZUM.EXE's steps of the drive: the member's data read from the archive (every block whole),
// each piece of output written to the file as it comes.
struct Steps {
  static constexpr bool checked = false;
  static constexpr bool stored_size_first = true;
  dos::Handle archive;
  dos::Handle out;
  std::uint32_t left;  // of the member's data, still to read
  const UnpackBuffers& b;
  std::uint16_t error = dos::ok;

  bool read(std::uint8_t* into, std::uint16_t want, std::uint16_t& got) {
    got = 0;
    if (want > left) want = static_cast<std::uint16_t>(left);
    if (want == 0) return true;
    const dos::CountResult r = dos::read(archive, into, want);
    if (r.error != dos::ok || r.count != want) {
      error = r.error != dos::ok ? r.error : dos::error_read_fault;
      return false;
    }
    left -= want;
    got = want;
    return true;
  }
  std::uint8_t* room(std::uint16_t& size) {
    size = b.out_size;
    return b.out;
  }
  bool take(const std::uint8_t* bytes, std::uint16_t n, std::uint32_t) {
    if (out == dos::invalid_handle || n == 0) return true;
    const dos::CountResult w = dos::write(out, bytes, n);
    error = w.error != dos::ok ? w.error : 0x70;
    return w.error == dos::ok && w.count == n;
  }
  bool pass(const std::uint8_t* bytes, std::uint16_t n, std::uint32_t produced) {
    return take(bytes, n, produced);
  }
  void block_done(std::uint32_t) {}
};

}  // namespace

UnpackResult unpack_member(const WalkMember& m, dos::Handle archive, dos::Handle out,
                           const UnpackBuffers& b) {
  UnpackResult r{};  // zeroed, not copied from a constant of the size of a line
  r.result = Unpacked::damaged;
  const std::uint8_t method = m.header.method;
  const bool stored = method == format::number(format::Method::stored);
  const format::DecoderRow* row = stored ? nullptr : format::find_decoder(method);
  if (!stored && row == nullptr) {
    r.failure.add("compression method ").number(method).add(" is not supported");
    return r;
  }
  Steps steps{archive, out, m.available, b};
  if (dos::seek(archive, static_cast<std::int32_t>(m.data_offset), dos::Origin::start).error !=
      dos::ok)
    steps.left = 0;
  const std::uint32_t size = format::expanded_size(m.header);
  const format::Driven d = format::drive({row, steps.left, size, b.work, b.in, b.in_size}, steps);
  r.produced = d.produced;
  if (d.stop == format::Stop::finished) {
    if (d.crc != format::header_crc(m.header)) {
      r.failure.add("CRC mismatch, the data is damaged");
    } else if (d.produced != size) {
      r.failure.add("expands to ").number(d.produced).add(" bytes, its header says ").number(size);
    } else {
      r.result = Unpacked::ok;
    }
  } else if (d.stop == format::Stop::overrun) {
    r.failure.add("the data expands beyond the size in its header");
  } else if (d.stop == format::Stop::width_missing) {
    r.failure.add("the width byte is missing");
  } else if (d.stop == format::Stop::too_wide) {
    r.failure.add("packed with too many bits (").number(d.width).add(")");
  } else {  // a read of the archive or a write of the output failed
    r.result = Unpacked::disk_error;
    r.error = steps.error;
  }
  return r;
}

}  // namespace zum::archive
