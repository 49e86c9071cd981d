// What each encoder states it needs (memory_need, which zum's budget adds up) against what it
// takes: every allocation of the program is counted, and the peak above what was held before
// the encoder started must stay within the statement, for inputs that make the encoders work
// hardest and on one thread and several.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "archiver/encoders/encoders.h"
#include "format/method.h"
#include "support/sample_data.h"

namespace {

std::atomic<std::size_t> live{0}, peak{0};

void* counted(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t now = live += malloc_usable_size(p);
  for (std::size_t top = peak; now > top && !peak.compare_exchange_weak(top, now);) {
  }
  return p;
}

void uncounted(void* p) {
  if (p == nullptr) return;
  live -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  return counted(std::malloc(n == 0 ? 1 : n));
}
void* operator new[](std::size_t n) {
  return counted(std::malloc(n == 0 ? 1 : n));
}
void* operator new(std::size_t n, std::align_val_t a) {
  return counted(std::aligned_alloc(
      static_cast<std::size_t>(a),
      (n + static_cast<std::size_t>(a) - 1) & ~(static_cast<std::size_t>(a) - 1)));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return operator new(n, a);
}
// The forms that return nullptr (std::stable_sort's buffer is taken by one) must be replaced
// too, or their blocks would be given back here without having been taken here.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return operator new(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return operator new(n, std::nothrow);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return operator new(n, a);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return operator new(n, a, std::nothrow);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  uncounted(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  uncounted(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  uncounted(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  uncounted(p);
}
void operator delete(void* p) noexcept {
  uncounted(p);
}
void operator delete[](void* p) noexcept {
  uncounted(p);
}
void operator delete(void* p, std::size_t) noexcept {
  uncounted(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  uncounted(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  uncounted(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  uncounted(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  uncounted(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  uncounted(p);
}

namespace zum::encoders {
namespace {

using format::Method;

constexpr const char* vocabulary[] = {"the ",     "archive ", "member ", "header ", "of ",
                                      "data\r\n", "zum ",     "code ",   "tree ",   "window "};

enum class Input { text, random, letters };

std::vector<std::uint8_t> input(Input kind, std::size_t size) {
  switch (kind) {
    case Input::text:
      return testing::words(size, 5, vocabulary);
    case Input::random:
      return testing::random_bytes(size, 9);
    case Input::letters: {  // short matches everywhere: method 11's parse is at its largest
      std::vector<std::uint8_t> bytes = testing::random_bytes(size, 3);
      for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>('a' + (b & 3));
      return bytes;
    }
  }
  return {};
}

// The peak the encoding took above what was held when it started.
template <class F>
std::size_t peak_of(F&& encode) {
  const std::size_t before = live;
  peak = before;
  encode();
  return peak - before;
}

struct NeedCase {
  Method method;
  Input kind;
  std::size_t size;
  unsigned threads;
  unsigned option = 0;  // the width of method 8, the level of method 11
};

constexpr std::size_t mb = std::size_t{1} << 20;
const NeedCase need_cases[] = {
    {Method::run_length, Input::text, 3 * mb, 1},
    {Method::run_length, Input::random, 3 * mb, 1},
    {Method::lzw_width, Input::text, 9 * mb, 1, 12},
    {Method::lzw_width, Input::random, 9 * mb, 4, 13},
    {Method::lzw_width, Input::text, 9 * mb, 8, 9},
    {Method::lzw, Input::text, 9 * mb, 4},
    {Method::lzw, Input::random, 9 * mb, 2},
    {Method::recycling_lzw, Input::text, 3 * mb, 1},
    {Method::recycling_lzw, Input::random, 3 * mb, 1},
    {Method::tree_lz77, Input::text, 2 * mb, 1, 6},
    {Method::tree_lz77, Input::text, 2 * mb, 4, 6},
    {Method::tree_lz77, Input::letters, 2 * mb, 4, 6},
    {Method::tree_lz77, Input::letters, 2 * mb, 1, 1},
    {Method::tree_lz77, Input::random, 1 * mb, 3, 9},
    {Method::tree_lz77, Input::text, 0, 1, 6},
};

std::string label(const NeedCase& c) {
  return "method " + std::to_string(format::number(c.method)) + ", input kind " +
         std::to_string(static_cast<int>(c.kind)) + ", " + std::to_string(c.size) + " bytes, " +
         std::to_string(c.threads) + " threads";
}

// Packs data as the case says; the bytes it made.
std::uint64_t encode(const NeedCase& c, std::span<const std::uint8_t> data) {
  std::uint64_t out = 0;
  const Sink count = [&out](std::span<const std::uint8_t> piece) { out += piece.size(); };
  switch (c.method) {
    case Method::run_length:
      encode_method3_from(source_of(data), count);
      break;
    case Method::lzw_width:
      encode_method8_from(source_of(data), count, c.option, c.threads);
      break;
    case Method::lzw:
      encode_method9_from(source_of(data), count, c.threads);
      break;
    case Method::recycling_lzw:
      encode_method10_from(source_of(data), count);
      break;
    case Method::tree_lz77:
      encode_method11_into(data, count, {c.option, c.threads});
      break;
    default:
      break;
  }
  return out;
}

// Every allocation through operator new, counted as it is made.
TEST(MemoryNeed, CountedAllocationsStayWithinWhatEachEncoderStates) {
  for (const NeedCase& c : need_cases) {
    const std::vector<std::uint8_t> data = input(c.kind, c.size);
    SCOPED_TRACE(label(c));
    std::uint64_t out = 0;
    const std::size_t taken = peak_of([&] { out = encode(c, data); });
    EXPECT_GT(out, 0u);
    EXPECT_LE(taken, memory_need(c.method, c.size, c.threads)) << "the encoder took " << taken;
  }
}

// A figure of /proc/self/status, in bytes.
std::uint64_t status_kb(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  std::uint64_t kb = 0;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, field, n) == 0) kb = std::strtoull(line + n + 1, nullptr, 10);
  std::fclose(f);
  return kb * 1024;
}

// What the kernel counts, the blocks the encoders take from calloc among it: the peak resident
// memory of a child that packs, from the moment its peak is reset, as zum sets up its heap.
// (AddressSanitizer keeps freed memory in quarantine, so these figures mean nothing there.)
// The pages a child touches of its own beside the encoder's memory: the program's code as it is
// run again after the fork, and for each thread its stack and its heap arena's own room.
std::uint64_t own_pages(unsigned threads) {
  return (std::uint64_t{1} << 20) + threads * (std::uint64_t{1} << 19);
}

TEST(MemoryNeed, ResidentMemoryStaysWithinWhatEachEncoderStates) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "resident memory under AddressSanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "resident memory under AddressSanitizer";
#endif
#endif
  for (const NeedCase& c : need_cases) {
    const std::vector<std::uint8_t> data = input(c.kind, c.size);
    SCOPED_TRACE(label(c));
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipe_fds[0]);
      mallopt(M_MMAP_THRESHOLD, 64 * 1024);
      malloc_trim(0);  // the free room of the heap given back, so that nothing is reused unseen
      std::uint64_t figures[2] = {0, 0};
      const int reset = open("/proc/self/clear_refs", O_WRONLY);
      if (reset >= 0 && write(reset, "5", 1) == 1) {
        const std::uint64_t before = status_kb("VmRSS:");
        encode(c, data);
        figures[0] = before;
        figures[1] = status_kb("VmHWM:");
      }
      if (write(pipe_fds[1], figures, sizeof figures) != sizeof figures) _exit(2);
      _exit(0);
    }
    close(pipe_fds[1]);
    std::uint64_t figures[2] = {0, 0};
    const ssize_t got = read(pipe_fds[0], figures, sizeof figures);
    close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof figures));
    ASSERT_NE(figures[1], 0u) << "the peak could not be reset or read";
    const std::uint64_t taken = figures[1] > figures[0] ? figures[1] - figures[0] : 0;
    EXPECT_LE(taken, memory_need(c.method, c.size, c.threads) + own_pages(c.threads))
        << "the encoder took " << taken;
  }
}

// A method without an encoder states nothing, and a statement grows with what it is asked.
TEST(MemoryNeed, StatementsFollowSizeAndThreads) {
  EXPECT_EQ(memory_need(Method::stored, 1000, 1), 0u);
  EXPECT_EQ(memory_need(Method::end, 1000, 1), 0u);
  EXPECT_LT(memory_need(Method::tree_lz77, 1 << 20, 1), memory_need(Method::tree_lz77, 8 << 20, 1));
  EXPECT_LT(memory_need(Method::tree_lz77, 1 << 20, 1), memory_need(Method::tree_lz77, 1 << 20, 4));
  EXPECT_LT(memory_need(Method::lzw, 1 << 20, 1), memory_need(Method::lzw, 1 << 20, 4));
  // At most lzw_stretches_at_once stretches are in hand, however many threads.
  EXPECT_EQ(memory_need(Method::lzw, 1 << 20, lzw_stretches_at_once),
            memory_need(Method::lzw, 1 << 20, 64));
}

}  // namespace
}  // namespace zum::encoders
