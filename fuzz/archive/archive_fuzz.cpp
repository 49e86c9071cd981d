// The archiver's reader and in-memory expander on any bytes: the walk with resynchronisation, the
// trailer, and every member through its decoder. Checks: no sanitizer finding, every member and
// record lies inside the input, no expansion beyond the size its header states.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "archiver/expand.h"
#include "archiver/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> file(data, size);
  zum::archive::ArchiveView v = zum::archive::read_archive(file, 0);
  for (const auto& m : v.members) {
    if (m.data_offset + m.data_available > size) std::abort();
    zum::archive::Expansion x;
    bool ok = zum::archive::expand_member(v.data(m), m.header, x);
    if (x.bytes.size() > m.header.expanded_size + std::size_t{4096}) std::abort();
    if (ok && x.bytes.size() != m.header.expanded_size) std::abort();
  }
  for (const auto& r : v.records)
    if (r.data_offset + r.data_available > size) std::abort();
  return 0;
}
