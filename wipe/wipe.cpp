#include "wipe/wipe.h"

#include "platform/platform.h"
#include "wipe/screen.h"

namespace wipe {
namespace {

// Glyphs of the spiral (code page 437: 0x10 right, 0x1F down, 0x11 left, 0x1E up triangle).
constexpr char ring_start_arrow[] = "\x10";
constexpr char top_step[] = " \x10";
constexpr char top_tail_erase[] = " ";
constexpr char first_corner_arrow[] = "\x1F";
constexpr char right_arrow[] = "\x1F\x1F";
constexpr char right_erase[] = "  ";
constexpr char right_tail_erase[] = "  ";
constexpr char second_corner_arrow[] = "\x11";
constexpr char bottom_step[] = "\x11 ";
constexpr char bottom_tail_erase[] = "  ";
constexpr char third_corner_arrow[] = "\x1E\x1E";
constexpr char left_arrow[] = "\x1E\x1E";
constexpr char left_erase[] = "  ";
constexpr char left_tail_erase[] = "  ";

constexpr BoxStyle double_line = {
    {'\xC9', '\xCD', '\xBB', '\xBA', '\xBC', '\xCD', '\xC8', '\xBA', ' ', 0}};
constexpr BoxStyle box_styles[6] = {double_line, double_line, double_line,
                                    double_line, double_line, double_line};

std::int16_t s16(int v) {
  return static_cast<std::int16_t>(v);
}

}  // namespace

void run_ring(Ring& ring) {
  const std::int16_t x = ring.x;
  const std::int16_t y = ring.y;

  // Top leg: the arrow moves right along row y, blanking the cell behind it.
  dos::move_cursor(x, y);
  dos::print_text(ring_start_arrow);
  select_video_segment();
  std::int16_t c = s16(x + 1);
  for (; c < ring.right; ++c) {
    put_cells(s16(y - 1), s16(c - 2), top_step);
    step_delay();
  }
  dos::move_cursor(s16(c - 1), y);
  dos::print_text(top_tail_erase);
  dos::move_cursor(c, y);
  dos::print_text(first_corner_arrow);

  // Right leg: a two-cell down arrow descends columns c and c + 1.
  std::int16_t r = s16(y + 1);
  for (; r < ring.bottom; ++r) {
    put_cells(s16(r - 1), s16(c - 1), right_arrow);
    put_cells(s16(r - 2), s16(c - 1), right_erase);
    step_delay();
  }
  dos::move_cursor(c, s16(r - 1));
  dos::print_text(right_tail_erase);

  // Bottom leg: the arrow moves left along row r, blanking the cell to its right.
  dos::move_cursor(c, r);
  dos::print_text(second_corner_arrow);
  std::int16_t k = s16(c - 1);
  for (; k > x; --k) {
    put_cells(s16(r - 1), k, bottom_step);
    step_delay();
  }
  dos::move_cursor(s16(k + 1), r);
  dos::print_text(bottom_tail_erase);
  dos::move_cursor(k, r);
  dos::print_text(third_corner_arrow);

  // Left leg: a two-cell up arrow rises columns k and k + 1.
  std::int16_t q = s16(r - 1);
  for (; q > y; --q) {
    put_cells(s16(q - 1), s16(k - 1), left_arrow);
    put_cells(q, s16(k - 1), left_erase);
    step_delay();
  }
  dos::move_cursor(k, s16(q + 1));
  dos::print_text(left_tail_erase);

  ring.right = s16(ring.right - 2);
  ring.bottom = s16(ring.bottom - 1);
  ring.y = s16(ring.y + 1);
  ring.x = s16(ring.x + 2);
}

void grow_boxes() {
  text_attribute = 0x0F00;
  for (int n = 0; n < 6; ++n) {
    draw_box(s16(11 - 2 * n), s16(35 - 5 * n), s16(13 + 2 * n), s16(45 + 5 * n), box_styles[n]);
  }
}

void run() {
  dos::console_start();
  Ring ring;
  while (spiral_goes_on(ring)) run_ring(ring);
  grow_boxes();
  dos::clear_screen();
}

}  // namespace wipe
