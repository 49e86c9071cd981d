// The DOS date and time words a member header carries:
//   date: bits 15-9 year - 1980, 8-5 month 1-12, 4-0 day 1-31
//   time: bits 15-11 hours 0-23, 10-5 minutes 0-59, 4-0 seconds / 2, 0-29
// One clamp for every writer of the words: a moment before 1980 becomes 1980-01-01 00:00:00, one
// after the last the words carry becomes 2107-12-31 23:59:58, and a leap second 59.
#pragma once

#include <cstdint>

namespace zum::format {

// A moment field by field, as a calendar shows it (month and day from 1).
struct DosStamp {
  unsigned year, month, day, hour, minute, second;
};

struct DosWords {
  std::uint16_t date;
  std::uint16_t time;
  bool clamped;  // the moment lay outside what the words carry
};

inline constexpr unsigned dos_first_year = 1980;
inline constexpr unsigned dos_last_year = 1980 + 127;             // 2107
inline constexpr DosWords dos_first_words{0x0021, 0x0000, true};  // 1980-01-01 00:00:00
inline constexpr DosWords dos_last_words{0xFF9F, 0xBF7D, true};   // 2107-12-31 23:59:58

// The fields of the words as they stand, unchecked: stored words show as they are.
inline constexpr DosStamp decode_dos_words(std::uint16_t date, std::uint16_t time) {
  return {dos_first_year + (date >> 9),      (date >> 5) & 0x0Fu, date & 0x1Fu,
          static_cast<unsigned>(time >> 11), (time >> 5) & 0x3Fu, (time & 0x1Fu) * 2};
}

// The words of a moment given in a calendar's fields (year in full, month 1-12, day 1-31, hours
// 0-23, minutes 0-59, seconds 0-60), clamped as above.
inline constexpr DosWords encode_dos_words(int year, int month, int day, int hour, int minute,
                                           int second) {
  if (year < static_cast<int>(dos_first_year)) return dos_first_words;
  if (year > static_cast<int>(dos_last_year)) return dos_last_words;
  if (second > 59) second = 59;
  const auto date = static_cast<std::uint16_t>(((year - static_cast<int>(dos_first_year)) << 9) |
                                               (month << 5) | day);
  const auto time = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  return {date, time, false};
}

}  // namespace zum::format
