// The DOS archiver's own services (platform/dos/services.h).
#include "platform/dos/services.h"

#include "platform/dos/internal.h"

namespace dos {

using detail::call_dos;
using detail::Registers;

std::uint16_t find_next() {
  Registers r{0x4F00, 0, 0, 0};
  return call_dos(r) ? r.ax : ok;
}

Stamp file_time(Handle handle) {
  Registers r{0x5700, static_cast<std::uint16_t>(handle), 0, 0};
  if (call_dos(r)) return {0, 0, r.ax};
  // DOS returns the time in CX and the date in DX; Stamp takes the date first.
  return {r.dx, r.cx, ok};
}

std::uint16_t truncate_here(Handle handle) {
  // CX, the byte count, is 0: DOS then sets the file's length to the current position.
  Registers r{0x4000, static_cast<std::uint16_t>(handle), 0, 0};
  return call_dos(r) ? r.ax : ok;
}

std::uint16_t allocate_far(std::uint16_t paragraphs) {
  Registers r{0x4800, paragraphs, 0, 0};
  // On failure AX holds an error code, which must not pass for a segment.
  return call_dos(r) ? 0 : r.ax;
}

}  // namespace dos
