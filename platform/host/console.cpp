// Console output to standard output and key input from standard input.
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <deque>

#include "platform/host/cp437.h"
#include "platform/host/internal.h"
#include "platform/host/keys.h"
#include "platform/host/settings.h"

namespace dos::host {
namespace {

// ------------------------------------------------------------------------------------------
// Output: buffered; on a terminal flushed at the bytes that move the cursor in place, so that a
// progress bar visibly moves.

struct Output {
  volatile std::sig_atomic_t flushing = 0;  // an interrupt then leaves the buffer alone
  bool checked = false;
  bool terminal = false;
  bool utf8 = false;
  std::size_t fill = 0;
  std::uint8_t buffer[4096];
};
Output output;

void check_output() {
  if (output.checked) return;
  output.checked = true;
  output.terminal = ::isatty(1) == 1;
  if (output.terminal) {
    std::setlocale(LC_CTYPE, "");
    output.utf8 = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
  }
}

void write_all(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(1, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // console output has no failure path
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

// ------------------------------------------------------------------------------------------
// Input

struct Input {
  std::size_t next_given = 0;  // position in settings().keys
  bool ended = false;
  std::deque<int> pending;  // the second half of an extended key, or bytes behind a lone ESC
};
Input input;

struct termios saved_mode;
volatile std::sig_atomic_t mode_changed = 0;

bool enter_key_mode() {
  if (::tcgetattr(0, &saved_mode) != 0) return false;
  struct termios mode = saved_mode;
  mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  mode_changed = 1;
  if (::tcsetattr(0, TCSANOW, &mode) != 0) {
    mode_changed = 0;
    return false;
  }
  return true;
}

void leave_key_mode() {
  if (!mode_changed) return;
  ::tcsetattr(0, TCSANOW, &saved_mode);
  mode_changed = 0;
}

// One byte from standard input, or -1 at its end (then for good).
int read_byte() {
  if (input.ended) return -1;
  std::uint8_t byte;
  for (;;) {
    const ssize_t n = ::read(0, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    input.ended = true;
    return -1;
  }
}

bool byte_within(int milliseconds) {
  struct pollfd p {
    0, POLLIN, 0
  };
  for (;;) {
    const int n = ::poll(&p, 1, milliseconds);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

// A key from the given key text: -1 once it is used up.
int given_key() {
  const std::string& keys = settings().keys;
  if (input.next_given >= keys.size()) return -1;
  return static_cast<std::uint8_t>(keys[input.next_given++]);
}

int pop_pending() {
  const int key = input.pending.front();
  input.pending.pop_front();
  return key;
}

constexpr struct {
  std::string_view bytes;
  int scan;
} sequences[] = {
    {"\x1b[H", scan_home},       {"\x1b[1~", scan_home}, {"\x1bOH", scan_home},
    {"\x1b[A", scan_up},         {"\x1bOA", scan_up},    {"\x1b[5~", scan_page_up},
    {"\x1b[D", scan_left},       {"\x1bOD", scan_left},  {"\x1b[C", scan_right},
    {"\x1bOC", scan_right},      {"\x1b[F", scan_end},   {"\x1b[4~", scan_end},
    {"\x1bOF", scan_end},        {"\x1b[B", scan_down},  {"\x1bOB", scan_down},
    {"\x1b[6~", scan_page_down},
};

// Escape sequences come in one burst; a lone ESC has nothing behind it for this long.
constexpr int escape_wait_ms = 50;

}  // namespace

EscapeMatch match_escape(std::string_view bytes) {
  EscapeMatch best = EscapeMatch::none;
  for (const auto& s : sequences) {
    if (s.bytes == bytes) return EscapeMatch::complete;
    if (s.bytes.starts_with(bytes)) best = EscapeMatch::prefix;
  }
  return best;
}

std::vector<int> translate_keys(std::string_view bytes) {
  std::vector<int> keys;
  std::size_t i = 0;
  while (i < bytes.size()) {
    bool found = false;
    if (bytes[i] == '\x1b') {
      for (const auto& s : sequences) {
        if (bytes.substr(i).starts_with(s.bytes)) {
          keys.push_back(0);
          keys.push_back(s.scan);
          i += s.bytes.size();
          found = true;
          break;
        }
      }
    }
    if (!found) keys.push_back(static_cast<std::uint8_t>(bytes[i++]));
  }
  return keys;
}

namespace detail {

void flush_console() {
  if (output.fill == 0) return;
  output.flushing = 1;
  write_all(output.buffer, output.fill);
  output.fill = 0;
  output.flushing = 0;
}

void flush_console_on_interrupt() {
  if (!output.flushing) write_all(output.buffer, output.fill);
}

void reset_keys() {
  input.next_given = 0;
  input.pending.clear();
}

void restore_terminal() {
  if (mode_changed) ::tcsetattr(0, TCSANOW, &saved_mode);
}

}  // namespace detail
}  // namespace dos::host

namespace dos {

void put_char(std::uint8_t c) {
  using host::output;
  host::check_output();
  if (output.fill + 4 > sizeof output.buffer) host::detail::flush_console();
  if (output.utf8 && c >= 0x80)
    output.fill += host::utf8_encode(host::cp437_high[c - 0x80], output.buffer + output.fill);
  else
    output.buffer[output.fill++] = c;
  if (output.terminal && (c == 8 || c == 10 || c == 13 || c == 0xDB)) host::detail::flush_console();
}

int read_key_echo() {
  host::detail::flush_console();
  int key;
  if (host::settings().keys_given) {
    key = host::given_key();
  } else if (!host::input.pending.empty()) {
    key = host::pop_pending();
  } else if (!host::input.ended && ::isatty(0) == 1) {
    // No echo by the terminal: we echo the byte ourselves, so the echo is exactly the byte.
    const bool changed = host::enter_key_mode();
    key = host::read_byte();
    if (changed) host::leave_key_mode();
  } else {
    key = host::read_byte();
  }
  if (key >= 0) {
    put_char(static_cast<std::uint8_t>(key));
    host::detail::flush_console();
  }
  return key;
}

int read_key_raw() {
  host::detail::flush_console();
  if (host::settings().keys_given) return host::given_key();
  if (!host::input.pending.empty()) return host::pop_pending();
  if (host::input.ended || ::isatty(0) != 1) return host::read_byte();

  const bool changed = host::enter_key_mode();
  int key = host::read_byte();
  if (key == 0x1b) {
    std::string bytes(1, '\x1b');
    while (host::match_escape(bytes) == host::EscapeMatch::prefix &&
           host::byte_within(host::escape_wait_ms)) {
      const int next = host::read_byte();
      if (next < 0) break;
      bytes += static_cast<char>(next);
    }
    const std::vector<int> keys = host::translate_keys(bytes);
    key = keys.front();
    host::input.pending.insert(host::input.pending.end(), keys.begin() + 1, keys.end());
  }
  if (changed) host::leave_key_mode();
  return key;
}

}  // namespace dos
