// Where comments must stand in the trailer to be shown.
#include "format/trailer.h"

#include <gtest/gtest.h>

#include <vector>

namespace zum::format {
namespace {

// The expected answers depend on what came before: index 1 is shown when it comes first, as in 1,
// 3, 5, but not after 3, nor a second time.
TEST(CommentPlacement, Table) {
  struct Case {
    const char* what;
    std::uint32_t members;
    std::vector<std::uint16_t> indexes;  // of the comment records, in trailer order
    // One answer for each index, in the same order.
    std::vector<bool> shown;
  };
  const Case cases[] = {
      {"no comments", 3, {}, {}},
      {"archive comment", 3, {0}, {true}},
      {"member 3 only", 3, {3}, {true}},
      {"archive comment then member 2", 3, {0, 2}, {true, true}},
      {"ascending with gaps", 5, {1, 3, 5}, {true, true, true}},
      {"out of order: the later ones are never shown", 3, {3, 1, 0}, {true, false, false}},
      {"duplicated index: only the first", 3, {1, 1, 2}, {true, false, false}},
      {"archive comment twice", 3, {0, 0}, {true, false}},
      {"archive comment not first", 3, {2, 0}, {true, false}},
      {"a member the archive lacks holds the rest back", 3, {4, 1}, {false, false}},
      {"the last member", 3, {0, 3}, {true, true}},
      {"an archive without members shows its comment", 0, {0, 1}, {true, false}},
  };
  // Each case gets a fresh placement, since the answers carry over from one call to the next.
  // Indexes go in strictly in trailer order: with 3 members, 4 is refused and the 1 after it is
  // refused too.
  for (const Case& c : cases) {
    CommentPlacement placement(c.members);
    std::vector<bool> shown;
    for (std::uint16_t index : c.indexes) shown.push_back(placement.shown(index));
    EXPECT_EQ(shown, c.shown) << c.what;
  }
}

}  // namespace
}  // namespace zum::format
