// The console layer the wipe relies on: start-up, cursor moves, text through the screen, clear.
#include "screen_fixture.h"

namespace wipe::testing {
namespace {

TEST_F(ScreenTest, StartUpRecordsTheAttributeUnderTheCursorWithoutBlink) {
  fill('x', 0x9E);
  dos::bios_set_cursor(3, 4);
  dos::console_start();
  EXPECT_EQ(dos::host::emulated_screen().console_attribute, 0x1E);
  EXPECT_EQ(row_text(3, 0, 3), "xxx");  // a text mode stays as it is
}

TEST_F(ScreenTest, StartUpLeavesGraphicsModesForColourText) {
  const struct {
    std::uint8_t mode;
    bool switched;
  } cases[] = {{0, false}, {2, false}, {3, false}, {7, false}, {4, true}, {0x13, true}};
  for (const auto& c : cases) {
    SetUp();
    dos::bios_set_video_mode(c.mode);
    fill('x', 0x1E);
    dos::console_start();
    EXPECT_EQ(dos::bios_video_mode().mode, c.switched ? 3 : c.mode) << int{c.mode};
    EXPECT_EQ(dos::host::screen_cell(0, 0), c.switched ? 0x0720 : 0x1E78) << int{c.mode};
  }
}

TEST_F(ScreenTest, MoveCursorTakesOnlyPositionsOnTheScreen) {
  dos::console_start();
  const struct {
    std::int16_t column, row;
    std::uint8_t want_row, want_column;
  } cases[] = {{1, 1, 0, 0},    {80, 25, 24, 79}, {81, 5, 24, 79},  {0, 5, 24, 79},
               {5, 26, 24, 79}, {5, 0, 24, 79},   {-1, -1, 24, 79}, {40, 12, 11, 39}};
  for (const auto& c : cases) {
    dos::move_cursor(c.column, c.row);
    EXPECT_EQ(dos::bios_cursor().row, c.want_row) << c.column << ',' << c.row;
    EXPECT_EQ(dos::bios_cursor().column, c.want_column) << c.column << ',' << c.row;
  }
}

TEST_F(ScreenTest, PrintTextWrapsKeepsAttributesAndScrollsAtTheBottom) {
  fill('.', 0x1E);
  dos::console_start();
  dos::move_cursor(79, 1);
  dos::print_text("abc");
  EXPECT_EQ(dos::host::screen_cell(0, 78), 0x1E61);
  EXPECT_EQ(dos::host::screen_cell(0, 79), 0x1E62);
  EXPECT_EQ(dos::host::screen_cell(1, 0), 0x1E63);
  EXPECT_EQ(dos::bios_cursor().row, 1);
  EXPECT_EQ(dos::bios_cursor().column, 1);

  // The last cell of the screen: the window scrolls up a row, blank in the recorded attribute.
  dos::move_cursor(80, 25);
  dos::print_text("z");
  EXPECT_EQ(row_text(0, 78, 2), "..");  // row 2 moved up, row 1's "ab" gone
  EXPECT_EQ(dos::host::screen_cell(0, 0), 0x1E63);
  EXPECT_EQ(dos::host::screen_cell(23, 79), 0x1E7A);
  EXPECT_EQ(dos::host::screen_cell(24, 0), 0x1E20);
  EXPECT_EQ(dos::bios_cursor().row, 24);
  EXPECT_EQ(dos::bios_cursor().column, 0);
}

TEST_F(ScreenTest, ClearScreenBlanksInTheRecordedAttributeAndHomesTheCursor) {
  fill('.', 0x2A);
  dos::bios_set_cursor(10, 10);
  dos::console_start();
  text_attribute = 0x4F00;  // not the module's colour
  put_cells(5, 5, "x");
  dos::clear_screen();
  for (int i = 0; i < dos::host::screen_cells; ++i) {
    ASSERT_EQ(dos::host::screen_cell(i / 80, i % 80), 0x2A20) << i;
  }
  EXPECT_EQ(dos::bios_cursor().row, 0);
  EXPECT_EQ(dos::bios_cursor().column, 0);
}

}  // namespace
}  // namespace wipe::testing
