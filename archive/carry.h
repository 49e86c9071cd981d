// The rewrite of a, u and d: where a record of the old archive's trailer goes in the new one.
// The archive's own records (index 0) stay the archive's; a member's follow it to its new index;
// those of a member that goes, and those of a member the old archive does not have, go with it,
// so that no record comes to belong to a member added later. Freestanding, for zum and ZUM.EXE.
#pragma once

#include <cstdint>

namespace zum::archive {

inline constexpr std::uint32_t record_dropped = 0xFFFFFFFF;

// The new index of the old record's member: old_index 0 the archive, from 1 the members;
// new_index(i) the new index of old member i, 0 when it goes.
template <class NewIndex>
std::uint32_t carried_index(std::uint16_t old_index, std::uint32_t old_members,
                            const NewIndex& new_index) {
  if (old_index == 0) return 0;
  if (old_index > old_members) return record_dropped;
  const std::uint32_t to = new_index(old_index);
  return to == 0 ? record_dropped : to;
}

}  // namespace zum::archive
