// Member names, the header layout and the trailer bytes the writer lays out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archiver/format.h"
#include "archiver/names.h"
#include "archiver/writer.h"
#include "format/header_cases.h"

namespace zum::archive {
namespace {

TEST(MemberNames, BaseNameUpperCasedAndChecked) {
  struct Case {
    const char* path;
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"readme.txt", "README.TXT", true},
      {"dir/sub/Pic01.gif", "PIC01.GIF", true},
      {"ABCDEFGH.XYZ", "ABCDEFGH.XYZ", true},
      {"NOEXT", "NOEXT", true},
      {"a_b-c~1.$$$", "A_B-C~1.$$$", true},
      {"dir/", "DIR", true},
      {"abcdefghi.txt", "ABCDEFGHI.TXT", false},  // 9 before the dot
      {"file.text", "FILE.TEXT", false},          // 4 after the dot
      {"a.b.c", "A.B.C", false},
      {".profile", ".PROFILE", false},
      {"trail.", "TRAIL.", false},
      {"with space.txt", "WITH SPACE.TXT", false},
      {"plus+.txt", "PLUS+.TXT", false},
      {"caf\xc3\xa9.txt", "CAF\xc3\xa9.TXT", false},
      {".", ".", false},
      {"..", "..", false},
  };
  for (const Case& c : cases) {
    // The name comes back even for a refused path, so a non-empty error is the only sign of
    // refusal. A trailing slash is dropped before the last component is taken ("dir/" gives DIR),
    // while output_name refuses "DIR/". Upper-casing touches ASCII letters only: the two bytes
    // after "caf" stay as they are.
    NameCheck check = member_name_for(c.path);
    EXPECT_EQ(check.name, c.name) << c.path;
    EXPECT_EQ(check.error.empty(), c.valid) << c.path << ": " << check.error;
  }
  EXPECT_EQ(member_name_for("plus+.txt").error, "the character '+' is not allowed in a DOS name");
}

TEST(MemberNames, OutputNameIsTheLastComponent) {
  struct Case {
    const char* stored;
    const char* output;  // "" when refused
  };
  // A slash, a backslash and a colon each end a component, whatever the host, so "C:X" and "..\\X"
  // both come down to X. The checks then look at what is left: nothing, a dot name or a control
  // byte is refused.
  const Case cases[] = {
      {"FILE.TXT", "FILE.TXT"},
      {"../X", "X"},
      {"/X", "X"},
      {"..\\X", "X"},
      {"C:\\X", "X"},
      {"C:X", "X"},
      {"A/B\\C", "C"},
      {"", ""},
      {".", ""},
      {"..", ""},
      {"DIR/", ""},
      {"X/..", ""},
      {"A\x1B[2J", ""},
      {"TAB\tX", ""},
      {"DEL\x7F", ""},
      {"\x1B/X", "X"},  // the control byte is in a component that is not used
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(output_name(c.stored, error), c.output) << c.stored;
    // An empty expected output stands for a refusal, and then the error must be set; with a usable
    // name it must stay empty.
    EXPECT_EQ(error.empty(), *c.output != '\0') << c.stored;
  }
}

TEST(Header, LayoutAndValidity) {
  MemberHeader h;
  h.method = 11;
  set_name(h, "A.TXT");
  // The bytes of each number differ, so a swapped byte order would show: 0x01020304 must be stored
  // as 04 03 02 01. The name takes 13 bytes, here five letters and eight zeros, and the date goes
  // before the time, for 29 bytes in all.
  h.compressed_size = 0x01020304;
  h.date = 0x1641;
  h.time = 0xBF7D;
  h.crc = 0xBB3D;
  h.expanded_size = 0x01CAFFFF;
  const std::vector<std::uint8_t> expected = {
      0x1A, 11,   'A',  '.',  'T',  'X',  'T',  0,    0,    0,    0,    0,    0,    0,   0,
      0x04, 0x03, 0x02, 0x01, 0x41, 0x16, 0x7D, 0xBF, 0x3D, 0xBB, 0xFF, 0xFF, 0xCA, 0x01};
  auto bytes = encode_header(h);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);
  MemberHeader back = decode_header(bytes);
  EXPECT_EQ(back.name(), "A.TXT");
  EXPECT_EQ(back.expanded_size, 0x01CAFFFFu);
  EXPECT_TRUE(header_is_valid(back));

  // The decoded header follows the format's rule, case for case.
  for (const format::testing::HeaderCase& c : format::testing::header_cases) {
    // Only these four fields vary; name, date, time and CRC keep their defaults, so the verdict
    // has to come from the marker, the method and the two sizes.
    MemberHeader t;
    t.marker = c.marker;
    t.method = c.method;
    t.compressed_size = c.compressed;
    t.expanded_size = c.expanded;
    EXPECT_EQ(header_is_valid(t), c.valid) << c.what;
  }
}

TEST(DosWords, LocalTimeBothWays) {
  // 2024-03-09 17:45:58 local, whatever the zone.
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so 124 and 2 mean March 2024.
  tm.tm_year = 124;
  tm.tm_mon = 2;
  tm.tm_mday = 9;
  tm.tm_hour = 17;
  tm.tm_min = 45;
  tm.tm_sec = 58;
  // With -1, mktime works out itself whether summer time is in force; a fixed 0 could move the
  // hour in zones that have it in March.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  DosWords w = dos_words_from_time(t);
  EXPECT_EQ(w.date, (44 << 9) | (3 << 5) | 9);
  // Seconds are stored halved, 58 as 29. An odd second could not survive the way back, so the
  // equality below needs an even one.
  EXPECT_EQ(w.time, (17 << 11) | (45 << 5) | 29);
  EXPECT_EQ(time_from_dos_words(w.date, w.time), t);
  // 0x1641 is 11 * 512 + 2 * 32 + 1: year 1980 + 11, month 2, day 1.
  DosStamp s = decode_stamp(0x1641, 0);
  EXPECT_EQ(s.year, 1991u);
  EXPECT_EQ(s.month, 2u);
  EXPECT_EQ(s.day, 1u);
}

TEST(Trailer, CommentsAndDirectoryRecordsInOrder) {
  std::vector<MemberInput> members = {{"A", {'x'}, 0x1641, 0}, {"B", {}, 0x1641, 0}};
  TrailerInput trailer;
  // The lone line feed becomes CR LF, so three bytes in give the four expected below; the CR LF of
  // member 2's comment is not doubled.
  trailer.archive_comment = comment_text(std::vector<std::uint8_t>{'h', 'i', '\n'});
  trailer.member_comments[2] = comment_text(std::vector<std::uint8_t>{'o', 'k', '\r', '\n'});
  // Member numbers start at 1. This entry is set after that of member 2 but must be written before
  // it, and an empty comment still gets a record, with length 0.
  trailer.member_comments[1] = {};
  trailer.directory_records = true;
  Bytes archive = build_archive(members, MethodChoice{}, trailer);
  // Member A: stored "x", whose CRC-16 is 0x2200.
  const std::vector<std::uint8_t> expected =
      {
          0x1A, 2,    'A',  0,    0,    0, 0, 0,    0,    0,    0,    0,    0,    0,   0,    1,
          0,    0,    0,    0x41, 0x16, 0, 0, 0x00, 0x22, 1,    0,    0,    0,    'x', 0x1A, 2,
          'B',  0,    0,    0,    0,    0, 0, 0,    0,    0,    0,    0,    0,    0,   0,    0,
          0,    0x41, 0x16, 0,    0,    0, 0, 0,    0,    0,    0,    0x1A, 0x00,  // end marker
          0xFE, 1,    0,    0,    4,    0, 0, 0,    'h',  'i',  '\r', '\n',  // archive comment
          0xFE, 1,    1,    0,    0,    0, 0, 0,                             // member 1, empty
          0xFE, 1,    2,    0,    4,    0, 0, 0,    'o',  'k',  '\r', '\n',  // member 2
          0xFE, 2,    1,    0,    1,    0, 0, 0,    0x5C, 0xFE, 2,    2,    0,    1,   0,    0,
          0,    0x5C,   // directory records
          0xFE, 0x00};  // end record
  EXPECT_EQ(archive, expected);
}

TEST(Trailer, MinimalArchive) {
  // With no members, comments or directory records, the end marker and the end record remain, two
  // bytes each.
  EXPECT_EQ(build_archive({}, MethodChoice{}, {}), (Bytes{0x1A, 0x00, 0xFE, 0x00}));
}

}  // namespace
}  // namespace zum::archive
