// A program of its own for what only a separate process can show: key input from a pipe or a
// terminal, console output to either, and the clean-up after an interrupt.
//   probe echo [N]     keys with echo until input ends, then three more calls (or N keys)
//   probe raw [N]      keys without echo until input ends (or N keys), their codes in decimal
//   probe bytes        console output of a few bytes: A, 0xB0, 0xDB, 0x01, LF
//   probe create A B   creates A and B, writes to both, closes B, says "ready" (and buffers
//                      "pending"), waits for a signal
//   probe mode         one raw key; reports whether the terminal mode came back as it was
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/interrupt.h"
#include "platform/host/settings.h"

namespace {

void say(const char* text) {
  for (const char* c = text; *c != '\0'; ++c) dos::put_char(static_cast<std::uint8_t>(*c));
}

void say_number(int n) {
  char digits[12];
  char* p = digits + sizeof digits;
  *--p = '\0';
  const bool negative = n < 0;
  unsigned magnitude = negative ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) *--p = '-';
  say(p);
}

bool is(const char* command, const char* word) {
  return ::strcmp(command, word) == 0;
}

void hook() {
  ::write(1, "hook\n", 5);
}

}  // namespace

int main(int argc, char** argv) {
  dos::host::start(argc, argv);
  if (!dos::host::apply_settings_from_environment()) return 99;
  const char* command = argc > 1 ? argv[1] : "";
  const int count = !is(command, "create") && argc > 2 ? ::atoi(argv[2]) : -1;
  if (is(command, "echo")) {
    for (int n = 0; n != count && dos::read_key_echo() >= 0; ++n) {
    }
    say("|end");
    if (count < 0)
      for (int i = 0; i < 3; ++i) {
        say(" ");
        say_number(dos::read_key_echo());
      }
  } else if (is(command, "raw")) {
    for (int n = 0, key; n != count && (key = dos::read_key_raw()) >= 0; ++n) {
      say_number(key);
      say(" ");
    }
    say("end\r\n");
  } else if (is(command, "bytes")) {
    for (std::uint8_t c : {0x41, 0xB0, 0xDB, 0x01, 0x0A}) dos::put_char(c);
  } else if (is(command, "create") && argc == 4) {
    dos::host::on_interrupt(hook);
    const dos::Handle a = dos::create(argv[2]).handle;
    const dos::Handle b = dos::create(argv[3]).handle;
    if (a < 0 || b < 0) return 98;
    dos::write(a, "half", 4);
    dos::write(b, "whole", 5);
    dos::close(b);
    say("pending");  // still in the console buffer when the signal comes
    ::write(1, "ready\n", 6);
    for (;;) ::pause();
  } else if (is(command, "mode")) {
    // Zeroed: the C library's record has more control characters than the terminal reports.
    termios before{};
    termios after{};
    ::tcgetattr(0, &before);
    const int key = dos::read_key_raw();
    ::tcgetattr(0, &after);
    const bool same = before.c_iflag == after.c_iflag && before.c_oflag == after.c_oflag &&
                      before.c_cflag == after.c_cflag && before.c_lflag == after.c_lflag &&
                      ::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) == 0;
    say_number(key);
    say(same ? " same\r\n" : " changed\r\n");
  } else {
    return 97;
  }
  dos::exit_process(0);
}
