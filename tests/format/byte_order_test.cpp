/*
 * Ties the little-endian loads and stores to bytes written out by hand, and the method numbers to
 * fixed values. The loads are checked while compiling, so a wrong one stops the build before a
 * test can run. The stores run as tests on the same kind of rows, which the loads then read back.
 */
#include "format/byte_order.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "format/method.h"

namespace zum::format {
namespace {

constexpr std::array<std::uint8_t, 8> bytes{0x01, 0x82, 0x43, 0xF4, 0x05, 0x96, 0x27, 0xA8};

// Each width read from the same bytes: the first byte is the lowest.
static_assert(load_le16(bytes.data()) == 0x8201);
// Takes 01 82 43 and must leave out the F4 that follows, which would otherwise show as a fourth
// byte.
static_assert(load_le24(bytes.data()) == 0x438201);
static_assert(load_le32(bytes.data()) == 0xF4438201u);
static_assert(load_le64(bytes.data()) == 0xA8279605F4438201ull);

TEST(ByteOrder, StoresAreTheLoadsInverse) {
  struct Case {
    std::uint32_t value;
    std::array<std::uint8_t, 4> le;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0}},
      {0x000000FF, {0xFF, 0, 0, 0}},
      {0x0000FF00, {0, 0xFF, 0, 0}},
      {0x7FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
      {0x80000000, {0, 0, 0, 0x80}},
      {0x01CAFFFF, {0xFF, 0xFF, 0xCA, 0x01}},
      {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    // The 0xAA filling differs from the bytes expected in every row, so a byte the store skips
    // shows up.
    std::array<std::uint8_t, 4> out{0xAA, 0xAA, 0xAA, 0xAA};
    store_le32(out.data(), c.value);
    EXPECT_EQ(out, c.le) << std::hex << c.value;
    EXPECT_EQ(load_le32(c.le.data()), c.value);
    std::array<std::uint8_t, 3> two{0xAA, 0xAA, 0xAA};
    // The cast keeps the low half: 0x01CAFFFF is stored as FF FF, and the third byte stays 0xAA.
    store_le16(two.data(), static_cast<std::uint16_t>(c.value));
    EXPECT_EQ(two[0], c.le[0]);
    EXPECT_EQ(two[1], c.le[1]);
    EXPECT_EQ(two[2], 0xAA) << "a 16-bit store writes two bytes";
    EXPECT_EQ(load_le16(c.le.data()), static_cast<std::uint16_t>(c.value));
  }
}

TEST(Method, NumbersAreTheHeaderBytes) {
  struct Case {
    Method method;
    std::uint8_t byte;
  };
  const Case cases[] = {
      {Method::end, 0},        {Method::stored, 2}, {Method::run_length, 3},
      {Method::lzw_width, 8},  {Method::lzw, 9},    {Method::recycling_lzw, 10},
      {Method::tree_lz77, 11},
  };
  for (const Case& c : cases) EXPECT_EQ(number(c.method), c.byte);
  EXPECT_EQ(method_highest, number(Method::tree_lz77));
}

}  // namespace
}  // namespace zum::format
