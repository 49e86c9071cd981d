// What DOSBox does not make by itself, made by HOOK.COM (tests/dos/tools/hook.asm) around the
// extractor: Ctrl-Break while a member is written or takes its name, a critical error at a write
// or a create, a free gap in memory below the program. Each case runs the 8086 extractor and the
// C++ DOS build (the reference) and holds both to the same transcript, exit level and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "archiver/encoders/encoders.h"
#include "archiver/sfx/sfx.h"
#include "dosbox.h"
#include "support/sfx_run.h"
#include "transcripts.h"

namespace {

using namespace zum::testing;
namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

const std::string big_text = [] {
  std::string t;
  for (int i = 0; i < 3000; ++i) t += static_cast<char>('a' + i % 23);
  return t;
}();
const std::string old_text = "my notes";

// BIG.DAT (3,000 bytes, stored: written before its bar moves), P.TXT (method 3: written once
// its bar is full), NEXT.TXT.
ArchiveBuilder three_members() {
  Member packed;
  packed.method = 3;
  packed.name = "P.TXT";
  packed.data = zum::encoders::encode_method3(bytes_of(big_text));
  packed.expanded = bytes_of(big_text);
  ArchiveBuilder a;
  a.member(stored("BIG.DAT", big_text)).member(packed).member(stored("NEXT.TXT", "n"));
  a.end_marker();
  return a;
}

struct EventCase {
  const char* name;
  const char* hook;  // HOOK.COM's switches
  std::string out;
  int level;
  Files after;  // with BIG.DAT holding old_text and P.TXT absent before the run
};

void PrintTo(const EventCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string disk_error = "Disk Error\r\n";
// A run that no event stops.
const std::string all_expanded =
    expanded_ok("BIG.DAT") + expanded_ok("P.TXT") + expanded_ok("NEXT.TXT");
const Files all_files = {{"BIG.DAT", big_text}, {"P.TXT", big_text}, {"NEXT.TXT", "n"}};

// The writes of a run: BIG.DAT's data and, once its bar is full, its end (a write of no bytes);
// P.TXT's data once its bar is full; NEXT.TXT's data and its end.
const EventCase event_cases[] = {
    {"no_event", "", all_expanded, 0, all_files},
    // Ctrl-Break: the temporary file goes, the real name keeps what it held, level 3.
    {"break_while_writing_a_replacement", "b1", expanding("BIG.DAT"), 3, {{"BIG.DAT", old_text}}},
    {"break_after_the_last_byte_of_a_replacement",
     "b2",
     expanding("BIG.DAT") + cells(10) + backs(10),
     3,
     {{"BIG.DAT", old_text}}},
    {"break_while_writing_a_new_file",
     "b3",
     expanded_ok("BIG.DAT") + expanding("P.TXT") + cells(10) + backs(10),
     3,
     {{"BIG.DAT", big_text}}},
    {"break_at_the_last_member",
     "b4",
     expanded_ok("BIG.DAT") + expanded_ok("P.TXT") + expanding("NEXT.TXT"),
     3,
     {{"BIG.DAT", big_text}, {"P.TXT", big_text}}},
    // Ctrl-Break held from the close of a member to its rename: with BREAK on, a break at the
    // delete of the file it replaces or at the rename never falls between the two, and the
    // program leaves BREAK as it found it (else HOOK.COM ends with level 254).
    {"break_held_at_the_delete_of_the_replaced_file", "d1", all_expanded, 0, all_files},
    {"break_held_at_the_rename_of_a_replacement", "r1", all_expanded, 0, all_files},
    {"break_held_at_the_rename_of_a_new_file", "r3", all_expanded, 0, all_files},
    // A critical error fails the call it met (no question), reported as a disk error, level 7.
    {"critical_error_at_a_write",
     "w1",
     expanding("BIG.DAT") + disk_error,
     7,
     {{"BIG.DAT", old_text}}},
    {"critical_error_at_the_end_of_a_replacement",
     "w2",
     expanding("BIG.DAT") + cells(10) + backs(10) + disk_error,
     7,
     {{"BIG.DAT", old_text}}},
    {"critical_error_at_a_later_write",
     "w3",
     expanded_ok("BIG.DAT") + expanding("P.TXT") + cells(10) + backs(10) + disk_error,
     7,
     {{"BIG.DAT", big_text}}},
    {"critical_error_at_the_create", "c1", disk_error, 7, {{"BIG.DAT", old_text}}},
    {"critical_error_at_a_later_create",
     "c2",
     expanded_ok("BIG.DAT") + disk_error,
     7,
     {{"BIG.DAT", big_text}}},
};

class Hooked : public ::testing::Test {
 protected:
  DosRunResult run(const char* stub_path, const ArchiveBuilder& archive, const std::string& hook,
                   const std::string& args) {
    const std::string stub = read_file(stub_path);
    const zum::sfx::Image image =
        zum::sfx::build(Bytes(stub.begin(), stub.end()), archive.bytes(), "TEST.ZUM");
    EXPECT_EQ(image.error, "");
    write_file(programs_ / "TEST.EXE", text_of(image.bytes));
    write_file(programs_ / "HOOK.COM", read_file(ZUM_HOOK_TOOL));
    DosRunOptions options;
    options.args = hook + (hook.empty() ? "" : " ") + "D:\\TEST.EXE" + args;
    return run_in_dosbox(programs_.path(), "HOOK.COM", cwd_.path(), options);
  }
  void clear_folder() {
    for (const auto& entry : fs::directory_iterator(cwd_.path())) fs::remove_all(entry.path());
  }
  TempDir programs_;
  TempDir cwd_;
};

class Events : public Hooked, public ::testing::WithParamInterface<EventCase> {};

TEST_P(Events, BothBuildsAlike) {
  const EventCase& c = GetParam();
  for (const char* stub : {ZUM_DOS_EXTRACTOR_8086, ZUM_DOS_CPP_EXTRACTOR}) {
    SCOPED_TRACE(stub);
    clear_folder();
    write_file(cwd_ / "BIG.DAT", old_text);
    const DosRunResult r = run(stub, three_members(), c.hook, " /W");
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.level, c.level);
    EXPECT_EQ(files_in(cwd_.path()), c.after);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Events, ::testing::ValuesIn(event_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Loaded above a free gap of about 600 paragraphs, the C++ build finds its input buffer placed
// in the gap, out of reach of its near pointers, and gives up; the 8086 build takes its blocks
// wherever DOS puts them.
TEST_F(Hooked, FreeGapBelowTheProgram) {
  ArchiveBuilder a;
  a.member(stored("A.TXT", "a")).member(stored("B.TXT", "b")).end_marker();
  DosRunResult r = run(ZUM_DOS_EXTRACTOR_8086, a, "g600", "");
  EXPECT_EQ(r.out, expanded_ok("A.TXT") + expanded_ok("B.TXT"));
  EXPECT_EQ(r.level, 0);
  EXPECT_EQ(files_in(cwd_.path()), (Files{{"A.TXT", "a"}, {"B.TXT", "b"}}));

  clear_folder();
  r = run(ZUM_DOS_CPP_EXTRACTOR, a, "g600", "");
  EXPECT_EQ(r.out, "Insufficient Memory\r\n");
  EXPECT_EQ(r.level, 2);
  EXPECT_EQ(files_in(cwd_.path()), Files{});
}

}  // namespace
