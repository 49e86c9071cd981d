// The conventional-memory pool: 64 KB for DOS and the shell, the program's block owning the rest
// until it shrinks, one control paragraph before every block.
#include <gtest/gtest.h>

#include "platform/host/settings.h"

namespace {

void use_pool(std::uint32_t bytes) {
  dos::host::settings().pool_bytes = bytes;
  dos::host::reset_memory();
}

std::uint16_t largest_free() {
  const auto probe = dos::allocate(0xFFFF);
  EXPECT_EQ(probe.block, nullptr);
  EXPECT_EQ(probe.error, dos::error_insufficient_memory);
  return probe.largest;
}

TEST(Memory, DefaultPoolAsTheExtractorSeesIt) {
  use_pool(655360);
  EXPECT_EQ(largest_free(), 0);  // nothing is free until the program shrinks
  EXPECT_EQ(dos::allocate(1).error, dos::error_insufficient_memory);
  ASSERT_EQ(dos::resize_program(1024), 0);
  // 40,960 paragraphs less DOS's 4,096, the program's 1,024 and the free block's control block.
  EXPECT_EQ(largest_free(), 35839);

  const auto work = dos::allocate(2514);
  ASSERT_EQ(work.error, 0);
  ASSERT_NE(work.block, nullptr);
  for (std::size_t i = 0; i < 2514 * 16; ++i) ASSERT_EQ(work.block[i], 0xCC) << i;
  EXPECT_EQ(largest_free(), 35839 - 2514 - 1);
  const auto all = dos::allocate(35839 - 2514 - 1);
  ASSERT_EQ(all.error, 0);
  all.block[(35839 - 2514 - 1) * 16 - 1] = 1;  // the whole block is there
  EXPECT_EQ(largest_free(), 0);
}

TEST(Memory, ProgramBlockShrinksAndGrowsIntoFreeSpace) {
  use_pool(655360);
  ASSERT_EQ(dos::resize_program(1024), 0);
  ASSERT_EQ(dos::resize_program(2048), 0);
  EXPECT_EQ(largest_free(), 35839 - 1024);
  ASSERT_EQ(dos::resize_program(1024), 0);
  ASSERT_EQ(dos::allocate(100).error, 0);  // first fit: right behind the program
  EXPECT_EQ(dos::resize_program(1025), dos::error_insufficient_memory);
  EXPECT_EQ(dos::resize_program(1000), 0);
  EXPECT_EQ(dos::allocate(23).error, 0);  // the gap of 24 less its control block
  EXPECT_EQ(largest_free(), 35839 - 101);
}

TEST(Memory, SmallPoolsRefuse) {
  const struct {
    std::uint32_t bytes;
    std::uint16_t after_resize;
  } cases[] = {
      {100000, 6250 - 4096 - 1024 - 1},
      {(4096 + 1024 + 1) * 16, 0},
      {(4096 + 1024) * 16, 0},
      {1000, 0},  // less than DOS itself: the program has nothing, not even its 1,024
  };
  for (const auto& c : cases) {
    use_pool(c.bytes);
    dos::resize_program(1024);
    EXPECT_EQ(largest_free(), c.after_resize) << c.bytes;
    const auto refused = dos::allocate(2514);
    EXPECT_EQ(refused.block, nullptr);
    EXPECT_EQ(refused.largest, c.after_resize);
  }
  use_pool(1000);
  EXPECT_EQ(dos::resize_program(1024), dos::error_insufficient_memory);
  use_pool(655360);
}

#if defined(__SANITIZE_ADDRESS__)
#define ZUM_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUM_TEST_ASAN 1
#endif
#endif

TEST(Memory, RunningPastABlockIsCaughtWithTheSanitizers) {
#ifndef ZUM_TEST_ASAN
  GTEST_SKIP() << "a build without AddressSanitizer";
#else
  use_pool(655360);
  ASSERT_EQ(dos::resize_program(1024), 0);
  const auto block = dos::allocate(10);
  ASSERT_EQ(block.error, 0);
  volatile std::uint8_t* bytes = block.block;
  bytes[159] = 1;  // the last byte is the program's
  EXPECT_DEATH(bytes[160] = 1, "AddressSanitizer");
  EXPECT_DEATH(bytes[-1] = 1, "AddressSanitizer");
#endif
}

}  // namespace
