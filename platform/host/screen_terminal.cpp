// Draws the emulated text screen onto the controlling terminal with ANSI sequences.
//
// Only cells stored to since the last draw are looked at. The first store of a cell always goes
// out, since nobody knows what the terminal showed there before the program started; after that
// a cell goes out only when its value changed. The terminal shows the 80 x 25 screen at its top
// left, clipped to its own size; line wrap is off so that nothing drawn at the last column spills
// into the next row.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/host/screen.h"
#include "platform/host/settings.h"

namespace dos::host {
namespace {

// Code page 437 as Unicode, for the glyph a screen cell shows (0x00 shows as a blank).
constexpr std::array<std::uint16_t, 256> cp437_glyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};
static_assert(cp437_glyphs[0xC9] == 0x2554 && cp437_glyphs[0x10] == 0x25BA &&
              cp437_glyphs[0x1E] == 0x25B2 && cp437_glyphs['A'] == 'A');

// PC colour number (blue = 1, green = 2, red = 4) to ANSI colour number (red = 1, blue = 4).
constexpr std::array<int, 8> ansi_colour = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr char restore_sequence[] = "\x1b[0m\x1b[?7h\x1b[?25h";

struct Terminal {
  bool tried = false;
  int fd = -1;
  bool have_modes = false;
  termios saved_modes{};
  struct sigaction saved_int {};
  struct sigaction saved_term {};
  std::array<std::uint16_t, screen_cells> shown{};  // what each cell last went out as
  std::array<bool, screen_cells> sent{};            // the cell went out at least once
  int attribute = -1;  // attribute of the last colour sequence sent; -1 unknown
  int row = -1;        // where the terminal's cursor stands; -1 unknown
  int column = -1;
  std::string out;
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
  write_all(term.fd, term.out.data(), term.out.size());
  term.out.clear();
}

void append_number(int n) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) term.out += digits[--count];
}

void append_utf8(std::uint32_t code) {
  if (code < 0x80) {
    term.out += static_cast<char>(code);
  } else if (code < 0x800) {
    term.out += static_cast<char>(0xC0 | code >> 6);
    term.out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    term.out += static_cast<char>(0xE0 | code >> 12);
    term.out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    term.out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Attribute 0x07 is the terminal's own default colours; every other attribute its PC colours:
// foreground in the low nibble (8 and up bright), background in bits 4 to 6, blink in bit 7.
void append_colours(int attribute) {
  if (attribute == term.attribute) return;
  term.attribute = attribute;
  if (attribute == 0x07) {
    term.out += "\x1b[0m";
    return;
  }
  const int fg = attribute & 0x0F;
  term.out += "\x1b[0;";
  append_number((fg >= 8 ? 90 : 30) + ansi_colour[fg & 7]);
  term.out += ';';
  append_number(40 + ansi_colour[attribute >> 4 & 7]);
  if (attribute & 0x80) term.out += ";5";
  term.out += 'm';
}

void append_move(int row, int column) {
  if (row == term.row && column == term.column) return;
  term.out += "\x1b[";
  append_number(row + 1);
  term.out += ';';
  append_number(column + 1);
  term.out += 'H';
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

// Only async-signal-safe calls here: write, tcsetattr, sigaction, raise.
void on_signal(int signal_number) {
  if (term.fd >= 0) restore_terminal();
  sigaction(signal_number, signal_number == SIGINT ? &term.saved_int : &term.saved_term, nullptr);
  raise(signal_number);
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
  if (tcgetattr(term.fd, &term.saved_modes) == 0) {
    term.have_modes = true;
    termios quiet = term.saved_modes;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);  // keys typed meanwhile would land on the screen
    tcsetattr(term.fd, TCSANOW, &quiet);
  }
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &term.saved_int);
  sigaction(SIGTERM, &action, &term.saved_term);
  std::atexit(detach_at_exit);
  term.out = "\x1b[?25l\x1b[?7l";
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
    term.out += "\x1b[2J";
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
      append_utf8(cp437_glyphs[cell & 0xFF]);
      // At the last column the cursor stays put (no wrap); then its place is not worth tracking.
      term.column = column + 1 < size.columns ? column + 1 : -1;
    }
  }
  flush_out();
}

}  // namespace dos::host
