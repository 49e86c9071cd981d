// The built extractor run as a self-extracting file: stdout byte for byte and the exit level.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>

#include "support/sfx_run.h"

namespace {

using namespace zum::testing;

// With this pool the input buffer is 1,024 bytes and the output buffer 7,168.
constexpr const char* small_buffers = "pool=136576";

// Common ground for whole runs: each run builds the file in work_ and executes it with dest_ as
// current folder, so a listing of dest_ shows only what the test and the extractor put there. The
// folders are fresh for each test but not for each run. A file left by one run would raise the
// overwrite question in the next, so tests that run repeatedly clear the folder, remove the file
// or pass the overwrite switch. Without an input option, standard input is at its end from the
// start.
class Transcript : public ::testing::Test {
 protected:
  // Makes the self-extracting file and runs it in the destination folder.
  RunResult run(const ArchiveBuilder& archive, RunOptions options = {}) {
    // Kept in a field so that a test can copy the file after the run.
    sfx_ = make_sfx(archive.bytes(), work_.path());
    return run_program(sfx_, dest_.path(), options);
  }
  std::string at(const std::string& name) const { return dest_ / name; }
  std::string listing() const { return tree_fingerprint(dest_.path()); }
  // Removes the entries but not the folder itself, which the next run needs as its current folder.
  void clear_dest() const {
    for (const auto& entry : std::filesystem::directory_iterator(dest_.path())) {
      std::filesystem::remove_all(entry.path());
    }
  }

  TempDir work_;  // the self-extracting file
  TempDir dest_;  // the current folder of the run
  std::string sfx_;
};

// The DOS date and time words of a file's modification time, read as local time.
std::pair<std::uint16_t, std::uint16_t> dos_stamp(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  std::tm tm{};
  localtime_r(&st.st_mtime, &tm);
  // Years since 1980 go in bits 9 to 15, the month in 5 to 8, the day in 0 to 4. For 1 February
  // 1991: 11 << 9 is 0x1600, 2 << 5 is 0x40, plus 1 makes 0x1641.
  const auto date =
      static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  // Seconds are stored halved, so an odd second is rounded down. For 13:45:58: 0x6800 + 0x05A0 +
  // 29 makes 0x6DBD.
  const auto time =
      static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return {date, time};
}

std::string junk(std::size_t n) {
  std::string s;
  // Letters only: neither 0x1A nor 0xFE can occur, so nothing inside the junk looks like a marker
  // and the expected skip count is simply n.
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// ---------------------------------------------------------------------------------------------
// The archive walk and resynchronisation

TEST_F(Transcript, OnlyAnEndMarker) {
  const RunResult r = run(ArchiveBuilder().end_marker());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(listing(), "");
}

TEST_F(Transcript, DamagedBytesBeforeAValidHeaderAreSkippedAndReportedOnce) {
  ArchiveBuilder a;
  a.raw(junk(100)).member(stored("A.TXT", "alpha\r\n")).end_marker().comment(0, "NOTE");
  const RunResult r = run(a);
  // The archive comment comes after the quiet pre-scan: the warning is written by the member
  // loop alone.
  EXPECT_EQ(r.out,
            std::string("NOTE\r\n") + bad_header + "Skipped 100 bytes.\r\n" + expanded_ok("A.TXT"));
  EXPECT_EQ(r.exit_code, 1);  // the archive is damaged, though every member came out
  EXPECT_EQ(read_file(at("A.TXT")), "alpha\r\n");
}

TEST_F(Transcript, FalseMarkerInsideDamageIsPassedOverByOneByte) {
  // A 0x1A whose 28 bytes are no header, with the real header starting 3 bytes after it.
  ArchiveBuilder a;
  // The length is passed explicitly. The false marker is at offset 2 and the real header at offset
  // 6, inside the 29 bytes a header at offset 2 would take up; stepping over those 29 bytes at
  // once would miss it.
  a.raw(std::string("xy\x1A\xFFzz", 6)).member(stored("B.TXT", "beta")).end_marker();
  const RunResult r = run(a);
  // The count covers the two bytes before the false marker, the marker itself and the three after
  // it: 2 + 1 + 3 = 6.
  EXPECT_EQ(r.out, std::string(bad_header) + "Skipped 6 bytes.\r\n" + expanded_ok("B.TXT"));
  EXPECT_EQ(read_file(at("B.TXT")), "beta");
}

// The scan reads damage a block at a time: a header or a trailer record that a block boundary
// cuts, and false markers on both sides of it, are found or passed over as a walk byte by byte
// finds them, whatever the buffers' size.
TEST_F(Transcript, DamageAcrossTheInputBlocks) {
  for (const std::size_t n : {1000u, 1019u, 1020u, 1023u, 1024u, 1025u, 2047u, 2048u, 3100u}) {
    for (const char* settings : {small_buffers, ""}) {
      clear_dest();
      std::string damage = junk(n);
      // False markers, some with a method byte that passes, none within a header of the end.
      for (std::size_t i = 1; i + 29 < n; i += 97) {
        damage[i] = '\x1A';
        if (i % 2 == 0) damage[i + 1] = '\x02';
      }
      ArchiveBuilder a;
      a.raw(damage).member(stored("A.TXT", "alpha")).end_marker().raw(junk(n)).comment(0, "NOTE");
      const RunResult r = run(a, RunOptions().with_settings(settings));
      const std::string skipped = bad_header + ("Skipped " + std::to_string(n) + " bytes.\r\n");
      EXPECT_EQ(r.out, skipped + "NOTE\r\n" + skipped + expanded_ok("A.TXT")) << n << settings;
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(read_file(at("A.TXT")), "alpha");
    }
  }
}

TEST_F(Transcript, HeaderCutShortByTheEndOfTheFile) {
  const Bytes h = header_bytes(stored("C.TXT", "gamma"));
  for (std::size_t keep : {std::size_t{28}, std::size_t{20}, std::size_t{2}}) {
    clear_dest();
    ArchiveBuilder a;
    a.member(stored("A.TXT", "one")).raw(Bytes(h.begin(), h.begin() + keep));
    const RunResult r = run(a);
    // With no end marker the trailer search starts two bytes into the cut header: when eight
    // bytes are left there, they make a damaged record, and that search is never quiet.
    const std::string trailer_warning = keep >= 10 ? bad_header : "";
    EXPECT_EQ(r.out, trailer_warning + expanded_ok("A.TXT") + bad_header) << keep;
    EXPECT_EQ(r.exit_code, 1) << keep;  // the archive ended before its end marker
    EXPECT_EQ(entry_names(dest_.path()), "A.TXT");
  }
}

TEST_F(Transcript, ResynchronisationLandsOnAnEndMarker) {
  ArchiveBuilder a;
  a.member(stored("A.TXT", "one")).raw(junk(40)).end_marker().end_record();
  const RunResult r = run(a);
  EXPECT_EQ(r.out, expanded_ok("A.TXT") + bad_header + "Skipped 40 bytes.\r\n");
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(Transcript, MemberWithNoDataIsFollowedDirectlyByTheNextHeader) {
  ArchiveBuilder a;
  // A compressed size of 0 puts the second header directly after the 29 bytes of the first.
  a.member(stored("EMPTY.TXT", "")).member(stored("B.TXT", "bee")).end_marker();
  const RunResult r = run(a);
  EXPECT_EQ(r.out, expanded_ok("EMPTY.TXT") + expanded_ok("B.TXT"));
  EXPECT_EQ(read_file(at("EMPTY.TXT")), "");
  // read_file gives an empty string for a missing file too, so this check is what proves that the
  // empty member was created.
  EXPECT_TRUE(exists(at("EMPTY.TXT")));
  EXPECT_EQ(read_file(at("B.TXT")), "bee");
}

// ---------------------------------------------------------------------------------------------
// Memory, the own file, read errors

TEST_F(Transcript, InsufficientMemoryStopsBeforeAnyOutput) {
  // Work area refused; then the work area fits but the input buffer does not.
  for (const char* pool : {"pool=65536", "pool=122144", "pool=136208"}) {
    ArchiveBuilder a;
    // The comment would be the first output of a normal run; its absence shows that memory is
    // checked before the trailer is read.
    a.member(stored("A.TXT", "one")).end_marker().comment(0, "never shown");
    const RunResult r = run(a, RunOptions().with_settings(pool));
    EXPECT_EQ(r.out, "Insufficient Memory\r\n") << pool;
    EXPECT_EQ(r.exit_code, 2) << pool;
    EXPECT_EQ(listing(), "") << pool;
  }
  // The smallest pool that works.
  const RunResult r = run(ArchiveBuilder().member(stored("A.TXT", "one")).end_marker(),
                          RunOptions().with_settings("pool=136224"));
  // Together with the refused 136208 this fixes the limit to within 16 bytes; a change in the
  // extractor's memory needs moves both numbers.
  EXPECT_EQ(r.out, expanded_ok("A.TXT"));
  EXPECT_EQ(r.exit_code, 0);
}

TEST_F(Transcript, OldDosOpensTheStoredNameInTheCurrentFolder) {
  ArchiveBuilder a;
  a.member(stored("A.TXT", "one")).end_marker();
  RunResult r = run(a, RunOptions().with_settings("dos=2.0"));
  EXPECT_EQ(r.out, "Could not open TEST.ZUM\r\n");
  EXPECT_EQ(r.exit_code, 1);  // nothing was extracted
  EXPECT_EQ(listing(), "");

  std::filesystem::copy_file(sfx_, at("TEST.ZUM"));
  r = run(a, RunOptions().with_settings("dos=2.10"));
  EXPECT_EQ(r.out, expanded_ok("A.TXT"));
  EXPECT_EQ(read_file(at("A.TXT")), "one");
}

TEST_F(Transcript, ReadErrors) {
  // Reads on the own file, in order: the pre-scan's three headers (1 to 3), the trailer head
  // (4), the member loop's first header (5), its member data (6).
  const auto archive = [] {
    ArchiveBuilder a;
    a.member(stored("A.TXT", "one")).member(stored("B.TXT", "two")).end_marker().end_record();
    return a;
  };
  struct Case {
    const char* settings;
    std::string out;
    // Whether A.TXT is complete when the run stops. B.TXT is expected in none of the cases.
    bool a_written;
  };
  // The number after read_error= is the read that fails. A second number after a colon changes the
  // message; without one it is "Disk Error".
  const Case cases[] = {
      // In the pre-scan: that walk ends, the trailer search starts inside the first header
      // and finds no record; the member loop stops after its first member at level 7.
      {"read_error=1", std::string("Disk Error\r\n") + bad_header + expanded_ok("A.TXT"), true},
      // In the trailer search: no comment; the member loop stops after its first member.
      {"read_error=4", "Disk Error\r\n" + expanded_ok("A.TXT"), true},
      {"read_error=5:15", "Invalid drive\r\n", false},
      {"read_error=6:100", expanding("A.TXT") + "Disk read error\r\n", false},
  };
  for (const Case& c : cases) {
    // The first two cases leave A.TXT behind, which would bring up the overwrite question in the
    // next.
    clear_dest();
    const RunResult r = run(archive(), RunOptions().with_settings(c.settings));
    EXPECT_EQ(r.out, c.out) << c.settings;
    EXPECT_EQ(r.exit_code, 7) << c.settings;
    // In the last case the heading is already on the screen when the data read fails, yet no A.TXT
    // may remain.
    EXPECT_EQ(exists(at("A.TXT")), c.a_written) << c.settings;
    EXPECT_FALSE(exists(at("B.TXT"))) << c.settings;
  }
}

// ---------------------------------------------------------------------------------------------
// Stored members, CRC, methods

TEST_F(Transcript, StoredMembersOfEverySize) {
  std::string big;
  // i / 7 shifts the pattern from one stretch to the next, so no two full 1,024-byte blocks are
  // alike and a repeated or swapped block shows up in the comparison.
  for (int i = 0; i < 5000; ++i) big += static_cast<char>(i * 31 + i / 7);
  ArchiveBuilder a;
  a.member(stored("ZERO", "")).member(stored("BIG.DAT", big)).member(stored("SMALL.TXT", "s"));
  a.end_marker();
  const RunResult r = run(a, RunOptions().with_settings(small_buffers));
  // BIG.DAT takes five blocks, 4 x 1,024 + 904 bytes. Its bar may grow in steps, but the bytes
  // written are the same as for a bar filled at once, so expanded_ok fits here too.
  EXPECT_EQ(r.out, expanded_ok("ZERO") + expanded_ok("BIG.DAT") + expanded_ok("SMALL.TXT"));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(at("ZERO")), "");
  EXPECT_EQ(read_file(at("BIG.DAT")), big);
  EXPECT_EQ(read_file(at("SMALL.TXT")), "s");
}

TEST_F(Transcript, CrcMismatchRemovesTheMemberKeepsTheOldFileAndTheRunGoesOn) {
  Member bad = stored("BAD.TXT", "damaged data");
  bad.crc = static_cast<std::uint16_t>(reference_crc(bad.data) ^ 0x0100);
  write_file(at("BAD.TXT"), "an older file of that name");
  ArchiveBuilder a;
  a.member(bad).member(stored("GOOD.TXT", "fine")).end_marker();
  const RunResult r = run(a, RunOptions().with_args({"-w"}));
  EXPECT_EQ(r.out, expanding("BAD.TXT") + cells(10) + backs(10) +
                       "CRC mismatch, file damaged.\r\n" + expanded_ok("GOOD.TXT"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(read_file(at("BAD.TXT")), "an older file of that name");
  EXPECT_EQ(entry_names(dest_.path()), "BAD.TXT GOOD.TXT");  // no temporary file is left
  EXPECT_EQ(read_file(at("GOOD.TXT")), "fine");
}

TEST_F(Transcript, MethodsWithoutADecoderAreSkipped) {
  ArchiveBuilder a;
  const std::pair<std::uint8_t, const char*> methods[] = {{1, "M1"}, {4, "M4"}, {7, "M7"}};
  for (const auto& [method, name] : methods) {
    Member m = stored(name, "data");
    m.method = method;
    a.member(m);
  }
  a.member(stored("NEXT.TXT", "next")).end_marker();
  const RunResult r = run(a);
  EXPECT_EQ(r.out, std::string("compression type 1 not supported.\r\n") +
                       "compression type 4 not supported.\r\n" +
                       "compression type 7 not supported.\r\n" + expanded_ok("NEXT.TXT"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(entry_names(dest_.path()), "NEXT.TXT");
}

TEST_F(Transcript, DateAndTimeStampsReadBackAsTheDosWords) {
  const std::pair<std::uint16_t, std::uint16_t> stamps[] = {
      {0x1641, 0x0000},  // 1 February 1991, midnight
      {0x50EF, 0x6DBD},  // 15 July 2020, 13:45:58
      {0x0021, 0xBF7D},  // 1 January 1980, 23:59:58
  };
  const char* names[] = {"T0", "T1", "T2"};
  ArchiveBuilder a;
  // The stamps include the edges of the format: 0x0021 has a year field of 0, and 0xBF7D is the
  // last time of day it can hold, 23 << 11 | 59 << 5 | 29.
  for (int i = 0; i < 3; ++i) {
    Member m = stored(names[i], "x");
    m.date = stamps[i].first;
    m.time = stamps[i].second;
    a.member(m);
  }
  a.end_marker();
  ASSERT_EQ(run(a).exit_code, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dos_stamp(at(names[i])), stamps[i]) << names[i];
}

// ---------------------------------------------------------------------------------------------
// Existing files

class ExistingFile : public Transcript {
 protected:
  void SetUp() override {
    write_file(at("A.TXT"), "old contents");
    // A fixed time far from the member's stamp, so that a rewritten or restamped file is
    // recognised by its date.
    struct utimbuf old_time {
      1000000000, 1000000000
    };
    utime(at("A.TXT").c_str(), &old_time);
    // The second member shows that the run goes on after the question, whichever way it is
    // answered.
    archive_.member(stored("A.TXT", "new")).member(stored("B.TXT", "bee")).end_marker();
  }
  std::string question() const { return at("A.TXT") + " exists.  Overwrite it? [Y/N]:"; }
  ArchiveBuilder archive_;
};

TEST_F(ExistingFile, AnsweredNoKeepsItsContentsAndDate) {
  // Rejected keys stay echoed; an answer needs no Enter.
  const RunResult r = run(archive_, RunOptions().with_input("xQn"));
  // The question names the output path, the expansion line the stored name.
  EXPECT_EQ(r.out, "A.TXT exists.  Overwrite it? [Y/N]:xQn\r\n" + expanded_ok("B.TXT"));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(at("A.TXT")), "old contents");
  struct stat st;
  stat(at("A.TXT").c_str(), &st);
  EXPECT_EQ(st.st_mtime, 1000000000);
}

TEST_F(ExistingFile, AnsweredYesIsRewrittenAndStamped) {
  const RunResult r = run(archive_, RunOptions().with_input("Y"));
  EXPECT_EQ(r.out, "A.TXT exists.  Overwrite it? [Y/N]:Y\r\n" + expanded_ok("A.TXT") +
                       expanded_ok("B.TXT"));
  EXPECT_EQ(read_file(at("A.TXT")), "new");
  // These are the default date and time of Member, so the stamp comes from the archive and not
  // from the clock.
  EXPECT_EQ(dos_stamp(at("A.TXT")), std::make_pair(std::uint16_t{0x1641}, std::uint16_t{0}));
}

TEST_F(ExistingFile, SwitchOverwritesWithoutAQuestion) {
  // The last form shows that letters after the W do not matter.
  for (const char* sw : {"-W", "-w", "-Wall"}) {
    // The pass before left "new" in the file; without the reset the check below would hold even if
    // nothing were written.
    write_file(at("A.TXT"), "old contents");
    const RunResult r = run(archive_, RunOptions().with_args({sw}));
    EXPECT_EQ(r.out, expanded_ok("A.TXT") + expanded_ok("B.TXT")) << sw;
    EXPECT_EQ(read_file(at("A.TXT")), "new") << sw;
  }
}

TEST_F(ExistingFile, EndOfInputAnswersNo) {
  // Rejected keys, then the end of input.
  for (const std::string input : {"", "xQz"}) {
    // Does nothing on the first pass. On the second it removes the B.TXT of the first, which would
    // raise a question of its own.
    std::filesystem::remove(at("B.TXT"));
    const RunResult r = run(archive_, RunOptions().with_input(input));
    // The line is ended without an echoed answer, since no key was accepted.
    EXPECT_EQ(r.out, "A.TXT exists.  Overwrite it? [Y/N]:" + input + "\r\n" + expanded_ok("B.TXT"))
        << input;
    EXPECT_EQ(read_file(at("A.TXT")), "old contents");
  }
}

TEST_F(Transcript, DestinationFromTheCommandLine) {
  std::filesystem::create_directory(at("out"));
  ArchiveBuilder a;
  a.member(stored("A.TXT", "one")).member(stored("B.TXT", "two")).end_marker();
  RunResult r = run(a, RunOptions().with_args({"ignored", "out"}));
  EXPECT_EQ(r.out, expanded_ok("A.TXT") + expanded_ok("B.TXT"));
  EXPECT_EQ(read_file(at("out/A.TXT")), "one");
  EXPECT_EQ(read_file(at("out/B.TXT")), "two");
  EXPECT_FALSE(exists(at("A.TXT")));

  // No directory is created: every member fails to open.
  r = run(a, RunOptions().with_args({"missing\\"}));
  EXPECT_EQ(r.out, "Could not open missing\\A.TXT\r\nCould not open missing\\B.TXT\r\n");
  EXPECT_EQ(r.exit_code, 1);
}

// ---------------------------------------------------------------------------------------------
// Write failures

TEST_F(Transcript, DiskFullStopsTheRunAfterTheDrawnCells) {
  // 5,000 bytes need five blocks, so the third write falls in the middle of the member.
  std::string big(5000, 'b');
  ArchiveBuilder a;
  a.member(stored("BIG.DAT", big)).member(stored("NEXT.TXT", "n")).end_marker();
  // Blocks of 1,024 bytes: two are written (four cells), the third write fails.
  const std::pair<std::string, std::string> cases[] = {
      {"short_write=3", "Disk full or write error\r\n"},
      {"write_error=3", "Disk Error\r\n"},
      {"write_error=3:15", "Invalid drive\r\n"},
  };
  for (const auto& [fault, message] : cases) {
    const RunResult r =
        run(a, RunOptions().with_settings(std::string(small_buffers) + ";" + fault));
    // Two blocks are 2,048 of 5,000 bytes, 4.096 tenths, hence four cells. No backspaces follow:
    // the message starts right behind the last cell drawn.
    EXPECT_EQ(r.out, expanding("BIG.DAT") + cells(4) + message) << fault;
    EXPECT_EQ(r.exit_code, 7) << fault;
    // The partial BIG.DAT is gone and NEXT.TXT was not begun. As the folder stays empty, the next
    // pass needs no clearing.
    EXPECT_EQ(listing(), "") << fault;
  }
}

TEST_F(Transcript, FinalWriteFailureIsReportedAtTheFirstCell) {
  // A stored member is written per block, then once more (empty) after the CRC check.
  ArchiveBuilder a;
  a.member(stored("A.TXT", "one")).end_marker();
  const RunResult r = run(a, RunOptions().with_settings("write_error=2"));
  // The first write carried the three data bytes, so the bar is full and the cursor back on its
  // first cell before the second write fails.
  EXPECT_EQ(r.out, expanding("A.TXT") + cells(10) + backs(10) + "Disk Error\r\n");
  EXPECT_EQ(r.exit_code, 7);
  // The file is removed although its data passed the CRC check.
  EXPECT_EQ(listing(), "");
}

// ---------------------------------------------------------------------------------------------
// Comments

TEST_F(Transcript, Comments) {
  const std::string long_text =
      std::string(1000, 'A') + '\0' + std::string(100, 'B') + std::string(1000, 'C');
  struct Case {
    const char* what;
    std::function<void(ArchiveBuilder&)> trailer;
    std::string before_1, before_2, before_3;  // shown before member 1, 2, 3
    std::string first;                         // shown after the pre-scan
  };
  const Case cases[] = {
      {"archive comment",
       [](ArchiveBuilder& t) { t.comment(0, "Welcome\r\nto the archive").end_record(); }, "", "",
       "", "Welcome\r\nto the archive\r\n"},
      {"member 3 only", [](ArchiveBuilder& t) { t.comment(3, "third").end_record(); }, "", "",
       "third\r\n", ""},
      {"behind type-2 records",
       [](ArchiveBuilder& t) {
         t.record(2, 1, {0x5C}).record(2, 2, {0x5C}).comment(0, "zero").record(2, 3, {0x5C});
         t.comment(2, "two").end_record();
       },
       "", "two\r\n", "", "zero\r\n"},
      {"out of order: the later ones are never shown",
       [](ArchiveBuilder& t) { t.comment(3, "three").comment(1, "one").comment(0, "zero"); }, "",
       "", "three\r\n", ""},
      {"duplicated index: only the first",
       [](ArchiveBuilder& t) { t.comment(1, "first").comment(1, "again").comment(2, "two"); },
       "first\r\n", "", "", ""},
      {"empty comment", [](ArchiveBuilder& t) { t.comment(2, "").end_record(); }, "", "\r\n", "",
       ""},
      {"longer than input_buffer: chunks of 1,023 bytes, a NUL hides the rest of its chunk",
       [&long_text](ArchiveBuilder& t) { t.comment(0, long_text).end_record(); }, "", "", "",
       std::string(1000, 'A') + std::string(78, 'B') + std::string(1000, 'C') + "\r\n"},
      {"end of file inside the text",
       [](ArchiveBuilder& t) {
         t.raw(Bytes{0xFE, 1, 1, 0, 100, 0, 0, 0}).raw("cut");
       },
       "cut\r\n", "", "", ""},
      {"only type-2 records", [](ArchiveBuilder& t) { t.record(2, 1, {0x5C}).end_record(); }, "",
       "", "", ""},
      {"damaged record: scanned over",
       [](ArchiveBuilder& t) { t.raw("junk!").comment(2, "two").end_record(); }, "", "", "",
       std::string(bad_header) + "Skipped 5 bytes.\r\n"},
  };
  for (const Case& c : cases) {
    clear_dest();
    ArchiveBuilder a;
    a.member(stored("1.TXT", "1")).member(stored("2.TXT", "2")).member(stored("3.TXT", "3"));
    a.end_marker();
    c.trailer(a);
    const RunResult r = run(a, RunOptions().with_settings(small_buffers));
    std::string expected = c.first + c.before_1 + expanded_ok("1.TXT") + c.before_2 +
                           expanded_ok("2.TXT") + c.before_3 + expanded_ok("3.TXT");
    if (std::string(c.what) == "damaged record: scanned over") {
      expected =
          c.first + expanded_ok("1.TXT") + "two\r\n" + expanded_ok("2.TXT") + expanded_ok("3.TXT");
    }
    EXPECT_EQ(r.out, expected) << c.what;
    // A damaged record may have hidden a comment: the archive is not whole.
    const bool damaged = std::string(c.what) == "damaged record: scanned over";
    EXPECT_EQ(r.exit_code, damaged ? 1 : 0) << c.what;
  }
}

TEST_F(Transcript, CommentBeforeTheOverwriteQuestion) {
  // Only the third member exists already, so the comment and the question meet at the same member.
  write_file(at("3.TXT"), "old");
  ArchiveBuilder a;
  a.member(stored("1.TXT", "1")).member(stored("2.TXT", "2")).member(stored("3.TXT", "3"));
  a.end_marker().comment(3, "about three").end_record();
  const RunResult r = run(a, RunOptions().with_input("n"));
  // The comment comes first, then the question. After the n nothing more is printed, as the
  // refused member is the last one.
  EXPECT_EQ(r.out, expanded_ok("1.TXT") + expanded_ok("2.TXT") +
                       "about three\r\n3.TXT exists.  Overwrite it? [Y/N]:n\r\n");
}

}  // namespace
