/*
 * Finds out what the words of a command tail ask for and prints the answers. mode_from_words and
 * unknown_word walk the tail with the same two helpers, so they agree on which word is unknown.
 * The listing keeps its sums in one shared record: list_heading zeroes it, list_member adds to it
 * and list_totals prints it, so they must run in that order. Member lines and totals share their
 * column widths, which keeps them aligned.
 */
#include "extractor/words.h"

#include "extractor/archive.h"
#include "extractor/console.h"
#include "extractor/extract.h"
#include "extractor/pipeline.h"

namespace zum {

namespace {

// The walks over the tail are given no length, so this CR is what stops them; a tail without it
// would be read past its end.
constexpr std::uint8_t tail_end = 13;

// Whether the word that starts at p, up to the separator or the CR, is exactly text.
bool word_is(const std::uint8_t* p, const char* text) {
  for (; *text != '\0'; ++p, ++text) {
    // A tail that ends before text does fails here on its CR, so nothing behind the CR is read.
    if (*p != static_cast<std::uint8_t>(*text)) return false;
  }
  return *p == dos::tail_separator || *p == tail_end;
}

struct Totals {
  std::uint32_t members;
  std::uint32_t expanded;
  std::uint32_t packed;
};
Totals totals;

void write_spaces(std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) write_string(" ");
}

// value right-aligned in width columns.
void write_right(std::uint32_t value, std::uint16_t width) {
  char digits[decimal_digits_max + 1];
  format_decimal(value, digits);
  std::uint16_t length = 0;
  while (digits[length] != '\0') ++length;
  // A value wider than its column is written in full; without the test the difference would wrap
  // to a huge count.
  if (length < width) write_spaces(width - length);
  write_string(digits);
}

void write_two_digits(std::uint16_t value) {
  const char digits[3] = {static_cast<char>('0' + value / 10 % 10),
                          static_cast<char>('0' + value % 10), '\0'};
  write_string(digits);
}

// The DOS date and time words as 1994-03-12 14:02:06.
void write_stamp(std::uint16_t date, std::uint16_t time) {
  // For the date word 0x1C6C the shift gives 14, so the year is 1994; the fields below give month
  // 3 and day 12.
  write_decimal(1980u + (date >> 9));
  write_string("-");
  write_two_digits((date >> 5) & 0x0F);
  write_string("-");
  write_two_digits(date & 0x1F);
  write_string(" ");
  write_two_digits(time >> 11);
  write_string(":");
  write_two_digits((time >> 5) & 0x3F);
  write_string(":");
  write_two_digits(static_cast<std::uint16_t>((time & 0x1F) * 2));
}

constexpr std::uint16_t name_columns = file_name_size + 1;

}  // namespace

namespace {

RunMode mode_of_word(const std::uint8_t* word) {
  if (word_is(word, "--help") || word_is(word, "-h") || word_is(word, "-?")) return RunMode::help;
  if (word_is(word, "--list")) return RunMode::list;
  if (word_is(word, "--test")) return RunMode::test;
  // A bare -- and a longer word such as --lists both end here, while an unknown word with a single
  // dash counts as extract.
  if (word[0] == '-' && word[1] == '-') return RunMode::unknown_word;
  return RunMode::extract;
}

const std::uint8_t* next_word(const std::uint8_t* word) {
  while (*word != dos::tail_separator && *word != tail_end) ++word;
  return *word == tail_end ? nullptr : word + 1;
}

}  // namespace

RunMode mode_from_words(const std::uint8_t* tail) {
  RunMode mode = RunMode::extract;
  for (const std::uint8_t* word = tail; word != nullptr; word = next_word(word)) {
    const RunMode asked = mode_of_word(word);
    if (asked == RunMode::unknown_word) return asked;
    // The first known word stays, yet the walk goes on: --list --test gives list, but --list
    // --tset gives unknown_word.
    if (mode == RunMode::extract) mode = asked;
  }
  return mode;
}

bool unknown_word(const std::uint8_t* tail, char (&word)[64]) {
  for (const std::uint8_t* w = tail; w != nullptr; w = next_word(w)) {
    if (mode_of_word(w) != RunMode::unknown_word) continue;
    std::size_t n = 0;
    for (; w[n] != dos::tail_separator && w[n] != tail_end && n < sizeof word - 1; ++n)
      word[n] = static_cast<char>(w[n]);
    word[n] = '\0';
    return true;
  }
  return false;
}

void show_usage(const char* own_path) {
  const char* name = own_path;
  for (const char* p = own_path; *p != '\0'; ++p) {
    // name moves past each separator or colon, so C:\BIN\A.EXE ends as A.EXE; a path with none is
    // shown whole.
    if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
  }
  write_string("Usage: ");
  write_name(name);
  write_line(" [-W] [FOLDER]");
  write_string("       ");
  write_name(name);
  write_line(" --list | --test | --help | -h");
  write_line("Expands the files of this self-extracting archive into FOLDER (by default the");
  write_line("current folder); a file that exists is replaced only when you answer Y.");
  write_line("  -W      replace files that exist without asking");
  write_line("  --list  show the files with their sizes, dates, methods and comments");
  write_line("  --test  expand every file in memory and check its CRC; nothing is written");
  write_line("  --help  show this text");
  write_line("Exit status: 0 everything was done; 1 a file was damaged or not extracted (but");
  write_line("for your N), the archive is damaged or cut short, or the output was lost;");
  write_line("2 wrong usage or not enough memory; 7 a disk error.");
}

void list_heading() {
  totals = {0, 0, 0};
  write_line("Name              Packed    Expanded  Method  Date       Time");
  write_line("------------- ----------  ----------  ------  ---------- --------");
}

// Reads archive_state.current_header, which must already hold the header of the member to be
// listed.
void list_member() {
  const MemberHeader& header = archive_state.current_header;
  const std::uint16_t length = write_member_name(header);
  write_spaces(name_columns - length);
  write_right(compressed_size(header), 10);
  write_right(expanded_size(header), 12);
  write_right(header.method, 8);
  write_string("  ");
  write_stamp(header_date(header), header_time(header));
  write_line("");
  ++totals.members;
  totals.expanded += expanded_size(header);
  totals.packed += compressed_size(header);
}

void list_totals() {
  write_line("------------- ----------  ----------");
  write_decimal(totals.members);
  write_string(totals.members == 1 ? " member" : " members");
  char digits[decimal_digits_max + 1];
  format_decimal(totals.members, digits);
  // 7 and 8 are the lengths of the two endings, space included. With 12 members used becomes 10,
  // and 4 spaces fill the 14 name columns; a longer count still gets one space.
  std::uint16_t used = totals.members == 1 ? 7 : 8;
  for (const char* d = digits; *d != '\0'; ++d) ++used;
  write_spaces(used < name_columns ? name_columns - used : 1);
  write_right(totals.packed, 10);
  write_right(totals.expanded, 12);
  write_line("");
}

void test_member() {
  if (!member_method_supported()) return;
  expand_member();
}

}  // namespace zum
