// The menu picker driven by key sequences, and read_key's folding of extended keys.
#include <cstring>
#include <string>

#include "screen_fixture.h"

namespace wipe::testing {
namespace {

using namespace std::string_literals;

constexpr std::uint16_t normal = 0x0700;
constexpr std::uint16_t highlight = 0x7000;

// Hot keys: A, B, A (a second one), none (0x80 is no letter), G, then a blank item whose
// hot-key byte 0 ends the string, so that D does nothing.
const MenuItem items[] = {
    {0, 0, " Alpha"}, {1, 0, "\tbeta"}, {2, 0, "apple"}, {3, 0, "\x80uro"},
    {4, 0, "Gamma"},  {5, 0, " \t "},   {6, 0, "Delta"},
};
constexpr std::uint16_t count = 7;

class MenuTest : public ScreenTest {
 protected:
  // The one item shown in the highlight colours, or -1 if none or more than one is.
  static int highlighted_item() {
    int found = -1;
    for (int i = 0; i < count; ++i) {
      const auto length = static_cast<int>(std::strlen(items[i].text));
      int lit = 0;
      for (int c = 0; c < length; ++c) {
        lit += attribute_at(items[i].row, items[i].column + c) == highlight >> 8;
      }
      if (lit == 0) continue;
      if (lit != length || found >= 0) return -1;
      found = i;
    }
    return found;
  }
};

TEST_F(MenuTest, KeySequences) {
  const struct {
    std::string keys;
    std::uint16_t initial;
    std::uint16_t result;  // 1-based, 0 cancelled
    int lit;               // the item left highlighted
  } cases[] = {
      {"\r", 2, 3, 2},            // Enter as the first key
      {"\x1b", 2, 0, 2},          // Esc as the first key
      {"\0H\r"s, 0, 7, 6},        // Up on the first item wraps to the last
      {"\0K\r"s, 0, 7, 6},        // Left likewise
      {"\0P\r"s, 6, 1, 0},        // Down on the last item wraps to the first
      {"\0M\r"s, 6, 1, 0},        // Right likewise
      {"\0P\0P\0H\r"s, 0, 2, 1},  // down, down, up
      {"\0G\r"s, 4, 1, 0},        // Home
      {"\0I\r"s, 4, 1, 0},        // PgUp
      {"\0O\r"s, 0, 7, 6},        // End
      {"\0Q\r"s, 0, 7, 6},        // PgDn
      {"b", 0, 2, 1},             // hot key in lower case
      {"B", 0, 2, 1},             // and in upper case, for a lower-case item
      {"a", 4, 1, 0},             // two items start with A: the first wins
      {"A", 4, 1, 0},             //
      {"g", 0, 5, 4},             //
      {"d\r", 0, 1, 0},           // after the blank item there are no hot keys
      {"\x80\r", 1, 2, 1},        // a key of 128 or more never picks by hot key
      {"\0;\r"s, 3, 4, 3},        // an extended key not in the table does nothing
      {"\xC8\r", 0, 7, 6},        // the character 200 acts like Up
  };
  for (const auto& c : cases) {
    SetUp();
    press(c.keys);
    text_attribute = 0x4200;
    const std::uint16_t result = pick_menu_item(items, count, c.initial, normal, highlight);
    EXPECT_EQ(result, c.result) << ::testing::PrintToString(c.keys);
    EXPECT_EQ(highlighted_item(), c.lit) << ::testing::PrintToString(c.keys);
    EXPECT_EQ(text_attribute, normal);
    EXPECT_EQ(read_key(), key_escape) << "keys left over: " << ::testing::PrintToString(c.keys);
  }
}

TEST_F(MenuTest, ItemsAreDrawnWhereTheySayInTheNormalColours) {
  press("\r");
  const MenuItem two[] = {{10, 70, "Quit"}, {20, 5, "Open"}};
  EXPECT_EQ(pick_menu_item(two, 2, 1, normal, highlight), 2);
  EXPECT_EQ(row_text(10, 70, 4), "Quit");
  EXPECT_EQ(attribute_at(10, 70), normal >> 8);
  EXPECT_EQ(row_text(20, 5, 4), "Open");
  EXPECT_EQ(attribute_at(20, 8), highlight >> 8);
}

TEST_F(MenuTest, ReadKeyFoldsExtendedKeys) {
  const struct {
    std::string keys;
    std::uint16_t code;
  } cases[] = {
      {"x", 'x'},    {"\0H"s, 200}, {"\0P"s, 208}, {"\0G"s, 199}, {"\0O"s, 207}, {"\0I"s, 201},
      {"\0Q"s, 209}, {"\0K"s, 203}, {"\0M"s, 205}, {"\xC8", 200}, {"\r", 13},    {"\0;"s, 0xBB},
  };
  for (const auto& c : cases) {
    press(c.keys);
    EXPECT_EQ(read_key(), c.code) << ::testing::PrintToString(c.keys);
  }
  press("");
  EXPECT_EQ(read_key(), key_escape);  // input has ended
}

}  // namespace
}  // namespace wipe::testing
