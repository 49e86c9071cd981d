// The wipe run on the emulated screen with no pause: the screen after the first ring, after the
// spiral, after the boxes and at the end, and the number of pacing steps.
#include "screen_fixture.h"
#include "wipe/wipe.h"

namespace wipe::testing {
namespace {

// The screen the wipe starts over: a letter per row, in an attribute of its own, with the cursor
// on a cell whose attribute has the blink bit set.
constexpr std::uint8_t text_colour = 0x1E;
constexpr std::uint8_t cursor_colour = 0x9B;

class WipeRunTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        dos::screen_store(0xB800, static_cast<std::uint16_t>((row * 80 + column) * 2),
                          static_cast<std::uint16_t>(('A' + row) | text_colour << 8));
      }
    }
    dos::screen_store(0xB800, (7 * 80 + 40) * 2, 'H' | cursor_colour << 8);
    dos::bios_set_cursor(7, 40);
    dos::console_start();
  }

  static std::uint16_t original(int row, int column) {
    if (row == 7 && column == 40) return 'H' | cursor_colour << 8;
    return static_cast<std::uint16_t>(('A' + row) | text_colour << 8);
  }

  // Checks every cell: blank in light grey where erased says so, the original text elsewhere.
  template <typename Erased>
  static void expect_screen(Erased erased, const char* when) {
    int wrong = 0;
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        const std::uint16_t want = erased(row, column) ? 0x0720 : original(row, column);
        const std::uint16_t got = dos::host::screen_cell(row, column);
        if (got != want && ++wrong <= 5) {
          ADD_FAILURE() << when << ": cell (" << row << ',' << column << ") is " << std::hex << got
                        << ", not " << want;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << when;
  }
};

// 0-based rows and columns from here on.
bool erased_by_ring_one(int row, int column) {
  if (row <= 23 && (column == 0 || column == 1 || column == 79)) return true;
  return row == 0 || row == 23 || (row == 24 && column == 0);
}

bool erased_by_spiral(int row, int column) {
  if (row == 24) return column == 0;
  return !((row == 11 || row == 12) && column >= 22 && column <= 58);
}

TEST_F(WipeRunTest, ScreenAfterEachPhase) {
  Ring ring;
  run_ring(ring);
  expect_screen(erased_by_ring_one, "after ring 1");
  EXPECT_EQ(dos::host::emulated_screen().pace_steps, 200u);
  EXPECT_EQ(ring.x, 3);
  EXPECT_EQ(ring.y, 2);
  EXPECT_EQ(ring.right, 78);
  EXPECT_EQ(ring.bottom, 23);

  int rings = 1;
  while (spiral_goes_on(ring)) {
    const auto before = dos::host::emulated_screen().pace_steps;
    run_ring(ring);
    ++rings;
    EXPECT_EQ(dos::host::emulated_screen().pace_steps - before, 212u - 12u * rings) << rings;
  }
  EXPECT_EQ(rings, 11);
  EXPECT_EQ(dos::host::emulated_screen().pace_steps, 1540u);
  expect_screen(erased_by_spiral, "after the spiral");

  grow_boxes();
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      std::uint16_t want;
      if (row < 1 || row > 23 || column < 10 || column > 70) {
        want = erased_by_spiral(row, column) ? 0x0720 : original(row, column);
      } else if (row == 1) {
        want = column == 10 ? 0x0FC9 : column == 70 ? 0x0FBB : 0x0FCD;
      } else if (row == 23) {
        want = column == 10 ? 0x0FC8 : column == 70 ? 0x0FBC : 0x0FCD;
      } else {
        want = column == 10 || column == 70 ? 0x0FBA : 0x0F20;
      }
      ASSERT_EQ(dos::host::screen_cell(row, column), want) << row << ',' << column;
    }
  }
  EXPECT_EQ(dos::host::emulated_screen().pace_steps, 1540u);  // no delay between the boxes

  dos::clear_screen();
  const std::uint16_t blank = 0x20 | (cursor_colour & 0x7F) << 8;
  for (int i = 0; i < dos::host::screen_cells; ++i) {
    ASSERT_EQ(dos::host::screen_cell(i / 80, i % 80), blank) << i;
  }
  EXPECT_EQ(dos::bios_cursor().row, 0);
  EXPECT_EQ(dos::bios_cursor().column, 0);
}

TEST_F(WipeRunTest, MonochromeAdapterGetsTheSameScreen) {
  // The cells written at 0xB800 before the switch stay unseen: the adapter answers at 0xB000.
  dos::host::settings().bios_crt_port = 0x3B4;
  Ring ring;
  while (spiral_goes_on(ring)) run_ring(ring);
  EXPECT_EQ(video_segment, 0xB000);
  expect_screen(erased_by_spiral, "after the spiral, monochrome");
}

}  // namespace
}  // namespace wipe::testing
