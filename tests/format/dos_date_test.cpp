// DOS date and time words: the fields both ways, and the one clamp.
#include "format/dos_date.h"

#include <gtest/gtest.h>

namespace zum::format {
namespace {

// The date word is (year - 1980) << 9 | month << 5 | day, the time word hour << 11 | minute << 5 |
// second / 2. For 1991-02-01 that is 0x1600 | 0x40 | 1 = 0x1641.
TEST(DosDate, EncodeClampsToWhatTheWordsCarry) {
  struct Case {
    const char* what;
    int year, month, day, hour, minute, second;
    std::uint16_t date, time;
    // Set only for a year outside 1980 to 2107. Halving the seconds does not count, nor does
    // taking second 60 as 59, which gives 29 in the word.
    bool clamped;
  };
  const Case cases[] = {
      {"the delivered members' date", 1991, 2, 1, 0, 0, 0, 0x1641, 0x0000, false},
      {"the first moment", 1980, 1, 1, 0, 0, 0, 0x0021, 0x0000, false},
      {"odd seconds round down", 2024, 3, 9, 17, 45, 59, (44 << 9) | (3 << 5) | 9,
       (17 << 11) | (45 << 5) | 29, false},
      {"a leap second is 59", 2016, 12, 31, 23, 59, 60, (36 << 9) | (12 << 5) | 31,
       (23 << 11) | (59 << 5) | 29, false},
      {"the last moment", 2107, 12, 31, 23, 59, 58, 0xFF9F, 0xBF7D, false},
      {"the last second", 2107, 12, 31, 23, 59, 59, 0xFF9F, 0xBF7D, false},
      {"before 1980", 1979, 12, 31, 23, 59, 59, 0x0021, 0x0000, true},
      {"long before 1980", 1900, 6, 15, 12, 0, 0, 0x0021, 0x0000, true},
      {"after 2107", 2108, 1, 1, 0, 0, 0, 0xFF9F, 0xBF7D, true},
      // Not the same day of 2107: the clamp takes the last moment, not the last year.
      {"mid 2108", 2108, 6, 15, 12, 30, 0, 0xFF9F, 0xBF7D, true},
  };
  for (const Case& c : cases) {
    const DosWords w = encode_dos_words(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(w.date, c.date) << c.what;
    EXPECT_EQ(w.time, c.time) << c.what;
    EXPECT_EQ(w.clamped, c.clamped) << c.what;
  }
}

// Decoding checks no range, so a caller may get month 0 or hour 31. Time 0xFFFF has all bits set:
// hour 31, minute 63 and 31 two-second steps, thus second 62. Date 0 gives 1980 with month and day
// 0.
TEST(DosDate, DecodeGivesTheFieldsAsTheyStand) {
  struct Case {
    std::uint16_t date, time;
    DosStamp stamp;
  };
  const Case cases[] = {
      {0x1641, 0x0000, {1991, 2, 1, 0, 0, 0}},
      {0xFF9F, 0xBF7D, {2107, 12, 31, 23, 59, 58}},
      {0x0000, 0xFFFF, {1980, 0, 0, 31, 63, 62}},  // out of range, shown as stored
  };
  for (const Case& c : cases) {
    const DosStamp s = decode_dos_words(c.date, c.time);
    EXPECT_EQ(s.year, c.stamp.year);
    EXPECT_EQ(s.month, c.stamp.month);
    EXPECT_EQ(s.day, c.stamp.day);
    EXPECT_EQ(s.hour, c.stamp.hour);
    EXPECT_EQ(s.minute, c.stamp.minute);
    EXPECT_EQ(s.second, c.stamp.second);
  }
}

}  // namespace
}  // namespace zum::format
