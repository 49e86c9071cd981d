/*
 * Estimates what packing a member costs and turns that into thread counts. packing_memory and
 * useful_threads give the memory and the useful parallelism for a size; share_of weighs them
 * against the jobs and the budget, and both fits and threads_for build on its answer. The Budget
 * methods only read in_use and threads_in_use, so the caller has to keep both up to date as
 * members start and finish.
 */
#include "archiver/commands/budget.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>

#include "archiver/encoders/encoders.h"

namespace zum::cli {

using format::Method;

std::uint64_t packing_memory(const archive::MethodChoice& method, std::uint64_t size,
                             unsigned threads) {
  constexpr std::uint64_t copy_block = 1u << 18;  // a stored member is copied in blocks
  if (!method.best && method.method == Method::stored) return copy_block;
  if (method.best)
    return size + encoders::memory_need(Method::tree_lz77, size, threads) +
           encoders::memory_need(Method::recycling_lzw, size, 1);
  // A method that reads its input as it goes never holds it.
  const std::uint64_t input = archive::reads_once(method) ? 0 : size;
  return input + encoders::memory_need(method.method, size, threads);
}

std::uint64_t useful_threads(const archive::MethodChoice& method, std::uint64_t size) {
  // Rounds up, and counts an empty member as one part: with parts of 100 bytes, 250 bytes make 3.
  auto parts = [size](std::uint64_t part) {
    return std::max<std::uint64_t>(1, (size + part - 1) / part);
  };
  if (method.best || method.method == Method::tree_lz77)
    return parts(encoders::method11_piece_size);
  if (method.method == Method::lzw_width || method.method == Method::lzw)
    return std::min<std::uint64_t>(parts(encoders::lzw_stretch_size),
                                   encoders::lzw_stretches_at_once);
  return 1;
}

std::size_t members_open_at_once(unsigned jobs) {
  std::size_t files = 1024;
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) == 0) {
    if (r.rlim_cur != r.rlim_max) {
      rlimit raised = r;
      raised.rlim_cur = r.rlim_max;
      if (setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
    }
    files = r.rlim_cur == RLIM_INFINITY
                ? SIZE_MAX / 4
                : static_cast<std::size_t>(std::min<rlim_t>(r.rlim_cur, SIZE_MAX / 4));
  }
  // 64 descriptors are set aside and the rest halved, so a limit of 1024 leaves room for 480
  // members. 8 jobs want 32; 200 jobs want 512 and are cut to 480.
  const std::size_t room = files > 64 ? (files - 64) / 2 : 1;
  const std::size_t wanted = std::max<std::size_t>(jobs, std::min<std::size_t>(4 * jobs, 512));
  return std::clamp<std::size_t>(wanted, 1, room);
}

unsigned Budget::share_of(std::uint64_t size) const {
  const std::uint64_t one = packing_memory(method, size, 1);
  // Rounded up: with 8 jobs, a member needing 14 MiB on one thread gets 8 * 14 / 56 = 2 threads,
  // if it can use them.
  const std::uint64_t share =
      std::min((std::uint64_t{jobs} * one + memory - 1) / memory, useful_threads(method, size));
  auto t = static_cast<unsigned>(std::clamp<std::uint64_t>(share, 1, jobs));
  while (t > 1 && packing_memory(method, size, t) > memory) --t;
  return t;
}

unsigned Budget::threads_for(std::uint64_t size, bool last) const {
  const unsigned share = share_of(size);
  if (!last) return share;
  const unsigned free = jobs > threads_in_use ? jobs - threads_in_use : 0;
  // With 8 jobs, 3 threads in use, a share of 2 and work for 6, this starts at 5; the loop then
  // gives threads back while memory is short, but never goes below the share.
  auto t = static_cast<unsigned>(
      std::max<std::uint64_t>(share, std::min<std::uint64_t>(free, useful_threads(method, size))));
  while (t > share && in_use + packing_memory(method, size, t) > memory) --t;
  return t;
}

bool Budget::fits(std::uint64_t size) const {
  // A member larger than the whole budget must be let in when nothing else is being packed, or it
  // would never start.
  if (in_use == 0) return true;
  const unsigned share = share_of(size);
  return threads_in_use + share <= jobs && in_use + packing_memory(method, size, share) <= memory;
}

}  // namespace zum::cli
