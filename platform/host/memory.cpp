// The simulated pool of conventional memory, kept the way DOS keeps it: a chain of blocks in
// address order, each preceded by a one-paragraph control block, free neighbours merged.
//
//   paragraph 0          4,096                                  pool end
//   | DOS and the shell  | program block (PSP ...) | MCB | free / allocated ... |
//
// The program's block starts out owning everything above the system part, so nothing is free
// until the program shrinks it. Paragraphs are real host memory: one static megabyte, paragraph
// p at byte 16 * p. Allocated blocks are filled with 0xCC so that nothing can count on zeros.
// In a build with AddressSanitizer everything but the allocated blocks is poisoned, so that a
// program that runs past its block is caught in the control block behind it.
#include <string.h>

#include "platform/host/settings.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZUM_POOL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUM_POOL_POISON 1
#endif
#endif
#ifdef ZUM_POOL_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace dos::host {
namespace {

constexpr std::uint32_t system_paragraphs = 4096;  // 64 KB: DOS, its buffers, the shell
constexpr std::uint32_t megabyte_paragraphs = 65536;

enum class Owner : std::uint8_t { program, allocated, free };
struct Block {
  std::uint32_t start;  // first paragraph of the data, behind the control block
  std::uint32_t size;   // paragraphs of data
  Owner owner;
};

// Every block behind the program's takes at least its control paragraph, so the chain of a
// megabyte never holds more than this.
constexpr std::uint32_t most_blocks = 1 + (megabyte_paragraphs - system_paragraphs);

struct Pool {
  bool ready = false;
  std::uint32_t count = 0;
  Block chain[most_blocks];
};
Pool pool;

alignas(64) std::uint8_t memory[megabyte_paragraphs * 16];

// Marks paragraphs as off limits (poisoned) or as the program's to use.
void mark(std::uint32_t first, std::uint32_t paragraphs, bool poisoned) {
#ifdef ZUM_POOL_POISON
  void* start = memory + first * 16;
  const std::size_t bytes = std::size_t{paragraphs} * 16;
  if (poisoned) {
    ASAN_POISON_MEMORY_REGION(start, bytes);
  } else {
    ASAN_UNPOISON_MEMORY_REGION(start, bytes);
  }
#else
  (void)first, (void)paragraphs, (void)poisoned;
#endif
}

void start_pool() {
  std::uint32_t total = settings().pool_bytes / 16;
  if (total > megabyte_paragraphs) total = megabyte_paragraphs;
  pool.chain[0] = {system_paragraphs, total > system_paragraphs ? total - system_paragraphs : 0,
                   Owner::program};
  pool.count = 1;
  pool.ready = true;
  mark(0, megabyte_paragraphs, true);
}

Pool& chain() {
  if (!pool.ready) start_pool();
  return pool;
}

void erase(Pool& p, std::uint32_t i) {
  for (std::uint32_t j = i; j + 1 < p.count; ++j) p.chain[j] = p.chain[j + 1];
  --p.count;
}

void insert(Pool& p, std::uint32_t i, const Block& block) {
  for (std::uint32_t j = p.count; j > i; --j) p.chain[j] = p.chain[j - 1];
  p.chain[i] = block;
  ++p.count;
}

void merge_free(Pool& p) {
  for (std::uint32_t i = 0; i + 1 < p.count;) {
    if (p.chain[i].owner == Owner::free && p.chain[i + 1].owner == Owner::free) {
      p.chain[i].size += 1 + p.chain[i + 1].size;
      erase(p, i + 1);
    } else {
      ++i;
    }
  }
}

// Keeps the first `paragraphs` of block i; the rest becomes a free block behind it.
void split(Pool& p, std::uint32_t i, std::uint32_t paragraphs) {
  Block& b = p.chain[i];
  if (b.size == paragraphs) return;
  const Block rest{b.start + paragraphs + 1, b.size - paragraphs - 1, Owner::free};
  b.size = paragraphs;
  insert(p, i + 1, rest);
}

}  // namespace

void reset_memory() {
  start_pool();
}

}  // namespace dos::host

namespace dos {

Allocation allocate(std::uint16_t paragraphs) {
  auto& p = host::chain();
  host::merge_free(p);
  std::uint32_t largest = 0;
  for (std::uint32_t i = 0; i < p.count; ++i) {
    host::Block& b = p.chain[i];
    if (b.owner != host::Owner::free) continue;
    if (b.size >= paragraphs) {
      host::split(p, i, paragraphs);
      b.owner = host::Owner::allocated;
      host::mark(b.start, paragraphs, false);
      std::uint8_t* block = host::memory + std::size_t{b.start} * 16;
      ::memset(block, 0xCC, std::size_t{paragraphs} * 16);
      return {block, ok, 0};
    }
    if (b.size > largest) largest = b.size;
  }
  return {nullptr, error_insufficient_memory,
          static_cast<std::uint16_t>(largest < 0xFFFF ? largest : 0xFFFF)};
}

std::uint16_t resize_program(std::uint16_t paragraphs) {
  auto& p = host::chain();
  host::merge_free(p);
  host::Block& program = p.chain[0];
  if (paragraphs <= program.size) {
    host::split(p, 0, paragraphs);
    host::merge_free(p);
    return ok;
  }
  // Growing takes from a free block right behind, if it reaches far enough.
  if (p.count < 2 || p.chain[1].owner != host::Owner::free ||
      program.size + 1 + p.chain[1].size < paragraphs)
    return error_insufficient_memory;
  const std::uint32_t room = program.size + 1 + p.chain[1].size;
  host::erase(p, 1);
  p.chain[0].size = room;
  host::split(p, 0, paragraphs);
  return ok;
}

}  // namespace dos
