// The simulated pool of conventional memory, kept the way DOS keeps it: a chain of blocks in
// address order, each preceded by a one-paragraph control block, free neighbours merged.
//
//   paragraph 0          4,096                                  pool end
//   | DOS and the shell  | program block (PSP ...) | MCB | free / allocated ... |
//
// The program's block starts out owning everything above the system part, so nothing is free
// until the program shrinks it. Allocated blocks are real host memory, filled with 0xCC so that
// nothing can count on zeros; the programs never free them, and they stay reachable from one
// table until the process ends.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/host/settings.h"

namespace dos::host {
namespace {

constexpr std::uint32_t system_paragraphs = 4096;  // 64 KB: DOS, its buffers, the shell

enum class Owner { program, allocated, free };
struct Block {
  std::uint32_t start;  // first paragraph of the data, behind the control block
  std::uint32_t size;   // paragraphs of data
  Owner owner;
};

struct Pool {
  bool ready = false;
  std::vector<Block> chain;
};

Pool& pool() {
  static Pool* the_pool = new Pool;  // never destroyed: exit may come from anywhere
  return *the_pool;
}

std::vector<std::unique_ptr<std::uint8_t[]>>& host_blocks() {
  static auto* blocks = new std::vector<std::unique_ptr<std::uint8_t[]>>;
  return *blocks;
}

void start_pool() {
  Pool& p = pool();
  const std::uint32_t total = settings().pool_bytes / 16;
  p.chain.assign(1,
                 Block{system_paragraphs, total > system_paragraphs ? total - system_paragraphs : 0,
                       Owner::program});
  p.ready = true;
}

std::vector<Block>& chain() {
  if (!pool().ready) start_pool();
  return pool().chain;
}

void merge_free(std::vector<Block>& c) {
  for (std::size_t i = 0; i + 1 < c.size();) {
    if (c[i].owner == Owner::free && c[i + 1].owner == Owner::free) {
      c[i].size += 1 + c[i + 1].size;
      c.erase(c.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    } else {
      ++i;
    }
  }
}

// Keeps the first `paragraphs` of block i; the rest becomes a free block behind it.
void split(std::vector<Block>& c, std::size_t i, std::uint32_t paragraphs) {
  Block& b = c[i];
  if (b.size == paragraphs) return;
  const Block rest{b.start + paragraphs + 1, b.size - paragraphs - 1, Owner::free};
  b.size = paragraphs;
  c.insert(c.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest);
}

}  // namespace

void reset_memory() {
  start_pool();
}

}  // namespace dos::host

namespace dos {

Allocation allocate(std::uint16_t paragraphs) {
  auto& c = host::chain();
  host::merge_free(c);
  std::uint32_t largest = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i].owner != host::Owner::free) continue;
    if (c[i].size >= paragraphs) {
      host::split(c, i, paragraphs);
      c[i].owner = host::Owner::allocated;
      const std::size_t bytes = std::max<std::size_t>(1, std::size_t{paragraphs} * 16);
      auto block = std::make_unique<std::uint8_t[]>(bytes);
      std::memset(block.get(), 0xCC, bytes);
      std::uint8_t* result = block.get();
      host::host_blocks().push_back(std::move(block));
      return {result, ok, 0};
    }
    largest = std::max(largest, c[i].size);
  }
  return {nullptr, error_insufficient_memory,
          static_cast<std::uint16_t>(std::min<std::uint32_t>(largest, 0xFFFF))};
}

std::uint16_t resize_program(std::uint16_t paragraphs) {
  auto& c = host::chain();
  host::merge_free(c);
  host::Block& program = c.front();
  if (paragraphs <= program.size) {
    host::split(c, 0, paragraphs);
    host::merge_free(c);
    return ok;
  }
  // Growing takes from a free block right behind, if it reaches far enough.
  if (c.size() < 2 || c[1].owner != host::Owner::free || program.size + 1 + c[1].size < paragraphs)
    return error_insufficient_memory;
  const std::uint32_t room = program.size + 1 + c[1].size;
  c.erase(c.begin() + 1);
  c.front().size = room;
  host::split(c, 0, paragraphs);
  return ok;
}

}  // namespace dos
