// The memory and threads that packing members may take: what each member needs, asked of its
// encoders, and how the jobs and the budget are shared among the members being packed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archiver/writer.h"

namespace zum::cli {

// The memory packing a member of `size` bytes on `threads` threads takes: its input, held
// whole unless it is stored by choice or its method reads it as it goes, and what its encoders
// state they need beside it (best: methods 11 and 10 side by side).
std::uint64_t packing_memory(const archive::MethodChoice& method, std::uint64_t size,
                             unsigned threads);

// The threads packing a member of `size` bytes can keep busy: a method-11 piece or an LZW
// stretch each (best packs with method 10 on a thread of its own beside them).
std::uint64_t useful_threads(const archive::MethodChoice& method, std::uint64_t size);

// How many members may be packed or wait for their turn at once, for the files they hold open:
// a spool each, and a second while best packs one. The limit on open files is raised to its
// hard limit first; with two files a member, the members stay within it.
std::size_t members_open_at_once(unsigned jobs);

// The jobs and the memory shared by the members being packed.
struct Budget {
  // The memory the members being packed may take together.
  static constexpr std::uint64_t memory = 56u << 20;

  archive::MethodChoice method;
  unsigned jobs = 1;
  std::uint64_t in_use = 0;     // the memory of the members being packed
  unsigned threads_in_use = 0;  // and their threads

  // The threads a member waits for: the share of the jobs that its memory is of the budget, as
  // many as it can keep busy and as fit in the budget.
  unsigned share_of(std::uint64_t size) const;
  // The threads a member gets once it may start: its share; the last member to start also
  // takes the threads that are free, up to as many as it can keep busy, within what the budget
  // has left (members still to start would need them).
  unsigned threads_for(std::uint64_t size, bool last) const;
  // Whether a member of `size` bytes fits beside those being packed.
  bool fits(std::uint64_t size) const;
};

}  // namespace zum::cli
