// The words a self-extracting file answers on this host: --help, --list and --test, each a whole
// argument. Every other word keeps its meaning, so near misses extract as before.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/sfx_run.h"

namespace {

using namespace zum::testing;

const std::string usage =
    "Usage: test-sfx [-W] [FOLDER]\r\n"
    "       test-sfx --list | --test | --help\r\n"
    "Expands the files of this self-extracting archive into FOLDER (by default the\r\n"
    "current folder); a file that exists is replaced only when you answer Y.\r\n"
    "  -W      replace files that exist without asking\r\n"
    "  --list  show the files with their sizes, dates, methods and comments\r\n"
    "  --test  expand every file in memory and check its CRC; nothing is written\r\n"
    "  --help  show this text\r\n"
    "Exit status: 0 all went well, 1 a file is damaged, 2 not enough memory,\r\n"
    "7 a disk error.\r\n";

// Members: a stored one with a comment, a damaged one, one of an unknown method.
ArchiveBuilder sample_archive() {
  Member a = stored("A.TXT", "alpha");
  a.date = 0x1C6C;  // 1994-03-12
  a.time = 0x7043;  // 14:02:06
  Member bad = stored("BAD.DAT", "damaged bytes");
  bad.crc = static_cast<std::uint16_t>(reference_crc(bad.data) ^ 0x8000);
  Member odd = stored("ODD.BIN", "??");
  odd.method = 4;
  odd.expanded_size = 1234567;
  ArchiveBuilder builder;
  builder.member(a).member(bad).member(odd).end_marker();
  builder.comment(0, "Archive note").comment(2, "of the second").end_record();
  return builder;
}

const std::string listing =
    "Archive note\r\n"
    "Name            Expanded      Packed  Method  Date       Time\r\n"
    "------------- ----------  ----------  ------  ---------- --------\r\n"
    "A.TXT                  5           5       2  1994-03-12 14:02:06\r\n"
    "of the second\r\n"
    "BAD.DAT               13          13       2  1991-02-01 00:00:00\r\n"
    "ODD.BIN          1234567           2       4  1991-02-01 00:00:00\r\n"
    "------------- ----------  ----------\r\n"
    "3 members        1234585          20\r\n";

std::string testing(const std::string& name) {
  return "Testing " + name + " " + std::string(10, '\xB0') + backs(10) + cells(10) + backs(10);
}

const std::string tested = "Archive note\r\n" + testing("A.TXT") + "Tested OK.\r\n" +
                           "of the second\r\n" + testing("BAD.DAT") +
                           "CRC mismatch, file damaged.\r\n" +
                           "compression type 4 not supported.\r\n";

const std::string extracted = "Archive note\r\n" + expanded_ok("A.TXT") + "of the second\r\n" +
                              expanding("BAD.DAT") + cells(10) + backs(10) +
                              "CRC mismatch, file damaged.\r\n" +
                              "compression type 4 not supported.\r\n";

struct WordCase {
  std::vector<std::string> args;
  std::string out;
  int exit_code;
  std::string files;  // what the current folder holds afterwards (it starts with KEEP)
};

TEST(Words, EachWordAndItsNearMisses) {
  const WordCase cases[] = {
      {{"--help"}, usage, 0, "KEEP"},
      {{"--list"}, listing, 0, "KEEP"},
      {{"--test"}, tested, 1, "KEEP"},
      // The first of the words decides; the others, a destination and -W change nothing.
      {{"-W", "--list", "--help"}, listing, 0, "KEEP"},
      {{"out", "--test", "-W"}, tested, 1, "KEEP"},
      {{"--help", "--test"}, usage, 0, "KEEP"},
      // Not one of the words: a switch without effect, so the members are extracted.
      {{"--hel"}, extracted, 1, "A.TXT KEEP"},
      {{"--HELP"}, extracted, 1, "A.TXT KEEP"},
      {{"--list=1"}, extracted, 1, "A.TXT KEEP"},
      {{"---test"}, extracted, 1, "A.TXT KEEP"},
      {{"-list"}, extracted, 1, "A.TXT KEEP"},
      {{"-help"}, extracted, 1, "A.TXT KEEP"},
  };
  TempDir work;
  const std::string sfx = make_sfx(sample_archive().bytes(), work.path());
  for (const WordCase& c : cases) {
    TempDir dest;
    write_file(dest / "KEEP", "kept");
    const RunResult r = run_program(sfx, dest.path(), RunOptions().with_args(c.args));
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out) << label;
    EXPECT_EQ(r.exit_code, c.exit_code) << label;
    EXPECT_EQ(entry_names(dest.path()), c.files) << label;
    EXPECT_EQ(read_file(dest / "KEEP"), "kept") << label;
  }
}

// --test writes nothing and asks nothing, even where files of the members' names exist.
TEST(Words, TestTouchesNoFile) {
  TempDir work;
  TempDir dest;
  const std::string sfx = make_sfx(sample_archive().bytes(), work.path());
  write_file(dest / "A.TXT", "old a");
  write_file(dest / "BAD.DAT", "old bad");
  const std::string before = tree_fingerprint(dest.path());
  const RunResult r = run_program(sfx, dest.path(), RunOptions().with_args({"--test"}));
  EXPECT_EQ(r.out, tested);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(tree_fingerprint(dest.path()), before);
}

// A member that is whole tests as whole; a read error is a disk error.
TEST(Words, TestOfAWholeArchiveAndAReadError) {
  TempDir work;
  TempDir dest;
  ArchiveBuilder a;
  a.member(stored("ONE", "1")).member(stored("TWO", std::string(5000, '2'))).end_marker();
  const std::string sfx = make_sfx(a.bytes(), work.path());
  RunResult r = run_program(sfx, dest.path(), RunOptions().with_args({"--test"}));
  EXPECT_EQ(r.out, testing("ONE") + "Tested OK.\r\n" + testing("TWO") + "Tested OK.\r\n");
  EXPECT_EQ(r.exit_code, 0);
  r = run_program(sfx, dest.path(),
                  RunOptions().with_args({"--test"}).with_settings("read_error=5"));
  EXPECT_EQ(r.exit_code, 7) << r.out;
  EXPECT_NE(r.out.find("Disk Error\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(entry_names(dest.path()), "");
}

}  // namespace
