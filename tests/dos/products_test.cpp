// The delivered DOS programs: SUITE.EXE and GALLERY.EXE unpack in DOSBox with the transcript a
// user sees and the staged files; the archiver reads them; WIPE.EXE is the one SUITE.EXE carries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "archiver/sfx/sfx.h"
#include "dosbox.h"
#include "support/sfx_run.h"
#include "tests/support/split.h"
#include "transcripts.h"

namespace {

using namespace zum::testing;
namespace fs = std::filesystem;

const std::string dist = ZUM_DIST_BIN;

// The product with its archive carried by another extractor program.
std::string restubbed(const std::string& product, const std::string& stub_path) {
  const std::string file = read_file(dist + "/" + product);
  const Bytes bytes(file.begin(), file.end());
  const zum::sfx::SelfInfo self = zum::sfx::find_self_record(bytes);
  EXPECT_TRUE(self.found);
  const std::string stub = read_file(stub_path);
  const zum::sfx::Image image = zum::sfx::build(
      Bytes(stub.begin(), stub.end()),
      std::span<const std::uint8_t>(bytes).subspan(self.archive_offset), self.stored_name);
  EXPECT_EQ(image.error, "");
  return text_of(image.bytes);
}

// Unpacks the product in an empty folder of DOSBox and checks what the user sees and gets;
// with a stub, the product's archive behind that extractor program.
void check_unpacking(const std::string& product, const std::string& members,
                     const std::string& comment, const std::string& stage,
                     const std::string& stub = "") {
  TempDir programs;
  TempDir cwd;
  if (stub.empty()) {
    fs::copy_file(dist + "/" + product, programs / product);
  } else {
    write_file(programs / product, restubbed(product, stub));
  }
  const DosRunResult r = run_in_dosbox(programs.path(), product, cwd.path());
  std::string expected = comment.empty() ? "" : comment + "\r\n";
  std::map<std::string, std::string> files;
  for (const std::string& name : split(members)) {
    expected += expanded_ok(name);
    files[name] = read_file(stage + "/" + name);
  }
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.level, 0);
  EXPECT_EQ(files_in(cwd.path()), files);
}

TEST(DosProducts, SuiteUnpacksItsEightFilesAfterItsBanner) {
  check_unpacking("SUITE.EXE", ZUM_DOS_SUITE_MEMBERS, read_file(dist + "/SUITEDOS.CMT"),
                  ZUM_DOS_SUITE_STAGE);
}

TEST(DosProducts, GalleryUnpacksTwentyThreePictures) {
  check_unpacking("GALLERY.EXE", ZUM_GALLERY_MEMBERS, "", ZUM_GALLERY_STAGE);
}

// The same archives behind the C++ DOS build, the reference.
TEST(DosProducts, SuiteUnpacksBehindTheCppExtractor) {
  check_unpacking("SUITE.EXE", ZUM_DOS_SUITE_MEMBERS, read_file(dist + "/SUITEDOS.CMT"),
                  ZUM_DOS_SUITE_STAGE, ZUM_DOS_CPP_EXTRACTOR);
}

TEST(DosProducts, GalleryUnpacksBehindTheCppExtractor) {
  check_unpacking("GALLERY.EXE", ZUM_GALLERY_MEMBERS, "", ZUM_GALLERY_STAGE, ZUM_DOS_CPP_EXTRACTOR);
}

TEST(DosProducts, SuiteCarriesTheDosWipe) {
  EXPECT_EQ(read_file(dist + "/WIPE.EXE"), read_file(ZUM_DOS_WIPE));
  EXPECT_EQ(read_file(std::string(ZUM_DOS_SUITE_STAGE) + "/WIPE.EXE"), read_file(ZUM_DOS_WIPE));
  EXPECT_EQ(split(ZUM_DOS_SUITE_MEMBERS).size(), 10u);  // the documents, DOS.TXT, three programs
}

// Here the host's archiver reads the DOS programs directly, with no emulator: a zero from
// std::system means that the shell ran the command and it exited with 0.
TEST(DosProducts, TheArchiverListsTestsAndExtractsThem) {
  const std::string zum = ZUM_EXE;
  for (const std::string product : {"SUITE.EXE", "GALLERY.EXE"}) {
    TempDir out;
    const std::string list = out / "list.txt";
    EXPECT_EQ(std::system((zum + " l " + dist + "/" + product + " >" + list).c_str()), 0);
    // The exit status alone would not show that the file was recognised as a program with an
    // archive behind it, so the listing has to say so.
    EXPECT_NE(read_file(list).find("Self-extracting file: archive at offset"), std::string::npos);
    EXPECT_EQ(std::system((zum + " t " + dist + "/" + product + " >/dev/null").c_str()), 0);
    const std::string into = out / "x";
    EXPECT_EQ(
        std::system((zum + " x " + dist + "/" + product + " -d " + into + " >/dev/null").c_str()),
        0);
    // The two products differ in member list and stage folder, and both choices must follow the
    // same flag.
    const bool suite = product == "SUITE.EXE";
    const std::string stage = suite ? ZUM_DOS_SUITE_STAGE : ZUM_GALLERY_STAGE;
    std::map<std::string, std::string> files;
    for (const std::string& name : split(suite ? ZUM_DOS_SUITE_MEMBERS : ZUM_GALLERY_MEMBERS)) {
      files[name] = read_file(stage + "/" + name);
    }
    EXPECT_EQ(files_in(into), files) << product;
  }
}

}  // namespace
