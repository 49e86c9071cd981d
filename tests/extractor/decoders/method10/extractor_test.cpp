// Method-10 members extracted by the built extractor from a self-extracting file.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "support/encoded_member.h"
#include "support/sfx_run.h"

namespace {

using namespace zum::testing;

std::string sample_text() {
  static const char* const words[] = {"member ", "header ", "the ", "of ", "expand ", "code ",
                                      "\r\n",    "table ",  "run ", "a ",  "byte ",   "room "};
  std::mt19937 rng(7);
  std::string s;
  while (s.size() < 150000) s += words[rng() % std::size(words)];
  s += std::string(3000, ' ') + std::string(40, '\x90');
  for (int i = 0; i < 20000; ++i) s += static_cast<char>(rng());
  return s;
}

TEST(Method10Extraction, GoodDamagedAndEmptyMembers) {
  const std::string text = sample_text();
  Member damaged = encoded_member(10, "DAMAGED.DOC", text);
  // The first code is the literal of the first letter, in bits 1 to 8; another letter there
  // keeps the length of everything expanded.
  ASSERT_EQ(damaged.data[0] >> 1, text[0] & 0x7F);
  damaged.data[0] ^= 0x02;

  ArchiveBuilder a;
  a.member(encoded_member(10, "TEXT.DOC", text))
      .member(damaged)
      .member(encoded_member(10, "EMPTY", ""));
  a.end_marker();

  TempDir work;
  TempDir dest;
  const RunResult r = run_program(make_sfx(a.bytes(), work.path()), dest.path(), {});
  EXPECT_EQ(r.out, expanded_ok("TEXT.DOC") + expanding("DAMAGED.DOC") + cells(10) + backs(10) +
                       "CRC mismatch, file damaged.\r\n" + expanded_ok("EMPTY"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(entry_names(dest.path()), "EMPTY TEXT.DOC");
  EXPECT_TRUE(read_file(dest / "TEXT.DOC") == text);
  EXPECT_EQ(read_file(dest / "EMPTY"), "");
}

}  // namespace
