// The text screen module's cell writer, box drawer, segment choice and region routines.
#include <cstring>
#include <vector>

#include "screen_fixture.h"

namespace wipe::testing {
namespace {

// Starting at column 78 pushes the third character off row 0: the offset moves from 158 to 160,
// which is cell (1, 0). Byte 0xC9 also checks against sign extension, which would turn 0x07C9 into
// 0xFFC9.
TEST_F(ScreenTest, PutCellsStoresCharacterOrAttributeAndWrapsPastTheLastColumn) {
  fill('.', 0x07);
  put_cells(0, 78, "AB\xC9");
  EXPECT_EQ(dos::host::screen_cell(0, 78), 0x0741);
  EXPECT_EQ(dos::host::screen_cell(0, 79), 0x0742);
  EXPECT_EQ(dos::host::screen_cell(1, 0), 0x07C9);
  EXPECT_EQ(row_text(1, 1, 3), "...");

  // The new attribute is tried on the last cell of the screen, the highest position put_cells may
  // write.
  text_attribute = 0x0F00;
  put_cells(24, 79, "\xC9");
  EXPECT_EQ(dos::host::screen_cell(24, 79), 0x0FC9);

  // An empty string stores nothing, so the dot (0x2E) keeps attribute 0x07; the cursor is still at
  // the origin because cell writes do not go through it.
  put_cells(5, 5, "");
  EXPECT_EQ(dos::host::screen_cell(5, 5), 0x072E);
  EXPECT_EQ(dos::bios_cursor().row, 0);
  EXPECT_EQ(dos::bios_cursor().column, 0);
}

// Port 0x3B5 is one above the monochrome port and still gives 0xB800, so the match must be exact.
TEST_F(ScreenTest, SelectVideoSegmentFollowsTheBiosPortWord) {
  const struct {
    std::uint16_t port;
    std::uint16_t segment;
  } cases[] = {{0x3D4, 0xB800}, {0x3B4, 0xB000}, {0, 0xB800}, {0x3B5, 0xB800}};
  for (const auto& c : cases) {
    dos::host::settings().bios_crt_port = c.port;
    // This marker differs from both results, so a call that left the segment alone would fail.
    video_segment = 0x1234;
    select_video_segment();
    EXPECT_EQ(video_segment, c.segment) << std::hex << c.port;
  }
}

TEST_F(ScreenTest, MonochromeScreenAnswersOnlyAtItsSegment) {
  dos::host::settings().bios_crt_port = 0x3B4;
  put_cells(0, 0, "lost");  // still the colour segment: no memory there
  EXPECT_EQ(row_text(0, 0, 4), "    ");
  select_video_segment();
  put_cells(0, 0, "mono");
  EXPECT_EQ(row_text(0, 0, 4), "mono");
  EXPECT_EQ(dos::screen_load(0xB000, 0), 0x076D);
  // Nothing answers at the colour segment on this adapter, and the load gives all ones.
  EXPECT_EQ(dos::screen_load(0xB800, 0), 0xFFFF);
}

// Style letters A-I stand for top-left, top, top-right, right, bottom-right, bottom, bottom-left,
// left and fill, so the drawings below read as the boxes they are.
TEST_F(ScreenTest, DrawBoxShapes) {
  const BoxStyle filled = {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 0}};
  const BoxStyle hollow = {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 0, 0}};
  // The small sizes show which write wins: right-hand glyphs replace left-hand ones at width 1,
  // and the bottom line replaces the top one at height 1.
  const struct {
    const char* name;
    std::int16_t top, left, bottom, right;
    const BoxStyle& style;
    const char* rows[4];  // columns 0 to 5 of rows 0 to 3, over a screen of dots
  } cases[] = {
      {"filled 4 x 3", 0, 0, 2, 3, filled, {"ABBC..", "HIID..", "GFFE..", "......"}},
      {"width 1", 0, 1, 2, 1, filled, {".C....", ".D....", ".E....", "......"}},
      {"width 2", 0, 0, 3, 1, filled, {"AC....", "HD....", "HD....", "GE...."}},
      {"height 1", 1, 0, 1, 3, filled, {"......", "GFFE..", "......", "......"}},
      {"height 2", 0, 0, 1, 3, filled, {"ABBC..", "GFFE..", "......", "......"}},
      {"hollow", 0, 0, 3, 4, hollow, {"ABBBC.", "H...D.", "H...D.", "GFFFE."}},
      {"hollow width 1", 0, 2, 3, 2, hollow, {"..C...", "..D...", "..D...", "..E..."}},
  };
  for (const auto& c : cases) {
    fill('.', 0x07);
    draw_box(c.top, c.left, c.bottom, c.right, c.style);
    // The comparison reaches past the box, so a stray write beside or below it shows up as a
    // missing dot.
    for (int row = 0; row < 4; ++row) EXPECT_EQ(row_text(row, 0, 6), c.rows[row]) << c.name;
  }
}

TEST_F(ScreenTest, HollowBoxWritesEdgesLeftThenRight) {
  // Width 1: the right edge, written after the left one, is what stays; the interior of a wider
  // hollow box keeps its attribute too.
  fill('.', 0x1E);
  text_attribute = 0x0F00;
  draw_box(0, 0, 2, 2, {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 0, 0}});
  // The interior dot (0x2E) keeps attribute 0x1E, while 'H' (0x48) and 'D' (0x44) on the edges
  // take 0x0F.
  EXPECT_EQ(dos::host::screen_cell(1, 1), 0x1E2E);
  EXPECT_EQ(dos::host::screen_cell(1, 0), 0x0F48);
  EXPECT_EQ(dos::host::screen_cell(1, 2), 0x0F44);
}

TEST_F(ScreenTest, SavedRegionComesBackAfterTheScreenChanged) {
  for (int row = 0; row < 25; ++row) {
    // Attributes 1 to 25 tell the rows apart and 80 different characters tell the columns apart,
    // so a misplaced cell is noticed.
    text_attribute = static_cast<std::uint16_t>((row + 1) << 8);
    put_cells(static_cast<std::int16_t>(row), 0,
              "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%&()*+,-./:;<=>");
  }
  std::vector<std::uint16_t> before;
  for (int i = 0; i < dos::host::screen_cells; ++i) {
    before.push_back(dos::host::screen_cell(i / 80, i % 80));
  }
  std::uint8_t* saved = save_region(3, 70, 6, 79);  // reaches the last column of each row
  ASSERT_NE(saved, nullptr);
  // Column 70 holds '+' and row 3 has attribute 4; the character comes first because a cell is
  // stored low byte first.
  EXPECT_EQ(saved[0], '+');
  EXPECT_EQ(saved[1], 4);
  EXPECT_EQ(saved[20], '+');  // the next row starts after 10 cells
  EXPECT_EQ(saved[21], 5);

  text_attribute = 0x7000;
  clear_screen_bios();
  EXPECT_EQ(dos::host::screen_cell(4, 75), 0x7020);
  // This call also frees the block, so the test must not use or free saved afterwards.
  restore_region(3, 70, 6, 79, saved);
  for (int i = 0; i < dos::host::screen_cells; ++i) {
    const int row = i / 80, column = i % 80;
    const bool inside = row >= 3 && row <= 6 && column >= 70;
    EXPECT_EQ(dos::host::screen_cell(row, column), inside ? before[i] : 0x7020)
        << row << ',' << column;
  }
}

TEST_F(ScreenTest, ClearScreenBiosLeavesTheCursor) {
  dos::bios_set_cursor(7, 9);
  text_attribute = 0x1F00;
  clear_screen_bios();
  EXPECT_EQ(dos::host::screen_cell(0, 0), 0x1F20);
  EXPECT_EQ(dos::host::screen_cell(24, 79), 0x1F20);
  EXPECT_EQ(dos::bios_cursor().row, 7);
  EXPECT_EQ(dos::bios_cursor().column, 9);
}

TEST_F(ScreenTest, CharIndexAndFirstNonblankTakeSignedBytes) {
  EXPECT_EQ(char_index("ABCA", 'A'), 0);
  EXPECT_EQ(char_index("ABCA", 'C'), 2);
  EXPECT_EQ(char_index("ABC", 0), -1);
  // Byte 0xC8 reads as the signed value -56, so a search for positive 200 finds nothing.
  EXPECT_EQ(char_index("A\xC8", 0xC8), -1);
  EXPECT_EQ(char_index("A\xC8", -56), 1);
  EXPECT_EQ(first_nonblank(" \t \tx y"), 'x');
  EXPECT_EQ(first_nonblank(" \t "), 0);
  EXPECT_EQ(first_nonblank("\x80"), -128);
}

}  // namespace
}  // namespace wipe::testing
