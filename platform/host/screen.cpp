// The emulated text screen, the BIOS video services on it, and the console layer.
#include "platform/host/screen.h"

#include <errno.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "platform/host/internal.h"
#include "platform/host/settings.h"

namespace dos {
namespace {

// Its storage is zero-filled until the initialiser of screen_ready, further down, gives it the
// power-on values.
host::EmulatedScreen the_screen;

// Attribute 0x07 in the high byte, a space (0x20) in the low one.
constexpr std::uint16_t blank_cell = 0x0720;

std::uint16_t active_segment() {
  return host::settings().bios_crt_port == mono_crt_port ? mono_video_segment
                                                         : colour_video_segment;
}

// Every change to the buffer except the reset goes through here, so the renderer learns of it.
// Halving the offset maps both bytes of a cell to one mark: 160 and 161 both mark cell 80.
void store_byte(std::uint16_t offset, std::uint8_t value) {
  if (offset >= screen_buffer_bytes) return;
  the_screen.buffer[offset] = value;
  the_screen.stored[offset / 2] = true;
}

// Row 1, column 2 gives offset (80 + 2) * 2 = 164: the character goes to 164, the attribute to
// 165. A column past the last would land in the next row, so callers keep it in range.
void store_cell(int row, int column, std::uint16_t cell) {
  auto offset = static_cast<std::uint16_t>((row * screen_columns + column) * 2);
  store_byte(offset, static_cast<std::uint8_t>(cell));
  store_byte(static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(cell >> 8));
}

// Standard output when it is redirected: 512-byte blocks, the rest at exit.
struct RedirectedOutput {
  std::uint8_t block[512];
  std::size_t fill = 0;
  bool flush_at_exit = false;
};
RedirectedOutput redirected;

// Loops because write may take only part of the block. The block counts as empty afterwards even
// when writing failed, so put_redirected has room for its next byte.
void flush_redirected() {
  std::size_t done = 0;
  while (done < redirected.fill) {
    ssize_t n = ::write(STDOUT_FILENO, redirected.block + done, redirected.fill - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // nowhere to put it: the bytes are dropped, as DOS would
    done += static_cast<std::size_t>(n);
  }
  redirected.fill = 0;
}

void put_redirected(std::uint8_t c) {
  // Registered with the first byte, so a run that redirects nothing uses none of the few exit
  // slots.
  if (!redirected.flush_at_exit) {
    redirected.flush_at_exit = true;
    host::detail::at_exit(flush_redirected);
  }
  redirected.block[redirected.fill++] = c;
  if (redirected.fill == sizeof redirected.block) flush_redirected();
}

// The PC console's teletype output: the character goes into the cell under the cursor, which
// keeps its attribute; the cursor advances and the window scrolls past the last row.
void put_on_screen(std::uint8_t c) {
  auto& s = the_screen;
  const int columns = s.console_columns;
  int row = s.cursor.row;
  int column = s.cursor.column;
  switch (c) {
    case 7:  // bell
      return;
    case 8:
      if (column > 0) --column;
      break;
    case 10:
      ++row;
      break;
    case 13:
      column = 0;
      break;
    default: {
      auto offset = static_cast<std::uint16_t>((row * screen_columns + column) * 2);
      // Only the even byte, the character, is stored; the attribute byte behind it is left alone.
      store_byte(offset, c);
      // The wrap comes at once, not with the next character: text that fills the last cell of the
      // bottom row scrolls the window.
      if (++column == columns) {
        column = 0;
        ++row;
      }
    }
  }
  if (row == screen_rows) {
    bios_scroll_up(1, s.console_attribute, 0, 0, screen_rows - 1,
                   static_cast<std::uint8_t>(columns - 1));
    row = screen_rows - 1;
  }
  s.cursor = {static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column)};
}

// Pacing against a monotonic clock: step n ends at start + n periods, so the time spent drawing
// does not add up over the steps. A gap longer than a few periods (the program did something
// else) starts a new run of steps.
struct Pace {
  // The end of the latest step on the monotonic clock; 0 means that no run of steps has begun.
  std::int64_t next_ns = 0;
};
Pace pace;

std::int64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void sleep_until(std::int64_t deadline_ns) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(deadline_ns / 1000000000);
  t.tv_nsec = static_cast<long>(deadline_ns % 1000000000);
  // The deadline is absolute, so a sleep resumed after a signal does not get longer, and one
  // already past returns at once. The error comes back as the result, not in errno.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

}  // namespace

namespace host {

EmulatedScreen& emulated_screen() {
  return the_screen;
}

void reset_emulated_screen() {
  the_screen = EmulatedScreen{};
  the_screen.mode = 3;
  the_screen.console_attribute = 0x07;
  the_screen.console_columns = screen_columns;
  the_screen.console_to_screen = true;
  // Written straight into the buffer, which leaves the cells unmarked: the renderer does not paint
  // a blank screen over the terminal until something is stored.
  for (int i = 0; i < screen_cells; ++i) {
    the_screen.buffer[2 * i] = blank_cell & 0xFF;
    the_screen.buffer[2 * i + 1] = blank_cell >> 8;
  }
  pace = Pace{};
}

// Does not check its range; the caller must pass a position on the screen.
std::uint16_t screen_cell(int row, int column) {
  const int i = (row * screen_columns + column) * 2;
  return static_cast<std::uint16_t>(the_screen.buffer[i] | the_screen.buffer[i + 1] << 8);
}

namespace {
// The screen as it stands when the machine is switched on.
const bool screen_ready = (reset_emulated_screen(), true);
}  // namespace

}  // namespace host

std::uint16_t bios_crt_port() {
  return host::settings().bios_crt_port;
}

// Stored byte by byte, so odd offsets work too, and a cell that starts on the buffer's last byte
// loses only its high half.
void screen_store(std::uint16_t segment, std::uint16_t offset, std::uint16_t cell) {
  if (segment != active_segment()) return;
  store_byte(offset, static_cast<std::uint8_t>(cell));
  store_byte(static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(cell >> 8));
}

std::uint16_t screen_load(std::uint16_t segment, std::uint16_t offset) {
  std::uint8_t bytes[2] = {0xFF, 0xFF};
  screen_copy_out(segment, offset, bytes, 2);
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

void screen_copy_out(std::uint16_t segment, std::uint16_t offset, void* to, std::uint16_t count) {
  auto* out = static_cast<std::uint8_t*>(to);
  const bool present = segment == active_segment();
  for (std::uint32_t i = 0; i < count; ++i) {
    // Summed in 32 bits, so a range that runs past offset 0xFFFF reads as 0xFF instead of wrapping
    // round to the first cells.
    const std::uint32_t at = offset + i;
    out[i] = present && at < screen_buffer_bytes ? the_screen.buffer[at] : 0xFF;
  }
}

void screen_copy_in(std::uint16_t segment, std::uint16_t offset, const void* from,
                    std::uint16_t count) {
  if (segment != active_segment()) return;
  const auto* in = static_cast<const std::uint8_t*>(from);
  for (std::uint32_t i = 0; i < count && offset + i < screen_buffer_bytes; ++i) {
    store_byte(static_cast<std::uint16_t>(offset + i), in[i]);
  }
}

VideoMode bios_video_mode() {
  return {the_screen.mode, static_cast<std::uint8_t>(screen_columns)};
}

void bios_set_video_mode(std::uint8_t mode) {
  // Every mode shows as the one 80 x 25 text screen here; setting a mode clears it.
  the_screen.mode = mode;
  for (int row = 0; row < screen_rows; ++row) {
    for (int column = 0; column < screen_columns; ++column) store_cell(row, column, blank_cell);
  }
  the_screen.cursor = {0, 0};
}

// Takes any position, even one off the screen; bios_read_cell checks for that before it reads.
void bios_set_cursor(std::uint8_t row, std::uint8_t column) {
  the_screen.cursor = {row, column};
}

CursorPosition bios_cursor() {
  return the_screen.cursor;
}

std::uint16_t bios_read_cell() {
  const auto c = the_screen.cursor;
  if (c.row >= screen_rows || c.column >= screen_columns) return blank_cell;
  return host::screen_cell(c.row, c.column);
}

void bios_scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                    std::uint8_t bottom, std::uint8_t right) {
  if (bottom >= screen_rows) bottom = screen_rows - 1;
  if (right >= screen_columns) right = screen_columns - 1;
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  // Zero lines, or as many as the window is high, blanks the whole window.
  if (lines == 0 || lines >= height) lines = static_cast<std::uint8_t>(height);
  const auto blank = static_cast<std::uint16_t>(0x20 | attribute << 8);
  // Going downwards, each source row is read before it is overwritten. With rows 0 to 24 and one
  // line, row 0 takes row 1, and row 24, whose source would be 25, is blanked.
  for (int row = top; row <= bottom; ++row) {
    const int from = row + lines;
    for (int column = left; column <= right; ++column) {
      store_cell(row, column, from <= bottom ? host::screen_cell(from, column) : blank);
    }
  }
}

void console_start() {
  auto& s = the_screen;
  const VideoMode video = bios_video_mode();
  // Modes 0 to 3 and 7 keep their contents; any other is replaced by mode 3, which clears the
  // screen. This must come before the attribute is read below.
  if (video.mode > 3 && video.mode != 7) bios_set_video_mode(3);
  s.console_columns = bios_video_mode().columns;
  // Text continues in the colours found under the cursor, without the blink bit: 0x9F becomes
  // 0x1F.
  s.console_attribute = static_cast<std::uint8_t>((bios_read_cell() >> 8) & 0x7F);
  switch (host::settings().console_text) {
    case host::Settings::ConsoleText::screen:
      s.console_to_screen = true;
      break;
    case host::Settings::ConsoleText::standard_output:
      s.console_to_screen = false;
      break;
    case host::Settings::ConsoleText::detect:
      s.console_to_screen = host::stdout_is_console();
      break;
  }
  s.console_started = true;
  host::terminal_attach();
}

// Positions count from 1, column first: (80, 25) becomes row 24, column 79. Anything outside the
// window leaves the cursor where it was.
void move_cursor(std::int16_t column, std::int16_t row) {
  if (column < 1 || column > the_screen.console_columns || row < 1 || row > screen_rows) return;
  bios_set_cursor(static_cast<std::uint8_t>(row - 1), static_cast<std::uint8_t>(column - 1));
}

void print_text(const char* text) {
  const bool to_screen = the_screen.console_to_screen;
  for (const char* p = text; *p != 0; ++p) {
    const auto c = static_cast<std::uint8_t>(*p);
    if (to_screen) {
      put_on_screen(c);
    } else {
      put_redirected(c);
    }
  }
  // Drawn once for the whole string, so rows that scroll away within it never reach the terminal.
  if (to_screen) host::terminal_draw();
}

void clear_screen() {
  auto& s = the_screen;
  // Shows what is still pending before it is wiped. The erase flag must be set after this draw,
  // which would otherwise use it up on the old contents.
  host::terminal_draw();
  s.erase_terminal = true;
  bios_scroll_up(0, s.console_attribute, 0, 0, screen_rows - 1,
                 static_cast<std::uint8_t>(s.console_columns - 1));
  bios_set_cursor(0, 0);
  host::terminal_draw();
}

// Draws first, so that a prompt is visible while the program waits. A negative result from
// read_key_raw is passed on as 27, the Esc key.
std::uint8_t get_key_raw() {
  host::terminal_draw();
  const int key = read_key_raw();
  return key < 0 ? 27 : static_cast<std::uint8_t>(key);
}

void pace_step() {
  ++the_screen.pace_steps;
  host::terminal_draw();
  const std::uint32_t period = host::settings().step_pause_ns;
  if (period == 0) return;
  const std::int64_t now = now_ns();
  // With a period of 10 ms, a step more than 80 ms late starts a new run from now. A smaller delay
  // keeps the old schedule, and the following steps sleep less until they have caught up.
  if (pace.next_ns == 0 || now - pace.next_ns > 8 * static_cast<std::int64_t>(period)) {
    pace.next_ns = now;
  }
  pace.next_ns += period;
  sleep_until(pace.next_ns);
}

}  // namespace dos
