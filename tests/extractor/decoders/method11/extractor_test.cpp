// Method-11 members extracted by the built extractor from a self-extracting file.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "support/encoded_member.h"
#include "support/sfx_run.h"

namespace {

using namespace zum::testing;

// Text that begins with blanks (a first match reaches into the window of spaces), then long runs
// and bytes of every value: several input blocks, every distance range, long matches.
std::string sample_text() {
  static const char* const words[] = {"member ", "header ", "the ", "of ", "window ", "tree ",
                                      "\r\n",    "match ",  "run ", "a ",  "byte ",   "room "};
  std::mt19937 rng(11);
  std::string s(12, ' ');
  while (s.size() < 150000) s += words[rng() % std::size(words)];
  s += std::string(3000, ' ') + std::string(700, '\x00');
  for (int i = 0; i < 20000; ++i) s += static_cast<char>(rng());
  return s;
}

TEST(Method11Extraction, GoodDamagedShortAndEmptyMembers) {
  const std::string text = sample_text();
  // A width of 17 has no meaning: the decoder ends the member before any output.
  Member damaged = encoded_member(11, "DAMAGED.DOC", text);
  damaged.data[2] = 17;
  // Only the entry count inside the member: its data ends inside the header.
  Member short_member = encoded_member(11, "SHORT.DOC", text);
  short_member.data.resize(2);

  ArchiveBuilder a;
  a.member(encoded_member(11, "TEXT.DOC", text))
      .member(damaged)
      .member(short_member)
      .member(encoded_member(11, "EMPTY", ""));
  a.end_marker();

  TempDir work;
  TempDir dest;
  const RunResult r = run_program(make_sfx(a.bytes(), work.path()), dest.path(), {});
  EXPECT_EQ(r.out, expanded_ok("TEXT.DOC") + expanding("DAMAGED.DOC") +
                       "CRC mismatch, file damaged.\r\n" + expanding("SHORT.DOC") +
                       "CRC mismatch, file damaged.\r\n" + expanded_ok("EMPTY"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(entry_names(dest.path()), "EMPTY TEXT.DOC");
  EXPECT_TRUE(read_file(dest / "TEXT.DOC") == text);
  EXPECT_EQ(read_file(dest / "EMPTY"), "");
}

}  // namespace
