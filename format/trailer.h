// Where comments must stand in the trailer to be shown. The comment records are searched in the
// order they stand; the first is pending from the start, and the pending one is shown when the
// member count reaches its index (0 before the first member, n before the n-th), the next then
// becoming pending. So the comments shown are the run from the first whose indexes rise strictly
// and stay within the members: a comment behind one of an equal or higher index is never shown,
// nor is any after it, and neither is one for a member the archive does not have.
#pragma once

#include <cstdint>

namespace zum::format {

class CommentPlacement {
 public:
  explicit CommentPlacement(std::uint32_t members) : members_(members) {}

  // Whether the next comment record, in trailer order, is shown.
  bool shown(std::uint16_t index) {
    if (closed_ || index > members_ || (any_ && index <= last_)) {
      closed_ = true;
      return false;
    }
    any_ = true;
    last_ = index;
    return true;
  }

 private:
  std::uint32_t members_;
  std::uint16_t last_ = 0;
  bool any_ = false;
  bool closed_ = false;
};

}  // namespace zum::format
