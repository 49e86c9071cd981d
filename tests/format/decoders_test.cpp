// The table of decoders: which methods expand, how each starts.
#include "format/decoders.h"

#include <gtest/gtest.h>

namespace zum::format {
namespace {

// Method 2 is the one that expands without a row: stored data needs no decoder, so a null row
// alone does not mean that a method is unsupported.
TEST(DecoderTable, RowsByMethod) {
  struct Case {
    unsigned method;
    bool row;
    // The highest width byte the method takes, 13 for method 8; the other rows have 0.
    std::uint8_t width_highest;
    bool uses_work_area;
    bool expandable;
  };
  const Case cases[] = {
      {0, false, 0, false, false}, {1, false, 0, false, false},  {2, false, 0, false, true},
      {3, true, 0, false, true},   {4, false, 0, false, false},  {7, false, 0, false, false},
      {8, true, 13, true, true},   {9, true, 0, true, true},     {10, true, 0, true, true},
      {11, true, 0, true, true},   {12, false, 0, false, false}, {255, false, 0, false, false},
  };
  for (const Case& c : cases) {
    const auto m = static_cast<std::uint8_t>(c.method);
    const DecoderRow* row = find_decoder(m);
    EXPECT_EQ(method_expandable(m), c.expandable) << c.method;
    // ASSERT rather than EXPECT: on a mismatch the test ends here, before a null row could be
    // dereferenced below. Methods rightly without a row leave by the continue.
    ASSERT_EQ(row != nullptr, c.row) << c.method;
    if (row == nullptr) continue;
    EXPECT_EQ(number(row->method), m);
    EXPECT_EQ(row->width_highest, c.width_highest) << c.method;
    EXPECT_EQ(row->uses_work_area, c.uses_work_area) << c.method;
    EXPECT_NE(row->init, nullptr);
    EXPECT_NE(row->expand, nullptr);
  }
}

}  // namespace
}  // namespace zum::format
