// Members of methods 3, 8 and 9 extracted by the built extractor from a self-extracting file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "archiver/encoders/encoders.h"
#include "support/sfx_run.h"

namespace {

using namespace zum::testing;

// Builds at least 200,000 bytes of words mixed with dash runs of 0 to 599, so some runs exceed
// what one count byte (at most 255) can hold. The "\x90" word puts the run-length escape byte
// itself in the data. The fixed seed and plain remainders give the same text on each run.
std::string sample_text() {
  static const char* const words[] = {"chunk ", "code ", "width ", "\r\n", "the ", "\x90", "run "};
  std::mt19937 rng(11);
  std::string s;
  while (s.size() < 200000) {
    s += words[rng() % std::size(words)];
    if (rng() % 40 == 0) s += std::string(rng() % 600, '-');
  }
  return s;
}

// Pairs packed data with the content it stands for; nothing checks that they agree, which lets the
// test below pass altered data.
Member packed(std::uint8_t method, const std::string& name, const std::string& content,
              const Bytes& data) {
  Member m;
  m.method = method;
  m.name = name;
  m.data = data;
  m.expanded = bytes_of(content);
  return m;
}

// compress -b13 of a file, without its 3-byte header.
Bytes compress13(const TempDir& dir, const std::string& content) {
  write_file(dir / "plain", content);
  const std::string cmd = "compress -c -b13 '" + (dir / "plain") + "'";
  FILE* pipe = popen(cmd.c_str(), "r");
  Bytes z;
  if (pipe == nullptr) return z;
  // c is an int so that a 0xFF byte stays distinct from EOF.
  for (int c; (c = std::fgetc(pipe)) != EOF;) z.push_back(static_cast<std::uint8_t>(c));
  pclose(pipe);
  // Output too short to hold the header yields an empty member, which then fails the comparison
  // with the text.
  return z.size() < 3 ? Bytes{} : Bytes(z.begin() + 3, z.end());
}

TEST(LzwExtraction, RunLengthAndLzwMembers) {
  const std::string text = sample_text();
  const Bytes expanded = bytes_of(text);
  TempDir work;

  // The codes are made for width 12; only the leading width byte is then changed to 14.
  Bytes width14 = zum::encoders::encode_method8(expanded, 12);
  width14[0] = 14;
  Member damaged = packed(9, "DAMAGED.9", text, zum::encoders::encode_method9(expanded));
  // A flipped bit in the middle makes a code that ends the data early: nine cells, then the CRC.
  damaged.data[damaged.data.size() / 2] ^= 0x10;

  ArchiveBuilder a;
  a.member(packed(3, "TEXT.3", text, zum::encoders::encode_method3(expanded)))
      .member(packed(8, "TEXT.8", text, zum::encoders::encode_method8(expanded, 12)))
      .member(packed(9, "TEXT.9", text, zum::encoders::encode_method9(expanded)))
      .member(packed(9, "COMPRESS.9", text, compress13(work, text)))
      .member(packed(8, "WIDE.8", text, width14))
      .member(damaged)
      .member(packed(9, "EMPTY.9", "", {}))
      .end_marker();

  // Kept apart from work, which holds the plain file, so the listing below shows only extracted
  // members.
  TempDir dest;
  const RunResult r = run_program(make_sfx(a.bytes(), work.path()), dest.path(), {});
  EXPECT_EQ(r.out, expanded_ok("TEXT.3") + expanded_ok("TEXT.8") + expanded_ok("TEXT.9") +
                       expanded_ok("COMPRESS.9") + expanding("WIDE.8") +
                       "Packed with too many bits (14)\r\n" + expanding("DAMAGED.9") + cells(9) +
                       backs(9) + "CRC mismatch, file damaged.\r\n" + expanded_ok("EMPTY.9"));
  EXPECT_EQ(r.exit_code, 1);
  // WIDE.8 and DAMAGED.9 leave no file behind, yet the members after them are still extracted.
  EXPECT_EQ(entry_names(dest.path()), "COMPRESS.9 EMPTY.9 TEXT.3 TEXT.8 TEXT.9");
  for (const char* name : {"TEXT.3", "TEXT.8", "TEXT.9", "COMPRESS.9"}) {
    EXPECT_TRUE(read_file(dest / name) == text) << name;
  }
  EXPECT_EQ(read_file(dest / "EMPTY.9"), "");
}

}  // namespace
