// The member header's layout and validity rule, the reset values of a header cut short, and the
// resynchronisation rule over a window of the file.
#include "format/header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "header_cases.h"

namespace zum::format {
namespace {

// The sizes go in through store_le32, so the bytes are the same whatever the byte order of the
// host.
MemberHeader header(std::uint8_t marker, std::uint8_t method, std::uint32_t compressed,
                    std::uint32_t expanded) {
  MemberHeader h;
  std::memset(&h, 0xEE, sizeof h);  // name, date, time and CRC are never looked at
  h.marker = marker;
  h.method = method;
  store_le32(h.compressed_size, compressed);
  store_le32(h.expanded_size, expanded);
  return h;
}

TEST(HeaderValidity, Table) {
  for (const testing::HeaderCase& c : testing::header_cases) {
    EXPECT_EQ(header_is_valid(header(c.marker, c.method, c.compressed, c.expanded)), c.valid)
        << c.what;
  }
}

// A header cut short anywhere fails, except an end marker, which needs its two bytes.
TEST(HeaderValidity, CutShortKeepsTheResetValues) {
  // Both sizes are zero, so with 28 of the 29 bytes present all that arrived would pass, and the
  // header can fail only through the reset value in the missing byte.
  std::vector<std::uint8_t> full(member_header_size);
  const MemberHeader whole = header(0x1A, 2, 0, 0);
  std::memcpy(full.data(), &whole, sizeof whole);
  for (std::size_t n = 0; n <= member_header_size; ++n) {
    MemberHeader h;
    header_from(h, full.data(), n);
    EXPECT_EQ(header_is_valid(h), n == member_header_size) << n << " bytes";
  }
  // With both bytes present the sizes still hold their reset values; the header passes because
  // method 0 is accepted without looking at them. With one byte, the reset method must fail.
  const std::uint8_t end[] = {0x1A, 0x00};
  for (std::size_t n = 0; n <= 2; ++n) {
    MemberHeader h;
    header_from(h, end, n);
    EXPECT_EQ(header_is_valid(h), n == 2) << n << " bytes of an end marker";
  }
}

// Copies the bytes, so the result outlives a temporary header passed in.
std::vector<std::uint8_t> bytes_of(const MemberHeader& h) {
  const std::uint8_t* p = header_bytes(h);
  return {p, p + member_header_size};
}

std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Each window is scanned once from the given start. A found step gives the header's position, none
// gives the window's size, and need_more gives the marker that could not be judged yet.
TEST(Resync, HeaderScan) {
  const auto good = bytes_of(header(0x1A, 2, 5, 5));
  // A 0x1A whose 28 bytes fail, with a valid header starting inside them.
  auto bad_marker = bytes_of(header(0x1A, 2, 0x80000000, 0));
  struct Case {
    const char* what;
    std::vector<std::uint8_t> window;
    std::size_t from;
    // True when the window reaches the end of the file. It decides whether a header cut short is
    // given up or waits for more bytes.
    bool ended;
    ScanStep step;
    std::size_t at;
    std::size_t last_marker;
  };
  // After a failing marker the scan must go on at the next byte, not behind the whole failed
  // header: the good one at 5 lies inside those bytes. In the row with two headers, starting at 1
  // passes over the first, and the second begins at 29.
  const Case cases[] = {
      {"nothing", {1, 2, 3}, 0, true, ScanStep::none, 3, no_marker},
      {"a header after three bytes", cat({{1, 2, 3}, good}), 0, true, ScanStep::found, 3, 3},
      {"from skips an earlier one", cat({good, good}), 1, true, ScanStep::found, 29, 29},
      {"a marker with a high method is passed over", cat({{0x1A, 12}, good}), 0, true,
       ScanStep::found, 2, 2},
      {"a failing marker, a header inside its 28 bytes",
       cat({{bad_marker.begin(), bad_marker.begin() + 5}, good}), 0, true, ScanStep::found, 5, 5},
      {"a header cut short at the end of the file",
       {9, 0x1A, 2, 0, 0},
       0,
       true,
       ScanStep::none,
       5,
       1},
      {"the same, the file going on", {9, 0x1A, 2, 0, 0}, 0, false, ScanStep::need_more, 1, 1},
      {"an end marker at the end of the file", {9, 9, 0x1A, 0}, 0, true, ScanStep::found, 2, 2},
      {"a lone marker byte at the end of the file", {9, 0x1A}, 0, true, ScanStep::none, 2, 1},
  };
  for (const Case& c : cases) {
    const ScanResult r = scan_for_header(c.window.data(), c.window.size(), c.from, c.ended);
    EXPECT_EQ(r.step, c.step) << c.what;
    EXPECT_EQ(r.at, c.at) << c.what;
    EXPECT_EQ(r.last_marker, c.last_marker) << c.what;
  }
}

// A record's head starts with 0xFE and takes 8 bytes, whose values are not checked. In the third
// row only 7 bytes are left from position 1, so nothing is found; last_marker stays 1 although
// another 0xFE stands at 7, since a later head would have even less room.
TEST(Resync, RecordScan) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> window;
    bool ended;
    ScanStep step;
    std::size_t at;
    std::size_t last_marker;
  };
  const Case cases[] = {
      {"nothing", {1, 2, 3}, true, ScanStep::none, 3, no_marker},
      {"a head, whatever it holds", {1, 0xFE, 0xEE, 0, 0, 0, 0, 0, 0}, true, ScanStep::found, 1, 1},
      {"too few bytes for a head: the trailer ends",
       {1, 0xFE, 0, 0, 0, 0, 0, 0xFE},
       true,
       ScanStep::none,
       8,
       1},
      {"the same, the file going on", {1, 0xFE, 0, 0}, false, ScanStep::need_more, 1, 1},
  };
  for (const Case& c : cases) {
    const ScanResult r = scan_for_record(c.window.data(), c.window.size(), 0, c.ended);
    EXPECT_EQ(r.step, c.step) << c.what;
    EXPECT_EQ(r.at, c.at) << c.what;
    EXPECT_EQ(r.last_marker, c.last_marker) << c.what;
  }
}

}  // namespace
}  // namespace zum::format
