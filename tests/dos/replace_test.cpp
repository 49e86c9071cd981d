// The 8086 extractor in DOSBox: a file is replaced only once its member expanded whole (written
// under a temporary name beside it), device names and names that cannot be replaced are refused,
// a member never grows past its stated size, and every method expands the same through the
// smallest buffers the memory rule gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "archiver/encoders/encoders.h"
#include "archiver/sfx/sfx.h"
#include "dosbox.h"
#include "support/sfx_run.h"
#include "transcripts.h"

namespace {

using namespace zum::testing;
namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

// Each test gets its own pair of folders: the program lies in programs_ and the extractor runs in
// cwd_, so a comparison with files() sees only what the test put there and what the run left,
// including any stray temporary file.
class Replacing : public ::testing::Test {
 protected:
  DosRunResult run(const ArchiveBuilder& archive, DosRunOptions options = {}) {
    const std::string stub = read_file(ZUM_DOS_EXTRACTOR);
    const zum::sfx::Image image =
        zum::sfx::build(Bytes(stub.begin(), stub.end()), archive.bytes(), "TEST.ZUM");
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return without a value and
    // run() has to return a result.
    EXPECT_EQ(image.error, "");
    write_file(programs_ / "TEST.EXE", text_of(image.bytes));
    return run_in_dosbox(programs_.path(), "TEST.EXE", cwd_.path(), options);
  }
  Files files() const { return files_in(cwd_.path()); }
  TempDir programs_;
  TempDir cwd_;
};

// Without a second argument the input is empty, so the /W cases below replace existing files with
// no answer waiting for a question.
DosRunOptions with_args(const std::string& args, const std::string& input = "") {
  DosRunOptions o;
  o.args = args;
  o.input = input;
  return o;
}

// An extension does not free a device name: NUL.TXT and PRN.DAT are refused like CON. The refusals
// do not stop the run, so A.TXT still expands, but the level ends at 1.
TEST_F(Replacing, DeviceNamesAreRefusedWithoutAQuestion) {
  ArchiveBuilder a;
  for (const char* name : {"CON", "NUL.TXT", "AUX", "PRN.DAT", "COM1"}) a.member(stored(name, "x"));
  a.member(stored("A.TXT", "a")).end_marker();
  const DosRunResult r = run(a);
  EXPECT_EQ(r.out, std::string("Could not open CON\r\nCould not open NUL.TXT\r\n") +
                       "Could not open AUX\r\nCould not open PRN.DAT\r\nCould not open COM1\r\n" +
                       expanded_ok("A.TXT"));
  EXPECT_EQ(r.level, 1);
  EXPECT_EQ(files(), (Files{{"A.TXT", "a"}}));
}

TEST_F(Replacing, DirectoryAtTheNameIsRefused) {
  fs::create_directory(cwd_ / "D.TXT");
  write_file(cwd_ / "D.TXT/IN.TXT", "inside");
  ArchiveBuilder a;
  a.member(stored("D.TXT", "new")).member(stored("B.TXT", "b")).end_marker();
  const DosRunResult r = run(a, with_args("/W"));
  EXPECT_EQ(r.out, "Could not open D.TXT\r\n" + expanded_ok("B.TXT"));
  EXPECT_EQ(r.level, 1);
  EXPECT_EQ(files(), (Files{{"B.TXT", "b"}, {"D.TXT/IN.TXT", "inside"}}));
}

// A file holds the first temporary name and a folder the second, so the extractor has to pass over
// both kinds. The last check shows that the next name does not outlive the run.
TEST_F(Replacing, TemporaryNamesInUseAreLeftAlone) {
  write_file(cwd_ / "ZUM$0000.TMP", "someone's");
  fs::create_directory(cwd_ / "ZUM$0001.TMP");
  write_file(cwd_ / "A.TXT", "old");
  ArchiveBuilder a;
  a.member(stored("A.TXT", "new")).end_marker();
  const DosRunResult r = run(a, with_args("/W"));
  EXPECT_EQ(r.out, expanded_ok("A.TXT"));
  EXPECT_EQ(r.level, 0);
  EXPECT_EQ(files(), (Files{{"A.TXT", "new"}, {"ZUM$0000.TMP", "someone's"}}));
  // The folder is empty and files() does not show it, so it needs a check of its own.
  EXPECT_TRUE(fs::is_directory(cwd_ / "ZUM$0001.TMP"));
  EXPECT_FALSE(fs::exists(cwd_ / "ZUM$0002.TMP"));
}

TEST_F(Replacing, DamagedMemberLeavesTheOldFile) {
  fs::create_directory(cwd_ / "OUT");
  write_file(cwd_ / "OUT/A.TXT", "old");
  Member bad = stored("A.TXT", "new data");
  // Flipping the lowest bit makes the stated CRC wrong for sound data. All 8 bytes therefore
  // expand and the bar fills before the mismatch shows.
  bad.crc = static_cast<std::uint16_t>(reference_crc(bad.data) ^ 1);
  ArchiveBuilder a;
  a.member(bad).end_marker();
  const DosRunResult r = run(a, with_args("/W OUT"));
  EXPECT_EQ(r.out, expanding("A.TXT") + cells(10) + backs(10) + "CRC mismatch, file damaged.\r\n");
  EXPECT_EQ(r.level, 1);
  EXPECT_EQ(files(), (Files{{"OUT/A.TXT", "old"}}));
}

// Two overruns of 3,000 bytes of text: the stored member states 1,000, far too few, and the method
// 3 member states 2,999, one byte short. Neither leaves a file, and B.TXT after them still
// expands.
TEST_F(Replacing, MemberPastItsStatedSizeIsDamage) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + i % 23);
  Member over = stored("S.TXT", text);
  over.expanded_size = 1000;
  Member packed;
  packed.method = 3;
  packed.name = "P.TXT";
  packed.data = zum::encoders::encode_method3(bytes_of(text));
  packed.expanded = bytes_of(text);
  packed.expanded_size = 2999;
  ArchiveBuilder a;
  a.member(over).member(packed).member(stored("B.TXT", "b")).end_marker();
  const DosRunResult r = run(a);
  // Output that reaches the stated size earns the whole bar.
  const std::string damaged = cells(10) + backs(10) + "CRC mismatch, file damaged.\r\n";
  EXPECT_EQ(r.out,
            expanding("S.TXT") + damaged + expanding("P.TXT") + damaged + expanded_ok("B.TXT"));
  EXPECT_EQ(r.level, 1);
  EXPECT_EQ(files(), (Files{{"B.TXT", "b"}}));
}

TEST_F(Replacing, SmallestBuffersExpandEveryMethodTheSame) {
  // With 560 KB taken the buffers are a few KB each: members many times that size cross
  // hundreds of block and room boundaries in every decoder.
  std::vector<TranscriptCase> cases = transcript_cases(dos_dialect());
  const auto it = std::find_if(cases.begin(), cases.end(), [](const TranscriptCase& c) {
    return c.name == "every_method_across_many_blocks";
  });
  // Stops the test if the table no longer has a case of that name, since the end iterator must not
  // be dereferenced below.
  ASSERT_NE(it, cases.end());
  DosRunOptions options;
  options.before = {"loadfix -560 >NUL"};
  const DosRunResult r = run(it->archive, options);
  EXPECT_EQ(r.out, it->out);
  EXPECT_EQ(r.level, 0);
  EXPECT_EQ(files(), it->files_after);
}

}  // namespace
