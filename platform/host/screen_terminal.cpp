// Draws the emulated text screen onto the controlling terminal with ANSI sequences.
//
// Only cells stored to since the last draw are looked at. The first store of a cell always goes
// out, since nobody knows what the terminal showed there before the program started; after that
// a cell goes out only when its value changed. The terminal shows the 80 x 25 screen at its top
// left, clipped to its own size; line wrap is off so that nothing drawn at the last column spills
// into the next row.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>

#include "platform/host/cp437.h"
#include "platform/host/internal.h"
#include "platform/host/interrupt.h"
#include "platform/host/screen.h"
#include "platform/host/settings.h"

namespace dos::host {
namespace {

// PC colour number (blue = 1, green = 2, red = 4) to ANSI colour number (red = 1, blue = 4).
constexpr std::array<int, 8> ansi_colour = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr char restore_sequence[] = "\x1b[0m\x1b[?7h\x1b[?25h";

struct Terminal {
  bool tried = false;
  int fd = -1;
  bool utf8 = true;
  bool have_modes = false;
  termios saved_modes{};
  std::array<std::uint16_t, screen_cells> shown{};  // what each cell last went out as
  std::array<bool, screen_cells> sent{};            // the cell went out at least once
  int attribute = -1;  // attribute of the last colour sequence sent; -1 unknown
  int row = -1;        // where the terminal's cursor stands; -1 unknown
  int column = -1;
  // What goes out next, in one write when it can.
  char out[8192];
  std::size_t out_size = 0;
};
Terminal term;

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void flush_out() {
  write_all(term.fd, term.out, term.out_size);
  term.out_size = 0;
}

void append(const char* bytes, std::size_t count) {
  if (count > sizeof term.out - term.out_size) flush_out();
  for (std::size_t i = 0; i < count; ++i) term.out[term.out_size++] = bytes[i];
}

void append(char c) {
  append(&c, 1);
}

template <std::size_t n>
void append(const char (&text)[n]) {
  append(text, n - 1);
}

void append_number(int n) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) append(digits[--count]);
}

// A terminal whose locale is not UTF-8 gets one ASCII look-alike a cell.
void append_glyph(std::uint8_t c) {
  if (!term.utf8) {
    append(cp437_ascii[c]);
    return;
  }
  std::uint8_t bytes[4];
  const std::size_t n = utf8_encode(cp437_glyphs[c], bytes);
  append(reinterpret_cast<const char*>(bytes), n);
}

// Attribute 0x07 is the terminal's own default colours; every other attribute its PC colours:
// foreground in the low nibble (8 and up bright), background in bits 4 to 6, blink in bit 7.
void append_colours(int attribute) {
  if (attribute == term.attribute) return;
  term.attribute = attribute;
  if (attribute == 0x07) {
    append("\x1b[0m");
    return;
  }
  const int fg = attribute & 0x0F;
  append("\x1b[0;");
  append_number((fg >= 8 ? 90 : 30) + ansi_colour[fg & 7]);
  append(';');
  append_number(40 + ansi_colour[attribute >> 4 & 7]);
  if (attribute & 0x80) append(";5");
  append('m');
}

void append_move(int row, int column) {
  if (row == term.row && column == term.column) return;
  append("\x1b[");
  append_number(row + 1);
  append(';');
  append_number(column + 1);
  append('H');
  term.row = row;
  term.column = column;
}

struct Size {
  int rows;
  int columns;
};

Size terminal_size() {
  winsize w{};
  if (ioctl(term.fd, TIOCGWINSZ, &w) != 0 || w.ws_row == 0 || w.ws_col == 0) {
    return {screen_rows, screen_columns};
  }
  return {w.ws_row, w.ws_col};
}

void restore_terminal() {
  write_all(term.fd, restore_sequence, sizeof restore_sequence - 1);
  if (term.have_modes) tcsetattr(term.fd, TCSANOW, &term.saved_modes);
}

// At exit: the rest of the screen, the cursor where the program left it, the terminal as it was.
void detach_at_exit() {
  if (term.fd < 0) return;
  terminal_draw();
  const Size size = terminal_size();
  const CursorPosition cursor = emulated_screen().cursor;
  if (cursor.row < size.rows && cursor.column < size.columns) {
    append_move(cursor.row, cursor.column);
  }
  flush_out();
  restore_terminal();
  ::close(term.fd);
  term.fd = -1;
}

// Runs inside the interrupt handler: only async-signal-safe calls (write, tcsetattr).
void restore_on_interrupt() {
  if (term.fd >= 0) restore_terminal();
}

int open_terminal() {
  return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

bool stdout_is_console() {
  // The controlling terminal is the one whose session is ours.
  return isatty(STDOUT_FILENO) && tcgetsid(STDOUT_FILENO) == getsid(0);
}

void terminal_attach() {
  if (term.tried) return;
  term.tried = true;
  if (!settings().draw_on_terminal) return;
  term.fd = open_terminal();
  if (term.fd < 0) return;
  term.utf8 = detail::locale_is_utf8();
  if (tcgetattr(term.fd, &term.saved_modes) == 0) {
    term.have_modes = true;
    termios quiet = term.saved_modes;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);  // keys typed meanwhile would land on the screen
    tcsetattr(term.fd, TCSANOW, &quiet);
  }
  on_interrupt(restore_on_interrupt);
  detail::at_exit(detach_at_exit);
  append("\x1b[?25l\x1b[?7l");
  flush_out();
}

void terminal_draw() {
  terminal_attach();
  auto& screen = emulated_screen();
  if (term.fd < 0) {
    screen.stored.fill(false);
    screen.erase_terminal = false;
    return;
  }
  const Size size = terminal_size();
  if (screen.erase_terminal) {
    // The erase takes the colours of the cleared screen; every cell then goes out again.
    screen.erase_terminal = false;
    append_colours(screen.console_attribute);
    append("\x1b[2J");
    term.sent.fill(false);
    screen.stored.fill(true);
  }
  for (int row = 0; row < screen_rows; ++row) {
    for (int column = 0; column < screen_columns; ++column) {
      const int i = row * screen_columns + column;
      if (!screen.stored[i]) continue;
      screen.stored[i] = false;
      const std::uint16_t cell = screen_cell(row, column);
      if (row >= size.rows || column >= size.columns) continue;
      if (term.sent[i] && term.shown[i] == cell) continue;
      term.sent[i] = true;
      term.shown[i] = cell;
      append_move(row, column);
      append_colours(cell >> 8);
      append_glyph(static_cast<std::uint8_t>(cell));
      // At the last column the cursor stays put (no wrap); then its place is not worth tracking.
      term.column = column + 1 < size.columns ? column + 1 : -1;
    }
  }
  flush_out();
}

}  // namespace dos::host
