// The words a self-extracting file answers on this host: --help, --list and --test, each a whole
// argument, and -h and -?. A mistyped long word unpacks nothing; single-letter switches keep
// their meaning, so they extract as before.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/sfx_run.h"

namespace {

using namespace zum::testing;

const std::string usage =
    "Usage: test-sfx [-W] [FOLDER]\r\n"
    "       test-sfx --list | --test | --help | -h\r\n"
    "Expands the files of this self-extracting archive into FOLDER (by default the\r\n"
    "current folder); a file that exists is replaced only when you answer Y.\r\n"
    "  -W      replace files that exist without asking\r\n"
    "  --list  show the files with their sizes, dates, methods and comments\r\n"
    "  --test  expand every file in memory and check its CRC; nothing is written\r\n"
    "  --help  show this text\r\n"
    "Exit status: 0 everything was done; 1 a file was damaged or not extracted (but\r\n"
    "for your N), the archive is damaged or cut short, or the output was lost;\r\n"
    "2 wrong usage or not enough memory; 7 a disk error.\r\n";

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
    "Name              Packed    Expanded  Method  Date       Time\r\n"
    "------------- ----------  ----------  ------  ---------- --------\r\n"
    "A.TXT                  5           5       2  1994-03-12 14:02:06\r\n"
    "of the second\r\n"
    "BAD.DAT               13          13       2  1991-02-01 00:00:00\r\n"
    "ODD.BIN                2     1234567       4  1991-02-01 00:00:00\r\n"
    "------------- ----------  ----------\r\n"
    "3 members             20     1234585\r\n";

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
  std::string err = "";
};

// A word that begins with "--" and is none of ours: named on standard error with the usage.
std::string unknown(const std::string& word) {
  return "Unknown option " + word + "\r\n" + usage;
}

TEST(Words, EachWordAndItsNearMisses) {
  const WordCase cases[] = {
      {{"--help"}, usage, 0, "KEEP"},
      {{"--list"}, listing, 0, "KEEP"},
      {{"--test"}, tested, 1, "KEEP"},
      // The first of the words decides; the others, a destination and -W change nothing.
      {{"-W", "--list", "--help"}, listing, 0, "KEEP"},
      {{"out", "--test", "-W"}, tested, 1, "KEEP"},
      {{"--help", "--test"}, usage, 0, "KEEP"},
      {{"-h"}, usage, 0, "KEEP"},
      {{"-?"}, usage, 0, "KEEP"},
      {{"out", "-h", "--list"}, usage, 0, "KEEP"},
      // A mistyped long word unpacks nothing: the usage on standard error, exit status 2, also
      // when one of the words stands beside it.
      {{"--hel"}, "", 2, "KEEP", unknown("--hel")},
      {{"--lsit"}, "", 2, "KEEP", unknown("--lsit")},
      {{"--HELP"}, "", 2, "KEEP", unknown("--HELP")},
      {{"--list=1"}, "", 2, "KEEP", unknown("--list=1")},
      {{"---test"}, "", 2, "KEEP", unknown("---test")},
      {{"--list", "--bogus"}, "", 2, "KEEP", unknown("--bogus")},
      {{"--"}, "", 2, "KEEP", unknown("--")},
      // A single-letter switch keeps the old rule: without effect but for -W, so the members
      // are extracted.
      {{"-list"}, extracted, 1, "A.TXT KEEP"},
      {{"-help"}, extracted, 1, "A.TXT KEEP"},
      {{"-x"}, extracted, 1, "A.TXT KEEP"},
  };
  TempDir work;
  const std::string sfx = make_sfx(sample_archive().bytes(), work.path());
  for (const WordCase& c : cases) {
    TempDir dest;
    write_file(dest / "KEEP", "kept");
    const RunResult r = run_program(sfx, dest.path(), RunOptions().with_args(c.args));
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out) << label;
    EXPECT_EQ(r.err, c.err) << label;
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

// Standard output that fails (a full disk): the run goes on, but the loss is told on standard
// error and the exit status is at least 1, for the words and for extraction alike.
TEST(Words, FailedStandardOutputIsAFailure) {
  TempDir work;
  ArchiveBuilder a;
  a.member(stored("ONE", "1")).end_marker();
  const std::string sfx = make_sfx(a.bytes(), work.path());
  const std::string lost =
      "test-sfx: could not write to standard output: No space left on device\n";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"--list"}, {"--test"}, {}}) {
    TempDir dest;
    const RunResult r =
        run_program(sfx, dest.path(), RunOptions().with_args(args).with_output("/dev/full"));
    const std::string label = ::testing::PrintToString(args);
    EXPECT_EQ(r.err, lost) << label;
    EXPECT_EQ(r.exit_code, 1) << label;
    EXPECT_EQ(entry_names(dest.path()), args.empty() ? "ONE" : "") << label;
  }
}

// A member whose data begins like a program (an ELF header, or "#!") can be run once unpacked,
// as far as the umask allows; others cannot.
TEST(Words, ProgramsAreUnpackedRunnable) {
  TempDir work;
  TempDir dest;
  ArchiveBuilder a;
  a.member(stored("TOOL", std::string("\x7F"
                                      "ELF\x02\x01\x01",
                                      7) +
                              std::string(100, '\0')));
  a.member(stored("RUN.SH", "#!/bin/sh\necho ran\n"));
  a.member(stored("ELFISH",
                  "\x7F"
                  "EL"));
  a.member(stored("NOTES.TXT", "# not a script\n"));
  a.end_marker();
  const std::string sfx = make_sfx(a.bytes(), work.path());
  const mode_t mask = umask(022);
  const RunResult r = run_program(sfx, dest.path(), RunOptions());
  umask(mask);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  const auto mode = [&](const char* name) {
    struct stat st {};
    stat((dest / name).c_str(), &st);
    return st.st_mode & 0777;
  };
  EXPECT_EQ(mode("TOOL"), 0755u);
  EXPECT_EQ(mode("RUN.SH"), 0755u);
  EXPECT_EQ(mode("ELFISH"), 0644u);
  EXPECT_EQ(mode("NOTES.TXT"), 0644u);
}

}  // namespace
