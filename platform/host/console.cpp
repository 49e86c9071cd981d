// Console output to standard output and key input from standard input.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/cp437.h"
#include "platform/host/internal.h"
#include "platform/host/keys.h"
#include "platform/host/settings.h"

namespace dos::host {
namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// The locale that decides the character set, as the C library would pick it: LC_ALL, then
// LC_CTYPE, then LANG; its character set is UTF-8 when the part after the dot says so.
bool detail::locale_is_utf8() {
  static constexpr const char* variables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  const char* name = nullptr;
  for (const char* variable : variables) {
    name = ::getenv(variable);
    if (name != nullptr && *name != '\0') break;
  }
  if (name == nullptr) return false;
  while (*name != '\0' && *name != '.') ++name;
  if (*name == '\0') return false;
  char codeset[8];
  std::size_t n = 0;
  for (const char* c = name + 1; *c != '\0' && *c != '@'; ++c) {
    if (*c == '-') continue;
    if (n == sizeof codeset) return false;
    codeset[n++] = lower(*c);
  }
  return n == 4 && codeset[0] == 'u' && codeset[1] == 't' && codeset[2] == 'f' && codeset[3] == '8';
}

namespace {

// ------------------------------------------------------------------------------------------
// Output: buffered; on a terminal flushed at the bytes that move the cursor in place, so that a
// progress bar visibly moves.

struct Output {
  volatile sig_atomic_t flushing = 0;  // an interrupt then leaves the buffer alone
  int fd = 1;                          // standard output, or standard error for a usage error
  bool checked = false;
  bool terminal = false;
  bool utf8 = false;
  std::size_t fill = 0;
  std::uint8_t buffer[4096];
};
Output output;

// A byte that a terminal shows as a glyph: UTF-8 for a UTF-8 locale, else one ASCII look-alike.
std::size_t put_glyph_bytes(std::uint8_t c, std::uint8_t* out) {
  if (output.utf8) return utf8_encode(cp437_glyphs[c], out);
  out[0] = static_cast<std::uint8_t>(cp437_ascii[c]);
  return 1;
}

void check_output() {
  if (output.checked) return;
  output.checked = true;
  output.terminal = ::isatty(output.fd) == 1;
  if (output.terminal) output.utf8 = detail::locale_is_utf8();
}

// The first error a write to standard output met (a full disk, a closed pipe); the run goes on,
// and the process end reports it.
volatile sig_atomic_t output_error = 0;

void write_all(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(output.fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (output_error == 0) output_error = n < 0 ? errno : EIO;
      return;
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

// ------------------------------------------------------------------------------------------
// Input

struct Input {
  std::size_t next_given = 0;  // position in settings().keys
  bool ended = false;
  // The second half of an extended key, or bytes behind a lone ESC.
  int pending[longest_escape];
  std::size_t pending_first = 0;
  std::size_t pending_count = 0;
};
Input input;

struct termios saved_mode;
volatile sig_atomic_t mode_changed = 0;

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
  const KeyText& keys = settings().keys;
  if (input.next_given >= keys.size) return -1;
  return keys.bytes[input.next_given++];
}

int pop_pending() {
  --input.pending_count;
  return input.pending[input.pending_first++];
}

constexpr struct {
  const char* bytes;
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

// How many of the bytes match the start of sequence, up to its end.
std::size_t common_length(const char* sequence, const char* bytes, std::size_t count) {
  std::size_t n = 0;
  while (n < count && sequence[n] != '\0' && sequence[n] == bytes[n]) ++n;
  return n;
}

}  // namespace

EscapeMatch match_escape(const char* bytes, std::size_t count) {
  EscapeMatch best = EscapeMatch::none;
  for (const auto& s : sequences) {
    if (common_length(s.bytes, bytes, count) != count) continue;
    if (s.bytes[count] == '\0') return EscapeMatch::complete;
    best = EscapeMatch::prefix;
  }
  return best;
}

std::size_t translate_keys(const char* bytes, std::size_t count, int* keys) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < count) {
    bool found = false;
    if (bytes[i] == '\x1b') {
      for (const auto& s : sequences) {
        const std::size_t length = common_length(s.bytes, bytes + i, count - i);
        if (s.bytes[length] != '\0') continue;
        keys[n++] = 0;
        keys[n++] = s.scan;
        i += length;
        found = true;
        break;
      }
    }
    if (!found) keys[n++] = static_cast<std::uint8_t>(bytes[i++]);
  }
  return n;
}

namespace detail {

void flush_console() {
  if (output.fill == 0) return;
  output.flushing = 1;
  write_all(output.buffer, output.fill);
  output.fill = 0;
  output.flushing = 0;
}

int console_output_error() {
  return output_error;
}

void flush_console_on_interrupt() {
  if (!output.flushing) write_all(output.buffer, output.fill);
}

void reset_keys() {
  input.next_given = 0;
  input.pending_count = 0;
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
  if (output.terminal && c >= 0x80)
    output.fill += host::put_glyph_bytes(c, output.buffer + output.fill);
  else
    output.buffer[output.fill++] = c;
  if (output.terminal && (c == 8 || c == 10 || c == 13 || c == 0xDB)) host::detail::flush_console();
}

void put_glyph(std::uint8_t c) {
  using host::output;
  host::check_output();
  if (!output.terminal || (c >= 0x20 && c < 0x7F)) {
    put_char(c);
    return;
  }
  if (output.fill + 4 > sizeof output.buffer) host::detail::flush_console();
  output.fill += host::put_glyph_bytes(c, output.buffer + output.fill);
}

void console_to_standard_error() {
  host::detail::flush_console();
  host::output.fd = 2;
  host::output.checked = false;
}

int read_key_echo() {
  host::detail::flush_console();
  int key;
  if (host::settings().keys_given) {
    key = host::given_key();
  } else if (host::input.pending_count > 0) {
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
  if (host::input.pending_count > 0) return host::pop_pending();
  if (host::input.ended || ::isatty(0) != 1) return host::read_byte();

  const bool changed = host::enter_key_mode();
  int key = host::read_byte();
  if (key == 0x1b) {
    // A prefix is always shorter than the longest sequence, so the bytes fit.
    char bytes[host::longest_escape] = {'\x1b'};
    std::size_t count = 1;
    while (host::match_escape(bytes, count) == host::EscapeMatch::prefix &&
           host::byte_within(host::escape_wait_ms)) {
      const int next = host::read_byte();
      if (next < 0) break;
      bytes[count++] = static_cast<char>(next);
    }
    int keys[host::longest_escape];
    const std::size_t n = host::translate_keys(bytes, count, keys);
    key = keys[0];
    for (std::size_t i = 1; i < n; ++i) host::input.pending[i - 1] = keys[i];
    host::input.pending_first = 0;
    host::input.pending_count = n - 1;
  }
  if (changed) host::leave_key_mode();
  return key;
}

}  // namespace dos
