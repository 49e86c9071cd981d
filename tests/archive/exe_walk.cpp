/*
 * Opens a file through the dos layer, walks the archive at the given offset and copies the
 * findings into an ExeWalk. Members are gathered while the walk runs; records, flags and damage
 * lines are taken from its store afterwards. If opening or beginning fails, the result comes back
 * with opened still false.
 */
#include "archive/exe_walk.h"

#include "archive/walk.h"

namespace zum::test {

ExeWalk zum_exe_walk(const std::string& path, std::uint32_t offset) {
  ExeWalk out;
  const dos::HandleResult h = dos::open(path.c_str(), dos::Access::read);
  if (h.error != dos::ok) return out;
  // Every call shares this one object, so two walks must not overlap.
  static archive::ArchiveWalk w;  // too large for a stack
  std::uint16_t error = dos::ok;
  if (!archive::walk_begin(w, h.handle, offset, error)) {
    dos::close(h.handle);
    return out;
  }
  out.opened = true;
  archive::WalkMember m;
  while (archive::walk_next(w, m))
    out.members.push_back({m.header_offset, m.data_offset, m.available, m.name, m.header.method,
                           format::compressed_size(m.header)});
  dos::close(h.handle);
  out.member_count = w.members;
  out.end_marker = w.end_marker;
  out.end_record = w.end_record;
  for (unsigned k = 0; k < w.record_count; ++k) {
    const archive::TrailerRecord& r = w.records[k];
    // Turns the offset of the record's head into that of its data.
    out.records.push_back({r.head_offset + format::record_head_size, r.length, r.available, r.index,
                           r.type, r.shown});
  }
  out.records_lost = w.records_lost;
  out.record_capacity = archive::ArchiveWalk::record_capacity;
  for (unsigned k = 0; k < w.damage.count; ++k) out.damage.emplace_back(w.damage.lines[k].c_str());
  out.damage_lost = w.damage.lost;
  out.damage_capacity = archive::DamageLines::capacity;
  return out;
}

}  // namespace zum::test
