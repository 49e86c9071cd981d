/*
 * Draws on an 80 x 25 text screen by storing 16-bit cells, character in the low byte and attribute
 * in the high byte, straight into the screen buffer. Boxes and the menu go through put_cells,
 * which takes its target and colour from the shared video_segment and text_attribute; the region
 * routines use the segment alone. On a monochrome adapter, select_video_segment must therefore run
 * before anything is drawn, saved or restored. Callers set text_attribute themselves, except that
 * draw_box leaves it as found and pick_menu_item changes it and leaves it at its normal colour.
 */
#include "wipe/screen.h"

#include <cstdlib>

#include "platform/platform.h"

namespace wipe {

std::uint16_t video_segment = dos::colour_video_segment;
std::uint16_t text_attribute = 0x0700;

namespace {

constexpr std::int16_t row_bytes = dos::screen_columns * 2;

// A cell takes two bytes, so (24, 79) is at 24 * 160 + 158 = 3998, the last cell of the 4000-byte
// screen.
std::uint16_t cell_offset(std::int16_t row, std::int16_t column) {
  return static_cast<std::uint16_t>(row * row_bytes + column * 2);
}

// One line of a box: first, middle (w - 2 copies when w > 2) and last; the last is stored over
// the first when w is 1.
void fill_line(char* line, std::int16_t w, char first, char middle, char last) {
  // The line needs w + 1 bytes and w of at least 1. For w = 4 it becomes first, middle, middle,
  // last.
  line[0] = first;
  for (std::int16_t i = 1; i < w - 1; ++i) line[i] = middle;
  line[w - 1] = last;
  line[w] = 0;
}

char upper_case(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Extended keys start at 0x80, above 'z' (0x7A), so they pass through unchanged.
std::uint16_t upper_case_key(std::uint16_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<std::uint16_t>(key - 'a' + 'A') : key;
}

}  // namespace

void select_video_segment() {
  video_segment = dos::bios_crt_port() == dos::mono_crt_port ? dos::mono_video_segment
                                                             : dos::colour_video_segment;
}

void put_cells(std::int16_t row, std::int16_t column, const char* text) {
  std::uint16_t offset = cell_offset(row, column);
  for (const char* p = text; *p != 0; ++p) {
    // The cast to an unsigned byte keeps characters from 0x80 up from sign-extending into the
    // attribute byte.
    dos::screen_store(video_segment, offset,
                      static_cast<std::uint16_t>(static_cast<std::uint8_t>(*p) | text_attribute));
    offset = static_cast<std::uint16_t>(offset + 2);
  }
}

void draw_box(std::int16_t top, std::int16_t left, std::int16_t bottom, std::int16_t right,
              const BoxStyle& style) {
  const char* g = style.glyphs;
  // Room for 81 characters and the terminator, which sets the width limit.
  char line[82];
  const auto w = static_cast<std::int16_t>(right - left + 1);

  fill_line(line, w, g[0], g[1], g[2]);
  put_cells(top, left, line);
  // A filled box can write each inner row as one string. A hollow one cannot: a 0 in the middle
  // would end the string before the right edge, so the edges are written as separate columns.
  if (g[8] != 0) {
    fill_line(line, w, g[7], g[8], g[3]);
    for (std::int16_t row = static_cast<std::int16_t>(top + 1); row < bottom; ++row) {
      put_cells(row, left, line);
    }
  } else {
    const char left_edge[2] = {g[7], 0};
    const char right_edge[2] = {g[3], 0};
    for (std::int16_t row = static_cast<std::int16_t>(top + 1); row < bottom; ++row) {
      put_cells(row, left, left_edge);
    }
    for (std::int16_t row = static_cast<std::int16_t>(top + 1); row < bottom; ++row) {
      put_cells(row, right, right_edge);
    }
  }
  // Drawn last, so the bottom line is what remains when top equals bottom.
  fill_line(line, w, g[6], g[5], g[4]);
  put_cells(bottom, left, line);
}

void step_delay() {
  // volatile forces the counter's loads and stores to happen; without it the empty loop could be
  // optimised away.
  volatile std::uint16_t counter = 0;
  while (counter < 200) {
    const std::uint16_t next = static_cast<std::uint16_t>(counter + 1);
    counter = next;
  }
  dos::pace_step();
}

// The program's heap is the C runtime's; the DOS memory services hand out whole paragraphs that
// are never given back, which does not suit blocks released again.
std::uint8_t* save_region(std::int16_t top, std::int16_t left, std::int16_t bottom,
                          std::int16_t right) {
  // Rows are packed without gaps: columns 70 to 79 give 20 bytes a row, so row k starts at byte 20
  // * k.
  const auto row_size = static_cast<std::uint16_t>((right - left + 1) * 2);
  const auto rows = static_cast<std::uint16_t>(bottom - top + 1);
  auto* buffer = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(rows) * row_size));
  if (buffer == nullptr) return nullptr;
  for (std::uint16_t k = 0; k < rows; ++k) {
    dos::screen_copy_out(video_segment, cell_offset(static_cast<std::int16_t>(top + k), left),
                         buffer + k * row_size, row_size);
  }
  return buffer;
}

void restore_region(std::int16_t top, std::int16_t left, std::int16_t bottom, std::int16_t right,
                    std::uint8_t* buffer) {
  // Accepts the null of a failed save_region, so callers may pair the two without a check; the
  // screen then stays as it is.
  if (buffer == nullptr) return;
  const auto row_size = static_cast<std::uint16_t>((right - left + 1) * 2);
  const auto rows = static_cast<std::uint16_t>(bottom - top + 1);
  for (std::uint16_t k = 0; k < rows; ++k) {
    dos::screen_copy_in(video_segment, cell_offset(static_cast<std::int16_t>(top + k), left),
                        buffer + k * row_size, row_size);
  }
  // The block is gone after this, so one save allows one restore.
  std::free(buffer);
}

void clear_screen_bios() {
  // A scroll by 0 lines asks the BIOS to blank the window, whose corners are inclusive: 24 and 79.
  dos::bios_scroll_up(0, static_cast<std::uint8_t>(text_attribute >> 8), 0, 0, dos::screen_rows - 1,
                      dos::screen_columns - 1);
}

std::int16_t char_index(const char* text, std::int16_t ch) {
  // The terminator ends the search before it is compared, so looking for 0 gives -1. With
  // duplicates the lowest index wins.
  for (std::int16_t i = 0; text[i] != 0; ++i) {
    if (static_cast<std::int8_t>(text[i]) == ch) return i;
  }
  return -1;
}

std::int16_t first_nonblank(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  return static_cast<std::int8_t>(*p);
}

std::uint16_t read_key() {
  const std::uint8_t c = dos::get_key_raw();
  // A zero byte announces an extended key whose scan code is read next: 0 then 0x48 gives 0xC8,
  // key_up.
  if (c != 0) return c;
  return static_cast<std::uint16_t>(dos::get_key_raw() | 0x80);
}

// The index initial is 0-based and must be below count, unlike the 1-based result. Items are drawn
// in normal, then the current one again in highlight; the loop moves that highlight until a key
// chooses or cancels.
std::uint16_t pick_menu_item(const MenuItem* items, std::uint16_t count, std::uint16_t initial,
                             std::uint16_t normal, std::uint16_t highlight) {
  // Without room for the hot-key string the menu still works with the cursor keys.
  char* hot_keys = static_cast<char*>(std::malloc(count + 1u));
  text_attribute = normal;
  for (std::uint16_t i = 0; i < count; ++i) {
    if (hot_keys != nullptr)
      hot_keys[i] = upper_case(static_cast<char>(first_nonblank(items[i].text)));
    put_cells(items[i].row, items[i].column, items[i].text);
  }
  if (hot_keys != nullptr) hot_keys[count] = 0;

  std::uint16_t current = initial;
  text_attribute = highlight;
  put_cells(items[current].row, items[current].column, items[current].text);

  enum class State { picking, chosen, cancelled };
  State state = State::picking;
  while (state == State::picking) {
    const std::uint16_t key = read_key();
    std::uint16_t next = current;
    switch (key) {
      case key_enter:
        state = State::chosen;
        break;
      case key_escape:
        state = State::cancelled;
        break;
      case key_home:
      case key_page_up:
        next = 0;
        break;
      case key_end:
      case key_page_down:
        next = static_cast<std::uint16_t>(count - 1);
        break;
      case key_up:
      case key_left:
        next = current == 0 ? static_cast<std::uint16_t>(count - 1)
                            : static_cast<std::uint16_t>(current - 1);
        break;
      case key_down:
      case key_right:
        next = current == count - 1 ? 0 : static_cast<std::uint16_t>(current + 1);
        break;
      default: {
        // Position i in hot_keys belongs to item i, so the index found is the item. Unlisted
        // extended keys, 128 to 255 here, cannot equal a signed byte and are ignored.
        const std::int16_t found =
            hot_keys == nullptr
                ? -1
                : char_index(hot_keys, static_cast<std::int16_t>(upper_case_key(key)));
        if (found >= 0) {
          next = static_cast<std::uint16_t>(found);
          state = State::chosen;
        }
      }
    }
    // Runs after a hot key too, so the highlight reaches the chosen item before the loop ends.
    if (next != current) {
      text_attribute = normal;
      put_cells(items[current].row, items[current].column, items[current].text);
      current = next;
      text_attribute = highlight;
      put_cells(items[current].row, items[current].column, items[current].text);
    }
  }
  text_attribute = normal;
  std::free(hot_keys);
  // Adding 1 keeps 0 free for cancelling: three items return 1 to 3.
  return state == State::chosen ? static_cast<std::uint16_t>(current + 1) : 0;
}

}  // namespace wipe
