// Edges of the whole extractor, run as a self-extracting file: failures inside comment text,
// a damaged decoded member with output still buffered, entries that cannot be opened, damaged
// trailer records, command lines built from argv, and when the pipeline writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "support/encoded_member.h"
#include "support/sfx_run.h"

namespace {

using namespace zum::testing;

// With this pool the input buffer is 1,024 bytes and the output buffer 7,168.
constexpr const char* small_buffers = "pool=136576";
constexpr const char* crc_mismatch = "CRC mismatch, file damaged.\r\n";

class Edges : public ::testing::Test {
 protected:
  RunResult run(const ArchiveBuilder& archive, RunOptions options = {}) {
    return run_program(make_sfx(archive.bytes(), work_.path()), dest_.path(), options);
  }
  std::string at(const std::string& name) const { return dest_ / name; }
  void clear_dest() const {
    for (const auto& entry : std::filesystem::directory_iterator(dest_.path())) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add);
      std::filesystem::remove_all(entry.path());
    }
  }
  std::string names() const { return entry_names(dest_.path()); }

  TempDir work_;  // the self-extracting file
  TempDir dest_;  // the current folder of the run
};

std::string sample(std::size_t size, std::uint32_t seed) {
  static const char* const words[] = {"member ", "the ", "output ", "\r\n", "room ", "of "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    s += (rng() % 8 == 0) ? std::string(1, static_cast<char>(rng())) : words[rng() % 6];
  }
  s.resize(size);
  return s;
}

// ---------------------------------------------------------------------------------------------
// Comments

TEST_F(Edges, ReadErrorInsideACommentText) {
  // Chunks of 1,023 bytes with this input buffer.
  std::string text;
  for (int i = 0; i < 2500; ++i) text += static_cast<char>('a' + i % 26);
  const std::string chunk1 = text.substr(0, 1023);
  struct Case {
    const char* what;
    std::uint16_t index;  // of the long comment
    const char* settings;
    std::string out;
    const char* left;
  };
  // Reads on the own file: the pre-scan's four headers (the end marker the fourth), then the
  // trailer's first record head; for the member comment the loop reads header 1, the short comment,
  // the next record head, member 1's data and header 2 before the long comment's first chunk.
  const Case cases[] = {
      {"archive comment, first chunk", 0, "read_error=6", "Disk Error\r\n" + expanded_ok("1.TXT"),
       "1.TXT"},
      {"archive comment, second chunk", 0, "read_error=7",
       chunk1 + "Disk Error\r\n" + expanded_ok("1.TXT"), "1.TXT"},
      {"member comment, first chunk", 2, "read_error=11",
       "one\r\n" + expanded_ok("1.TXT") + "Disk Error\r\n" + expanded_ok("2.TXT"), "1.TXT 2.TXT"},
  };
  for (const Case& c : cases) {
    clear_dest();
    ArchiveBuilder a;
    a.member(stored("1.TXT", "1")).member(stored("2.TXT", "2")).member(stored("3.TXT", "3"));
    a.end_marker();
    if (c.index != 0) a.comment(1, "one");
    // After the error no further comment is searched: the one behind, for the next member,
    // stays unseen.
    a.comment(c.index, text).comment(static_cast<std::uint16_t>(c.index + 1), "never shown");
    a.end_record();
    const RunResult r =
        run(a, RunOptions().with_settings(std::string(small_buffers) + ";" + c.settings));
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.exit_code, 7) << c.what;
    EXPECT_EQ(names(), c.left) << c.what;
  }
}

// ---------------------------------------------------------------------------------------------
// A damaged decoded member with output still in the buffer

TEST_F(Edges, CrcMismatchOnADecodedMemberWritesNothingMore) {
  // final_write: the number of the write that empties the output buffer at the end. The first
  // member fits the buffer whole; the second is written twice on the way.
  struct Case {
    std::size_t size;
    int final_write;
  };
  for (const Case& c : {Case{5000, 1}, Case{20000, 3}}) {
    const std::string text = sample(c.size, static_cast<std::uint32_t>(c.size));
    const std::string fault =
        std::string(small_buffers) + ";write_error=" + std::to_string(c.final_write);
    // Intact, the fault hits the final write: it is the one after the closing backspaces.
    clear_dest();
    ArchiveBuilder good;
    good.member(encoded_member(11, "M.DOC", text)).end_marker();
    RunResult r = run(good, RunOptions().with_settings(fault));
    EXPECT_EQ(r.out, expanding("M.DOC") + cells(10) + backs(10) + "Disk Error\r\n") << c.size;
    EXPECT_EQ(r.exit_code, 7) << c.size;

    // Damaged, that write never comes: only the mismatch.
    clear_dest();
    Member bad = encoded_member(11, "M.DOC", text);
    bad.crc = static_cast<std::uint16_t>(reference_crc(*bad.expanded) ^ 0x8000);
    ArchiveBuilder damaged;
    damaged.member(bad).end_marker();
    r = run(damaged, RunOptions().with_settings(fault));
    EXPECT_EQ(r.out, expanding("M.DOC") + cells(10) + backs(10) + crc_mismatch) << c.size;
    EXPECT_EQ(r.exit_code, 1) << c.size;
    EXPECT_EQ(names(), "") << c.size;
  }
}

TEST_F(Edges, DecoderThatEndsBeforeItsInputEndsTheMember) {
  // Behind the end code stand three blocks more of member data, a stored header among them; the
  // next member is still found where the header says.
  const std::string text = sample(30000, 7);
  Member m = encoded_member(11, "M.DOC", text);
  const Bytes decoy = header_bytes(stored("DECOY.TXT", "decoy"));
  m.data.insert(m.data.end(), decoy.begin(), decoy.end());
  m.data.insert(m.data.end(), 3000, 0x1A);
  ArchiveBuilder a;
  a.member(m).member(stored("NEXT.TXT", "next")).end_marker();
  const RunResult r = run(a, RunOptions().with_settings(small_buffers));
  EXPECT_EQ(r.out, expanded_ok("M.DOC") + expanded_ok("NEXT.TXT"));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(names(), "M.DOC NEXT.TXT");
  EXPECT_TRUE(read_file(at("M.DOC")) == text);
}

// ---------------------------------------------------------------------------------------------
// Entries of the member's name that cannot be opened for writing

TEST_F(Edges, ReadOnlyFileOrDirectoryOfTheMembersName) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string question;
  };
  const Case cases[] = {
      {{}, "y", "RO.TXT exists.  Overwrite it? [Y/N]:y\r\n"},
      {{"-W"}, "", ""},
  };
  for (const Case& c : cases) {
    clear_dest();
    write_file(at("RO.TXT"), "old");
    chmod(at("RO.TXT").c_str(), 0444);
    std::filesystem::create_directory(at("DIR.TXT"));
    ArchiveBuilder a;
    a.member(stored("RO.TXT", "new")).member(stored("DIR.TXT", "dir"));
    a.member(stored("NEXT.TXT", "next")).end_marker();
    const RunResult r = run(a, RunOptions().with_args(c.args).with_input(c.input));
    // The directory is no file for the existence test: no question.
    EXPECT_EQ(r.out, c.question + "Could not open RO.TXT\r\nCould not open DIR.TXT\r\n" +
                         expanded_ok("NEXT.TXT"))
        << c.question;
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(read_file(at("RO.TXT")), "old");
    struct stat st;
    ASSERT_EQ(stat(at("RO.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(entry_names(at("DIR.TXT")), "");
    EXPECT_EQ(names(), "DIR.TXT NEXT.TXT RO.TXT");
  }
}

// ---------------------------------------------------------------------------------------------
// Damaged trailer records

TEST_F(Edges, DamagedTrailerRecords) {
  struct Case {
    const char* what;
    Bytes trailer;
    std::string first;  // shown after the pre-scan
  };
  const Bytes cut_record = {'j', 'u', 'n', 'k', 'j', 'u', 'n', 'k', 0xFE, 1, 0, 0};
  // A type-2 record whose length, read as a signed step, would lead back to itself.
  Bytes backwards = {0xFE, 2, 1, 0, 0xF8, 0xFF, 0xFF, 0xFF};
  // The largest length still stepped over: it lands past the end of the file.
  Bytes far = {0xFE, 2, 1, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  const Bytes comments = ArchiveBuilder().comment(0, "zero").comment(1, "one").bytes();
  for (Bytes* b : {&backwards, &far}) b->insert(b->end(), comments.begin(), comments.end());
  const Case cases[] = {
      {"no record marker before the end of the file", bytes_of("no record marker here"),
       bad_header},
      {"a record marker with fewer than 7 bytes after it", cut_record, bad_header},
      {"a type-2 record that would step backwards", backwards, ""},
      {"a type-2 record that steps past the end", far, ""},
  };
  for (const Case& c : cases) {
    clear_dest();
    ArchiveBuilder a;
    a.member(stored("1.TXT", "1")).member(stored("2.TXT", "2")).end_marker().raw(c.trailer);
    const RunResult r = run(a);
    EXPECT_EQ(r.out, c.first + expanded_ok("1.TXT") + expanded_ok("2.TXT")) << c.what;
    // A damaged record may have hidden a comment; a stepped-over one hides nothing.
    EXPECT_EQ(r.exit_code, c.first.empty() ? 0 : 1) << c.what;
    EXPECT_EQ(names(), "1.TXT 2.TXT") << c.what;
  }
}

// ---------------------------------------------------------------------------------------------
// The command line, as the host builds it from the arguments

TEST_F(Edges, CommandLineFromTheArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;
    const char* replaced;  // which A.TXT holds the new contents; none when empty
  };
  const std::string ok = expanded_ok("A.TXT");
  const Case cases[] = {
      // A tab does not end a switch: the directory name is part of it.
      {{"-W\tout"}, "", ok, "A.TXT"},
      // The switch before, after or between words, with more letters behind the W.
      {{"out", "-W"}, "", ok, "out/A.TXT"},
      {{"-wx", "out"}, "", ok, "out/A.TXT"},
      {{"elsewhere", "-Wide", "out"}, "", ok, "out/A.TXT"},
      // Inside a word it is no switch.
      {{"out", "a-W"}, "", "Could not open a-W/A.TXT\r\n", ""},
      // A blank inside one argument belongs to the word.
      {{"my dir"}, "n", "my dir/A.TXT exists.  Overwrite it? [Y/N]:n\r\n", ""},
      {{"my dir", "-w"}, "", ok, "my dir/A.TXT"},
  };
  for (const Case& c : cases) {
    clear_dest();
    std::filesystem::create_directory(at("out"));
    std::filesystem::create_directory(at("my dir"));
    const char* places[] = {"A.TXT", "out/A.TXT", "my dir/A.TXT"};
    for (const char* p : places) write_file(at(p), "old");
    ArchiveBuilder a;
    a.member(stored("A.TXT", "new")).end_marker();
    const RunResult r = run(a, RunOptions().with_args(c.args).with_input(c.input));
    const std::string label = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(r.out, c.out) << label;
    EXPECT_EQ(r.exit_code, c.out.find("Could not open") == 0 ? 1 : 0) << label;
    for (const char* p : places) {
      EXPECT_EQ(read_file(at(p)), std::string(p) == c.replaced ? "new" : "old") << label << p;
    }
    EXPECT_FALSE(exists(at("a-W"))) << label;
  }
}

// ---------------------------------------------------------------------------------------------
// When the pipeline writes: only once 500 bytes of room or fewer are left in the output buffer,
// so in pieces of about the buffer's size, and once at the end.

// Run-length data: `runs` of 255 copies of 'r', a run of `tail` copies of 'r', then `plain`
// plain letters.
std::string runlength_data(int runs, int tail, int plain) {
  std::string s;
  for (int i = 0; i < runs; ++i) s += "r\x90\xFF";
  if (tail > 0) s += std::string("r\x90") + static_cast<char>(tail);
  for (int i = 0; i < plain; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}
std::string runlength_output(int runs, int tail, int plain) {
  std::string s(static_cast<std::size_t>(runs) * 255 + static_cast<std::size_t>(tail), 'r');
  for (int i = 0; i < plain; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

TEST_F(Edges, OutputIsWrittenWhenLittleRoomIsLeft) {
  // The first input block (1,024 bytes) expands to 6,668 bytes, leaving exactly 500 bytes of
  // room, or to 6,667, leaving 501; the second block brings the member to 14,000 bytes. On the
  // bar of 14,000 bytes one cell stands for 1,400 bytes.
  struct Case {
    int first_block;  // bytes the first block expands to
    const char* fault;
    std::string out;
  };
  const std::string head = expanding("R.DAT");
  const Case cases[] = {
      // 500 bytes of room: the first write comes before the second block is expanded.
      {6668, "write_error=1", head + cells(4) + "Disk Error\r\n"},
      // Then the buffer fills whole (6,668 + 7,168 bytes out) before the second write.
      {6668, "short_write=2", head + cells(9) + "Disk full or write error\r\n"},
      {6668, "write_error=3", head + cells(10) + backs(10) + "Disk Error\r\n"},
      {6668, "write_error=4", expanded_ok("R.DAT")},
      // 501 bytes of room are still offered to the decoder: the first write is the full buffer.
      {6667, "write_error=1", head + cells(5) + "Disk Error\r\n"},
      // The 6,832 bytes left then fit the buffer: the second write is the final one.
      {6667, "write_error=2", head + cells(10) + backs(10) + "Disk Error\r\n"},
      {6667, "write_error=3", expanded_ok("R.DAT")},
  };
  for (const Case& c : cases) {
    // 22 full runs (66 bytes, 5,610 out), one run of the rest and 955 letters fill the block.
    const int tail = c.first_block - 5610 - 955;
    std::string data = runlength_data(22, tail, 955);
    ASSERT_EQ(data.size(), 1024u);
    std::string output = runlength_output(22, tail, 955);
    const int rest = 14000 - c.first_block;
    data += runlength_data(rest / 255, rest % 255, 0);
    output += runlength_output(rest / 255, rest % 255, 0);
    ASSERT_EQ(output.size(), 14000u);

    clear_dest();
    Member m;
    m.method = 3;
    m.name = "R.DAT";
    m.data = bytes_of(data);
    m.expanded = bytes_of(output);
    ArchiveBuilder a;
    a.member(m).end_marker();
    const RunResult r =
        run(a, RunOptions().with_settings(std::string(small_buffers) + ";" + c.fault));
    const std::string label = std::to_string(c.first_block) + " " + c.fault;
    EXPECT_EQ(r.out, c.out) << label;
    const bool ok = c.out == expanded_ok("R.DAT");
    EXPECT_EQ(r.exit_code, ok ? 0 : 7) << label;
    EXPECT_EQ(names(), ok ? "R.DAT" : "") << label;
    if (ok) {
      EXPECT_TRUE(read_file(at("R.DAT")) == output) << label;
    }
  }
}

}  // namespace
