// The text screen module: direct cell writes into the screen buffer, boxes, a fixed busy-wait,
// and the menu picker and screen region routines built on them.
//
// Coordinates are 0-based, row first. Nothing is clipped or checked: every cell written must lie
// within the 2,000 cells of the 80 x 25 screen.
#pragma once

#include <cstdint>

namespace wipe {

// The segment of the screen buffer: 0xB800, or 0xB000 after select_video_segment on a
// monochrome adapter.
extern std::uint16_t video_segment;
// ORed with each character code by put_cells: the colour attribute in the high byte.
extern std::uint16_t text_attribute;

// Nine characters (corners and edges clockwise from the top left: top-left, top, top-right,
// right, bottom-right, bottom, bottom-left, left; then the fill, 0 for a hollow box) and a 0.
struct BoxStyle {
  char glyphs[10];
};

struct MenuItem {
  std::int16_t row;
  std::int16_t column;
  const char* text;
};

// Key codes of read_key: an extended key is 0x80 | its scan code.
inline constexpr std::uint16_t key_enter = 13;
inline constexpr std::uint16_t key_escape = 27;
inline constexpr std::uint16_t key_home = 0x80 | 0x47;
inline constexpr std::uint16_t key_up = 0x80 | 0x48;
inline constexpr std::uint16_t key_page_up = 0x80 | 0x49;
inline constexpr std::uint16_t key_left = 0x80 | 0x4B;
inline constexpr std::uint16_t key_right = 0x80 | 0x4D;
inline constexpr std::uint16_t key_end = 0x80 | 0x4F;
inline constexpr std::uint16_t key_down = 0x80 | 0x50;
inline constexpr std::uint16_t key_page_down = 0x80 | 0x51;

// Picks the segment from the BIOS word at 0040:0063: 0xB000 for the monochrome port 0x3B4,
// 0xB800 for anything else.
void select_video_segment();

// Stores each character of text, ORed with text_attribute, into successive cells from (row,
// column) on; past column 79 the next row continues. The cursor does not move.
void put_cells(std::int16_t row, std::int16_t column, const char* text);

// Draws a box with inclusive corners (left <= right, at most 81 wide; top <= bottom).
void draw_box(std::int16_t top, std::int16_t left, std::int16_t bottom, std::int16_t right,
              const BoxStyle& style);

// Busy-waits 200 iterations of an empty loop.
void step_delay();

// Copies the rectangle's cells, row after row, into a block from the heap; null when the heap
// has no room, and then nothing is copied.
std::uint8_t* save_region(std::int16_t top, std::int16_t left, std::int16_t bottom,
                          std::int16_t right);
// Copies a block from save_region back into the same rectangle and releases it.
void restore_region(std::int16_t top, std::int16_t left, std::int16_t bottom, std::int16_t right,
                    std::uint8_t* buffer);

// Blanks the whole screen in the high byte of text_attribute through the BIOS; the cursor stays.
void clear_screen_bios();

// Lets the user pick one of count items with the cursor keys, Enter and Esc, or with the first
// non-blank letter of an item. Returns the item's 1-based index, or 0 when cancelled.
std::uint16_t pick_menu_item(const MenuItem* items, std::uint16_t count, std::uint16_t initial,
                             std::uint16_t normal, std::uint16_t highlight);

// Index of the first character of text (as a signed byte) equal to ch, or -1.
std::int16_t char_index(const char* text, std::int16_t ch);

// The first character of text that is neither a blank nor a tab, as a signed byte; 0 if none.
std::int16_t first_nonblank(const char* text);

// One key: its character code, or 0x80 | scan code for an extended key.
std::uint16_t read_key();

}  // namespace wipe
