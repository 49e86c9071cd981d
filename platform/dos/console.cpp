// Console output and key input through DOS. Standard input that is not the console (a file or
// another device) is read byte by byte through its handle, so that its end is seen: once it has
// no byte left every read answers -1 and never waits.
#include "platform/dos/internal.h"
#include "platform/platform.h"

namespace dos {
namespace {

using detail::call_dos;
using detail::Registers;

constexpr std::uint16_t device_bit = 0x80;
constexpr std::uint16_t console_input_bit = 0x01;

struct Input {
  bool checked;
  bool console;
  bool ended;
};
Input input;

bool input_from_console() {
  if (!input.checked) {
    input.checked = true;
    Registers r{0x4400, 0, 0, 0};  // device information of handle 0
    const bool failed = call_dos(r);
    input.console =
        !failed && (r.dx & (device_bit | console_input_bit)) == (device_bit | console_input_bit);
  }
  return input.console;
}

// One byte through handle 0, or -1 once it has none left.
int read_input_byte() {
  if (input.ended) return -1;
  Registers status{0x4406, 0, 0, 0};
  if (call_dos(status) || (status.ax & 0xFF) == 0) {
    input.ended = true;
    return -1;
  }
  std::uint8_t byte;
  Registers r{0x3F00, 0, 1, detail::near_offset(&byte)};
  if (call_dos(r) || r.ax != 1) {
    input.ended = true;
    return -1;
  }
  return byte;
}

int console_key(std::uint8_t function) {
  Registers r{static_cast<std::uint16_t>(function << 8), 0, 0, 0};
  call_dos(r);
  return static_cast<std::uint8_t>(r.ax);
}

}  // namespace

void put_char(std::uint8_t c) {
  Registers r{0x0200, 0, 0, c};
  call_dos(r);
}

int read_key_echo() {
  if (input_from_console()) return console_key(0x01);
  const int key = read_input_byte();
  if (key >= 0) put_char(static_cast<std::uint8_t>(key));
  return key;
}

int read_key_raw() {
  if (input_from_console()) return console_key(0x07);
  return read_input_byte();
}

}  // namespace dos
