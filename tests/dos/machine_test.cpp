// The differential harness's emulated machine held to DOSBox: the transcript table's cases, run
// by the DOS extractor on the machine (fuzz/dos_diff), give the transcripts, exit levels and
// files that the table states for DOS, which the same extractor gives in DOSBox.
#include <gtest/gtest.h>

#include <filesystem>

#include "archiver/sfx/sfx.h"
#include "dos_machine.h"
#include "transcripts.h"

namespace {

using namespace zum::testing;

class Machine : public ::testing::TestWithParam<TranscriptCase> {};

void check_case(const TranscriptCase& c, const std::string& stub_path) {
  TempDir programs;
  TempDir cwd;
  for (const std::string& folder : c.folders_before)
    std::filesystem::create_directory(cwd / folder);
  for (const auto& [path, contents] : c.files_before) write_file(cwd / path, contents);
  const std::string stub = read_file(stub_path);
  const zum::sfx::Image image =
      zum::sfx::build(Bytes(stub.begin(), stub.end()), c.archive.bytes(), "TEST.ZUM");
  ASSERT_EQ(image.error, "");
  write_file(programs / "TEST.EXE", text_of(image.bytes));
  zum::dosdiff::MachineOptions o;
  o.work_folder = cwd.path();
  o.program_folder = programs.path();
  o.program_name = "TEST.EXE";
  for (const std::string& word : c.args) o.tail += " " + word;
  o.input = c.input.value_or("");
  const zum::dosdiff::MachineResult r = zum::dosdiff::run_dos_program(o);
  ASSERT_EQ(r.end, zum::dosdiff::MachineResult::End::exited) << r.detail;
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.level, c.level);
  EXPECT_EQ(files_in(cwd.path()), c.files_after);
}

TEST_P(Machine, CppExtractorGivesTheDosTranscript) {
  check_case(GetParam(), ZUM_DOS_CPP_EXTRACTOR);
}

#if defined(ZUM_DOS_EXTRACTOR_8086)
TEST_P(Machine, The8086ExtractorGivesTheDosTranscript) {
  check_case(GetParam(), ZUM_DOS_EXTRACTOR_8086);
}
#endif

INSTANTIATE_TEST_SUITE_P(Transcripts, Machine, ::testing::ValuesIn(transcript_cases(dos_dialect())),
                         [](const ::testing::TestParamInfo<TranscriptCase>& info) {
                           return info.param.name;
                         });

}  // namespace
