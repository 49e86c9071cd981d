// The emulated text screen behind the video services, and its terminal renderer.
//
// One record holds what a PC keeps in its display adapter and BIOS data area: the 4,000-byte
// cell buffer, the cursor, the video mode, and the console layer's recorded attribute. Tests read
// it to see what a program drew; the renderer draws it onto the controlling terminal.
#pragma once

#include <array>
#include <cstdint>

#include "platform/platform.h"

namespace dos::host {

inline constexpr int screen_cells = screen_columns * screen_rows;

// Without default values of its own, so that the record takes no room in the program file;
// reset_emulated_screen gives it the values of a machine just switched on.
struct EmulatedScreen {
  std::array<std::uint8_t, screen_buffer_bytes> buffer;  // character, attribute, ...
  std::array<bool, screen_cells> stored;  // cell stored to since the renderer last looked
  CursorPosition cursor;
  std::uint8_t mode;
  // The console layer.
  bool console_started;
  std::uint8_t console_attribute;
  std::uint8_t console_columns;
  bool console_to_screen;    // print_text through the screen (not redirected)
  bool erase_terminal;       // clear_screen asked for the whole terminal to be erased
  std::uint32_t pace_steps;  // calls of pace_step
};

EmulatedScreen& emulated_screen();

// Blank cells of attribute 0x07, cursor at the top left, mode 3, console not started, counters 0.
void reset_emulated_screen();

// The cell at (row, column), 0-based: character | attribute << 8.
std::uint16_t screen_cell(int row, int column);

// The renderer (screen_terminal.cpp). It draws only while settings().draw_on_terminal holds and
// a controlling terminal exists.

// Opens the terminal on first use: hides the cursor, turns off line wrap and echo, and arranges
// for all of it to be undone at exit and when the program is interrupted.
void terminal_attach();
// Draws every cell stored since the last draw whose value the terminal may not show yet.
void terminal_draw();
// True when standard output is the controlling terminal, the one the screen is drawn on.
bool stdout_is_console();

}  // namespace dos::host
