// The transcript table run against one build of the extractor: the host's (its test build run
// as a self-extracting file) or the DOS one (in DOSBox).
#include <gtest/gtest.h>

#include <filesystem>

#include "archiver/sfx/sfx.h"
#include "dosbox.h"
#include "transcripts.h"

namespace {

using namespace zum::testing;

#if defined(ZUM_DOS_EXTRACTOR)
// The build decides which extractor is tested, and the dialect has to match it because the
// expected transcripts are made from it at the end of the file.
const Dialect dialect = dos_dialect();
#else
const Dialect dialect = host_dialect();
#endif

class Table : public ::testing::TestWithParam<TranscriptCase> {};

// Folders come first because a file may belong in one of them. create_directory makes a single
// level, so a nested folder must be listed after its parent.
void prepare(const TranscriptCase& c, const std::string& cwd) {
  for (const std::string& folder : c.folders_before)
    std::filesystem::create_directory(cwd + "/" + folder);
  for (const auto& [path, contents] : c.files_before) write_file(cwd + "/" + path, contents);
}

#if defined(ZUM_DOS_EXTRACTOR)
TEST_P(Table, InDosBox) {
  const TranscriptCase& c = GetParam();
  TempDir programs;
  TempDir cwd;
  prepare(c, cwd.path());
  const std::string stub = read_file(ZUM_DOS_EXTRACTOR);
  const zum::sfx::Image image =
      zum::sfx::build(Bytes(stub.begin(), stub.end()), c.archive.bytes(), "TEST.ZUM");
  // A failed build leaves no usable program to run, so the test stops here instead of going on to
  // misleading mismatches.
  ASSERT_EQ(image.error, "");
  write_file(programs / "TEST.EXE", text_of(image.bytes));
  std::string tail;
  // DOS takes one command tail, not separate words: A and B become "A B", with no space in front
  // of the first.
  for (const std::string& word : c.args) tail += (tail.empty() ? "" : " ") + word;
  DosRunOptions options;
  options.args = tail;
  options.input = c.input;
  const DosRunResult r = run_in_dosbox(programs.path(), "TEST.EXE", cwd.path(), options);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.level, c.level);
  EXPECT_EQ(files_in(cwd.path()), c.files_after);
}
#else
// Arguments go over as a list here, with no joining. The self-extracting file is made in work so
// that it does not turn up among the files compared in cwd.
TEST_P(Table, OnTheHost) {
  const TranscriptCase& c = GetParam();
  TempDir work;
  TempDir cwd;
  prepare(c, cwd.path());
  const std::string sfx = make_sfx(c.archive.bytes(), work.path());
  RunOptions options;
  options.args = c.args;
  options.input = c.input;
  const RunResult r = run_program(sfx, cwd.path(), options);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.exit_code, c.level);
  EXPECT_EQ(files_in(cwd.path()), c.files_after);
}
#endif

// The case's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Transcripts, Table, ::testing::ValuesIn(transcript_cases(dialect)),
                         [](const ::testing::TestParamInfo<TranscriptCase>& info) {
                           return info.param.name;
                         });

}  // namespace
