// How names of the host are shown: UTF-8 as it is where the locale is UTF-8, every byte that is
// not a printable character of the locale's set as \xHH.
#include <gtest/gtest.h>

#include <string>

#include "archiver/names.h"

namespace zum::archive {
namespace {

TEST(ShownName, EscapesWhatIsNotAPrintableCharacterOfTheLocalesSet) {
  const struct {
    std::string name;
    std::string in_utf8;
    std::string in_ascii;
  } cases[] = {
      {"plain name.txt", "plain name.txt", "plain name.txt"},
      {"r\xC3\xA9sum\xC3\xA9", "r\xC3\xA9sum\xC3\xA9", "r\\xC3\\xA9sum\\xC3\\xA9"},
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80",
       "\\xE2\\x82\\xAC \\xF0\\x9F\\x98\\x80"},  // three and four bytes
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
       "\\xEF\\xBF\\xBF\\xF4\\x8F\\xBF\\xBF"},  // U+FFFF, U+10FFFF
      {"bad\xFF", "bad\\xFF", "bad\\xFF"},      // never a UTF-8 byte
      {"\xC3", "\\xC3", "\\xC3"},               // cut short at the end
      {"\xC3x", "\\xC3x", "\\xC3x"},            // cut short by a letter
      {"\xA9x", "\\xA9x", "\\xA9x"},            // a lone continuation
      {"\xC0\x80\xC1\xBF", "\\xC0\\x80\\xC1\\xBF", "\\xC0\\x80\\xC1\\xBF"},  // overlong
      {"\xE0\x9F\xBF", "\\xE0\\x9F\\xBF", "\\xE0\\x9F\\xBF"},  // overlong, three bytes
      {"\xF0\x8F\xBF\xBF", "\\xF0\\x8F\\xBF\\xBF", "\\xF0\\x8F\\xBF\\xBF"},  // overlong, four
      {"\xED\xA0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"},                // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", "\\xF4\\x90\\x80\\x80"},  // beyond U+10FFFF
      {"\xC2\x9B[2J", "\\xC2\\x9B[2J", "\\xC2\\x9B[2J"},                     // a C1 control (CSI)
      {"\xC2\xA0", "\xC2\xA0", "\\xC2\\xA0"},                                // the first after them
      {"tab\there\nnew\x7F\x1B[0m", "tab\\x09here\\x0Anew\\x7F\\x1B[0m",
       "tab\\x09here\\x0Anew\\x7F\\x1B[0m"},
      {std::string("nul\0end", 7), "nul\\x00end", "nul\\x00end"},
      {"back\\slash", "back\\x5Cslash", "back\\x5Cslash"},  // never taken for an escape
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shown_name(c.name, false));
    EXPECT_EQ(shown_name(c.name, true), c.in_utf8);
    EXPECT_EQ(shown_name(c.name, false), c.in_ascii);
  }
}

TEST(ShownName, WidthCountsCharacters) {
  EXPECT_EQ(shown_width(""), 0u);
  EXPECT_EQ(shown_width("R\xC3\xA9SUM\xC3\xA9.TXT"), 10u);
  EXPECT_EQ(shown_width("\xF0\x9F\x98\x80x"), 2u);
  EXPECT_EQ(shown_width("R\\xC3\\xA9"), 9u);
}

}  // namespace
}  // namespace zum::archive
