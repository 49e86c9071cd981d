// The DOS extractor against the host extractor on one archive: each made into a self-extracting
// file with the same archive behind it, the DOS one run on the emulated machine, the host one as
// a process, each in an empty folder of its own; then the standard output (with the dialects'
// switch character and path separator mapped), the exit level and every file afterwards (name,
// contents, modification time) must agree. A choice drawn from the archive's bytes sets /W, a
// destination folder, a second run over the first one's files that answers the overwrite
// questions, the emulated machine's free memory, and a piece of damage done to the archive.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zum::dosdiff {

struct Programs {
  std::string dos_stub;        // the DOS extractor (ZUMSFX.EXE)
  std::string host_extractor;  // the host extractor (zum-extractor)
  // When not 0: the bytes the DOS run may write into files; an input whose run would write
  // more is not compared (the fuzzing runs keep to small outputs, the replays take all).
  std::uint64_t write_budget = 0;
};

struct Outcome {
  // false: the input was not usable (no self-extracting file made), its DOS run went past the
  // write budget, or the runs part where the dialects differ by design (a member name with a
  // control byte, which the host refuses)
  bool compared = false;
  bool differ = false;
  std::string report;  // what differs, and both sides' view of it
  std::uint64_t dos_blocks = 0;
};

Outcome compare_on(std::span<const std::uint8_t> archive, const Programs& programs);

}  // namespace zum::dosdiff
