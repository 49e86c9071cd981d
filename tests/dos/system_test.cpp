// What only DOS can show: a full floppy disk, a drive that is not there, memory taken by other
// programs, a DOS version below 3. Run in DOSBox, with the same messages and exit levels as the
// host build gives for the same failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "archiver/sfx/sfx.h"
#include "dosbox.h"
#include "support/sfx_run.h"
#include "transcripts.h"

namespace {

using namespace zum::testing;

class DosSystem : public ::testing::Test {
 protected:
  DosRunResult run(const ArchiveBuilder& archive, DosRunOptions options) {
    const std::string stub = read_file(ZUM_DOS_EXTRACTOR);
    const zum::sfx::Image image =
        zum::sfx::build(Bytes(stub.begin(), stub.end()), archive.bytes(), "TEST.ZUM");
    EXPECT_EQ(image.error, "");
    sfx_ = text_of(image.bytes);
    write_file(programs_ / "TEST.EXE", sfx_);
    return run_in_dosbox(programs_.path(), "TEST.EXE", cwd_.path(), options);
  }
  static ArchiveBuilder two_members(std::size_t first_size) {
    std::string big;
    for (std::size_t i = 0; i < first_size; ++i) big += static_cast<char>(i * 7 + i / 13);
    ArchiveBuilder a;
    a.member(stored("BIG.DAT", big)).member(stored("NEXT.TXT", "n")).end_marker();
    return a;
  }
  TempDir programs_;
  TempDir cwd_;
  std::string sfx_;
};

TEST_F(DosSystem, FullDiskReportsTheWriteAndRemovesTheFile) {
  // A 360 KB floppy disk image with a 500,000-byte member to go on it.
  const std::string image = cwd_ / "FLOPPY.IMG";
  ASSERT_EQ(std::system(("mkfs.fat -C " + image + " 360 >/dev/null").c_str()), 0);
  DosRunOptions options;
  options.before = {"imgmount a C:\\FLOPPY.IMG -t floppy >NUL"};
  options.args = "A:\\";
  options.after = {"dir A:\\ /b >D:\\DIR.TXT"};
  const DosRunResult r = run(two_members(500000), options);
  const std::string tail = "Disk full or write error\r\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(0, 18), "Expanding BIG.DAT ");
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(r.level, 7);
  EXPECT_EQ(read_file(programs_ / "DIR.TXT").find("BIG"), std::string::npos);
}

// The file a member was to replace survives a full disk, and no temporary file is left.
TEST_F(DosSystem, FullDiskKeepsTheFileTheMemberWasToReplace) {
  const std::string image = cwd_ / "FLOPPY.IMG";
  ASSERT_EQ(std::system(("mkfs.fat -C " + image + " 360 >/dev/null").c_str()), 0);
  write_file(cwd_ / "OLD.DAT", "my notes");
  DosRunOptions options;
  options.before = {"imgmount a C:\\FLOPPY.IMG -t floppy >NUL",
                    "copy C:\\OLD.DAT A:\\BIG.DAT >NUL"};
  options.args = "A:\\ /W";
  options.after = {"dir A:\\ /b >D:\\DIR.TXT", "type A:\\BIG.DAT >D:\\BIG.TXT"};
  const DosRunResult r = run(two_members(500000), options);
  EXPECT_EQ(r.level, 7);
  EXPECT_NE(r.out.find("Disk full or write error\r\n"), std::string::npos) << r.out;
  const std::string listing = read_file(programs_ / "DIR.TXT");
  EXPECT_NE(listing.find("BIG.DAT"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("ZUM$"), std::string::npos) << listing;
  EXPECT_EQ(read_file(programs_ / "BIG.TXT"), "my notes");
}

// A member named as a DOS device (in any folder, with any extension) is no file: it is refused
// before the question, and the run goes on.
TEST_F(DosSystem, DeviceNamesAreNoFiles) {
  ArchiveBuilder a;
  for (const char* name : {"AUX", "CON", "NUL.TXT", "PRN.DAT", "COM1"}) a.member(stored(name, "x"));
  a.member(stored("NEXT.TXT", "n")).end_marker();
  DosRunOptions options;
  options.args = "/W";
  const DosRunResult r = run(a, options);
  EXPECT_EQ(r.out,
            "Could not open AUX\r\nCould not open CON\r\nCould not open NUL.TXT\r\n"
            "Could not open PRN.DAT\r\nCould not open COM1\r\n" +
                expanded_ok("NEXT.TXT"));
  EXPECT_EQ(r.level, 1);
  EXPECT_EQ(files_in(cwd_.path()), (std::map<std::string, std::string>{{"NEXT.TXT", "n"}}));
}

TEST_F(DosSystem, DriveThatIsNotThere) {
  DosRunOptions options;
  options.args = "Q:\\";
  const DosRunResult r = run(two_members(10), options);
  // DOSBox answers "path not found" for a letter with no drive behind it, so every member's
  // create fails with a code below 6: the path is named and the run goes on.
  EXPECT_EQ(r.out, "Could not open Q:\\BIG.DAT\r\nCould not open Q:\\NEXT.TXT\r\n");
  EXPECT_EQ(r.level, 1);  // nothing was extracted
}

TEST_F(DosSystem, MemoryTakenByOtherPrograms) {
#if defined(ZUM_DOS_8086)
  // Of DOSBox's 632 KB, 565 KB go to a block of its own: the work area fits, the buffers not;
  // with 560 KB taken they fit.
  const char* too_much = "loadfix -565 >NUL";
  const char* enough = "loadfix -560 >NUL";
#else
  // Of DOSBox's 632 KB, 560 KB go to a block of its own: the work area fits, the buffers not.
  const char* too_much = "loadfix -560 >NUL";
  const char* enough = "loadfix -500 >NUL";
#endif
  DosRunOptions options;
  options.before = {too_much};
  DosRunResult r = run(two_members(10), options);
  EXPECT_EQ(r.out, "Insufficient Memory\r\n");
  EXPECT_EQ(r.level, 2);
  EXPECT_EQ(files_in(cwd_.path()), (std::map<std::string, std::string>{}));

  options.before = {enough};
  r = run(two_members(10), options);
  EXPECT_EQ(r.out, expanded_ok("BIG.DAT") + expanded_ok("NEXT.TXT"));
  EXPECT_EQ(r.level, 0);
}

TEST_F(DosSystem, OldDosOpensTheStoredNameInTheCurrentFolder) {
  DosRunOptions options;
  options.before = {"ver set 2 11 >NUL"};
  DosRunResult r = run(two_members(10), options);
  EXPECT_EQ(r.out, "Could not open TEST.ZUM\r\n");
  EXPECT_EQ(r.level, 1);

  write_file(cwd_ / "TEST.ZUM", sfx_);
  r = run(two_members(10), options);
  EXPECT_EQ(r.out, expanded_ok("BIG.DAT") + expanded_ok("NEXT.TXT"));
  EXPECT_EQ(r.level, 0);
}

}  // namespace
