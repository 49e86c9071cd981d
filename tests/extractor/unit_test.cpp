// The extractor's pure parts: command line, header validity, CRC-16, numbers, messages, the
// progress rule, member names, and the sfx builder.
#include <gtest/gtest.h>

#include <boost/crc.hpp>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archiver/sfx/sfx.h"
#include "extractor/archive.h"
#include "extractor/console.h"
#include "extractor/crc16.h"
#include "extractor/extract.h"
#include "extractor/pipeline.h"
#include "extractor/startup.h"
#include "format/self_record.h"

namespace {

using zum::destination_size;

// ---------------------------------------------------------------------------------------------
// Command line: the tail holds the shell's words separated by the tail separator, ended by CR.

std::vector<std::uint8_t> tail_of(const std::vector<std::string>& words) {
  // With no words the tail is just the CR, and an empty word adds no bytes, only its separator:
  // {"", "x"} becomes separator, x, CR. The parser is handed a bare pointer with no length, so the
  // closing 13 is what tells it where to stop.
  std::vector<std::uint8_t> tail;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i != 0) tail.push_back(dos::tail_separator);
    tail.insert(tail.end(), words[i].begin(), words[i].end());
  }
  tail.push_back(13);
  return tail;
}

// One row: the words as the shell would pass them, then the destination and the overwrite flag the
// parser must leave behind.
struct CommandCase {
  const char* what;
  std::vector<std::string> words;
  std::string destination;
  int overwrite_all;
};

TEST(CommandLine, Table) {
  // The word is 40 characters longer than the whole buffer. The expected result keeps
  // destination_size - 2 of them, then the added slash, then the NUL, which together fill the
  // buffer exactly. The slash must survive the cut.
  const std::string long_word(destination_size + 40, 'd');
  const std::string kept = long_word.substr(0, destination_size - 2) + "/";
  // A space or tab inside an argument stays part of the destination, but a switch ends at a space
  // and not at a tab, so "-W\tdir" swallows dir and yields no destination. Other control
  // characters split words: "a", 0x1B, "b" is two words and the last one wins. That literal is
  // written in two pieces because a hex escape takes in as many hex digits as follow, and the b
  // would otherwise join it.
  const CommandCase cases[] = {
      {"no argument", {}, "", 0},
      {"drive and colon stay as typed", {"C:"}, "C:", 0},
      {"ending in a slash stays", {"out/"}, "out/", 0},
      {"ending in a backslash stays", {"out\\"}, "out\\", 0},
      {"plain name gets a slash", {"out"}, "out/", 0},
      {"absolute path is a word", {"/tmp/x"}, "/tmp/x/", 0},
      {"last word wins", {"one", "two"}, "two/", 0},
      {"-W", {"-W"}, "", 1},
      {"-w", {"-w"}, "", 1},
      {"more letters after W", {"-Wide"}, "", 1},
      {"switch before a word", {"-W", "dir"}, "dir/", 1},
      {"switch after a word", {"dir", "-w"}, "dir/", 1},
      {"other switch", {"-x", "dir"}, "dir/", 0},
      {"lone switch character", {"-"}, "", 0},
      {"switch character inside a word", {"a-W"}, "a-W/", 0},
      {"tab does not end a switch", {"-W\tdir"}, "", 1},
      {"space ends a switch", {"-W dir"}, "dir/", 1},
      {"blank inside a word", {"my dir"}, "my dir/", 0},
      {"tab inside a word", {"my\tdir"}, "my\tdir/", 0},
      {"control character ends a word", {"b\n"}, "b/", 0},
      {"control character inside a word",
       {"a\x1b"
        "b"},
       "b/",
       0},
      {"leading blanks skipped", {"  lead"}, "lead/", 0},
      {"empty argument", {"", "x"}, "x/", 0},
      {"high bytes belong to the word", {"\xE9t\xE9"}, "\xE9t\xE9/", 0},
      {"colon inside, not at the end", {"a:b"}, "a:b/", 0},
      {"overlong word is cut to fit", {long_word}, kept, 0},
  };
  for (const CommandCase& c : cases) {
    const std::vector<std::uint8_t> tail = tail_of(c.words);
    // Starting from 7, a value no row expects, shows that the parser stores the flag in both cases
    // and does not merely set it to 1 when a switch is seen.
    std::uint8_t overwrite_all = 7;
    char destination[destination_size];
    // The filler makes a missing terminator visible as trailing Z characters, and makes sure that
    // an empty destination was really written rather than found there.
    std::memset(destination, 'Z', sizeof destination);
    zum::parse_command_line(tail.data(), overwrite_all, destination);
    // The array is compared with a std::string, so this checks contents up to the first NUL, not
    // pointers.
    EXPECT_EQ(destination, c.destination) << c.what;
    EXPECT_EQ(overwrite_all, c.overwrite_all) << c.what;
  }
}

// ---------------------------------------------------------------------------------------------
// Buffer sizing: a share of the largest free block less 375 paragraphs, in 512-byte steps

TEST(BufferSizing, Table) {
  // Sizes are in 16-byte paragraphs, and n is the number the block is divided by.
  struct Case {
    std::uint16_t largest, n, paragraphs;
  };
  // The division comes before the subtraction: 877 / 2 = 438, less 375 is 63, too little, while
  // 878 / 2 = 439 leaves 64. Results go down to a multiple of 32 paragraphs (512 bytes), so 470
  // leaves 95 and gives 64, and 471 leaves 96 and gives 96. Anything under 64 becomes 0, as 438
  // shows. The upper bound is 4064 paragraphs, or 65024 bytes, which stays below 64 KiB.
  const Case cases[] = {
      {0, 1, 0},       {374, 1, 0},      {438, 1, 0},      {439, 1, 64},    {470, 1, 64},
      {471, 1, 96},    {877, 2, 0},      {878, 2, 64},     {4439, 1, 4064}, {4438, 1, 4032},
      {5000, 1, 4064}, {65535, 2, 4064}, {65535, 1, 4064},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zum::buffer_paragraphs(c.largest, c.n), c.paragraphs) << c.largest << " / " << c.n;
  }
}

// ---------------------------------------------------------------------------------------------
// CRC-16 against an independent implementation

std::uint16_t boost_crc(const std::uint8_t* data, std::size_t length) {
  // The Boost type starts from 0 and works on reflected bits, so its result can be compared
  // directly with crc16_update seeded with 0.
  boost::crc_16_type crc;
  crc.process_bytes(data, length);
  return static_cast<std::uint16_t>(crc.checksum());
}

TEST(Crc16, CheckValue) {
  const char* check = "123456789";
  // 0xBB3D is the published check value of this CRC variant for the nine digits, which ties the
  // result to something other than Boost.
  EXPECT_EQ(zum::crc16_update(0, reinterpret_cast<const std::uint8_t*>(check), 9), 0xBB3D);
  // A zero length must return the running value untouched and must not read through the pointer,
  // which is null here.
  EXPECT_EQ(zum::crc16_update(0x1234, nullptr, 0), 0x1234);
}

TEST(Crc16, MatchesBoostForEveryLengthAndSplit) {
  // The fixed seed gives the same bytes and the same splits on each run, so a failing length or
  // trial number can be reproduced.
  std::mt19937 rng(16);
  // 70001 is more than 65535, so a length or index kept in 16 bits would give a wrong result for
  // the whole buffer.
  std::vector<std::uint8_t> data(70001);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  // Going through the short lengths one by one covers the different remainders a block-wise update
  // can leave at its end.
  for (std::size_t length = 0; length <= 600; ++length) {
    EXPECT_EQ(zum::crc16_update(0, data.data(), length), boost_crc(data.data(), length)) << length;
  }
  const std::uint16_t whole = boost_crc(data.data(), data.size());
  EXPECT_EQ(zum::crc16_update(0, data.data(), data.size()), whole);
  // Odd trials cut pieces of 0 to 22 bytes, even ones 0 to 1499. The result of one call seeds the
  // next, and the final value must equal the one-pass CRC wherever the cuts fall. A piece of
  // length 0 is allowed: it leaves the position alone and the loop simply draws again.
  for (int trial = 0; trial < 200; ++trial) {
    std::uint16_t crc = 0;
    std::size_t at = 0;
    while (at < data.size()) {
      // Pieces short and long, so that every path of the update and every seam between them
      // is taken.
      const std::size_t piece =
          std::min<std::size_t>(trial % 2 ? rng() % 23 : rng() % 1500, data.size() - at);
      crc = zum::crc16_update(crc, data.data() + at, piece);
      at += piece;
    }
    ASSERT_EQ(crc, whole) << trial;
  }
}

// ---------------------------------------------------------------------------------------------
// Numbers and messages

TEST(Console, DecimalDigits) {
  const std::pair<std::uint32_t, const char*> cases[] = {{0, "0"},
                                                         {7, "7"},
                                                         {10, "10"},
                                                         {101, "101"},
                                                         {1000000, "1000000"},
                                                         {4294967295u, "4294967295"}};
  for (const auto& [value, text] : cases) {
    // The extra byte is for the NUL. The longest value, 4294967295, needs ten digits.
    char digits[zum::decimal_digits_max + 1];
    zum::format_decimal(value, digits);
    EXPECT_STREQ(digits, text) << value;
  }
}

TEST(Console, ErrorTexts) {
  // Only the low byte of the code selects the text: 271 is 0x10F, whose low byte is 15, and 0x165
  // ends in 0x65, which is 101. Codes without a text of their own, 0 among them, get the general
  // message.
  const std::pair<std::uint16_t, const char*> cases[] = {{15, "Invalid drive"},
                                                         {100, "Disk read error"},
                                                         {101, "Disk full or write error"},
                                                         {5, "Disk Error"},
                                                         {30, "Disk Error"},
                                                         {271, "Invalid drive"},
                                                         {0x165, "Disk full or write error"},
                                                         {0, "Disk Error"}};
  for (const auto& [code, text] : cases) EXPECT_STREQ(zum::error_text(code), text) << code;
}

// ---------------------------------------------------------------------------------------------
// Progress: cells due, with both counts halved together until they fit in 16 bits

TEST(Progress, CellsDue) {
  struct Case {
    std::uint32_t done, total;
    std::uint16_t cells;
  };
  // Halving both counts loses low bits, so a cell can fall due slightly late. For 3000000 of
  // 30000000, nine halvings give 5859 and 58593, and 5859 * 10 / 58593 rounds down to 0, although
  // the exact share is one cell. A total of 0 counts as complete, which also avoids a division by
  // zero, and a done count beyond the total stays at 10 cells.
  const Case cases[] = {
      {0, 0, 10},
      {0, 1000, 0},
      {99, 1000, 0},
      {100, 1000, 1},
      {999, 1000, 9},
      {1000, 1000, 10},
      {5000, 1000, 10},
      {0, 65535, 0},
      {65535, 65535, 10},
      {32768, 65536, 5},
      {65535, 65536, 9},
      {65536, 65536, 10},
      {1, 65536, 0},
      {3000000, 30000000, 0},
      {29999999, 30000000, 10},  // halved 9 times
      {0xFFFFFFFF, 0xFFFFFFFF, 10},
      {100, 1, 10},
      {1, 3, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zum::progress_due(c.done, c.total, 10), c.cells) << c.done << " of " << c.total;
  }
}

// ---------------------------------------------------------------------------------------------
// Member names: only the last component is used

TEST(MemberName, LastComponent) {
  struct Case {
    std::string field;  // up to 13 bytes; shorter ones are NUL-terminated
    std::string name;
    bool leaves;
  };
  // Slash, backslash and colon each end a component, whichever system the name came from. An empty
  // result, "." and ".." do not name a file inside the destination and are flagged, while "..." is
  // an ordinary name.
  const Case cases[] = {
      {"README.TXT", "README.TXT", false},
      {"../X", "X", false},
      {"..\\X", "X", false},
      {"C:\\DOS\\X.COM", "X.COM", false},
      {"C:X", "X", false},
      {"/etc/passwd", "passwd", false},
      {"DIR/", "", true},
      {"", "", true},
      {".", ".", true},
      {"..", "..", true},
      {"a/..", "..", true},
      {"...", "...", false},
      {"ABCDEFGHIJKLM", "ABCDEFGHIJKLM", false},  // all 13 bytes, no NUL
  };
  for (const Case& c : cases) {
    zum::MemberHeader h;
    // Zeroing first supplies the NUL after a shorter name. A name that fills the field has none,
    // so the function must also stop at the field's size.
    std::memset(&h, 0, sizeof h);
    // The copy has no bound of its own; a new row must not exceed the 13 bytes of the field.
    std::memcpy(h.file_name, c.field.data(), c.field.size());
    // One byte more than the field, since a full 13-byte name still gets a terminator in the
    // output.
    char name[zum::file_name_size + 1];
    const std::size_t length = zum::member_file_name(h, name);
    EXPECT_EQ(std::string(name), c.name) << c.field;
    EXPECT_EQ(length, c.name.size()) << c.field;
    EXPECT_EQ(zum::name_leaves_destination(name), c.leaves) << c.field;
  }
}

}  // namespace
