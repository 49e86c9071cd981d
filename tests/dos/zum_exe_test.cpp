// ZUM.EXE in DOSBox against host zum: archives it makes are tested and extracted by zum, archives
// zum makes are listed, tested and extracted by it with zum's own words, damage is reported as
// zum reports it, and a full disk or scarce memory leave the archive as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

#include "dosbox.h"
#include "support/sfx_run.h"

namespace {

using namespace zum::testing;
namespace fs = std::filesystem;

struct HostRun {
  std::string out, err;
  int status = -1;
};

std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Host zum in the folder, its standard output and error apart.
HostRun host(const std::string& cwd, const std::string& args) {
  TempDir t;
  const std::string cmd = "cd " + quoted(cwd) + " && " + quoted(ZUM_EXE) + " " + args + " >" +
                          quoted(t / "out") + " 2>" + quoted(t / "err") + " </dev/null";
  HostRun r;
  const int s = std::system(cmd.c_str());
  r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  r.out = read_file(t / "out");
  r.err = read_file(t / "err");
  return r;
}

// DOS lines end in CR LF, the host's in LF.
std::string unix_lines(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// The lines of ZUM.EXE's transcript that report damage or errors ("zum: ..."), and the rest.
std::string error_lines(const std::string& text) {
  std::istringstream in(unix_lines(text));
  std::string line, out;
  while (std::getline(in, line))
    if (line.rfind("zum: ", 0) == 0) out += line + "\n";
  return out;
}
std::string result_lines(const std::string& text) {
  std::istringstream in(unix_lines(text));
  std::string line, out;
  while (std::getline(in, line))
    if (line.rfind("zum: ", 0) != 0) out += line + "\n";
  return out;
}

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(g());
  return s;
}

std::string text_bytes(std::size_t n) {
  static const char* words[] = {"archive ", "member ",     "the ",     "header ", "DOS ",  "of ",
                                "a ",       "compressed ", "data\r\n", "window ", "tree ", "code "};
  std::mt19937 g(7);
  std::string s;
  while (s.size() < n) s += words[g() % 12];
  return s.substr(0, n);
}

// Runs of equal bytes and the run-length layer's escape byte among them.
std::string run_bytes(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; s.size() < n; ++i)
    s += std::string(1 + i % 300, static_cast<char>(i % 5 == 0 ? 0x90 : i));
  return s.substr(0, n);
}

// The files every round trip carries: text, random bytes, runs, nothing, and one larger than
// 64 KB.
const std::vector<std::pair<std::string, std::string>>& sample_files() {
  static const std::vector<std::pair<std::string, std::string>> files = {
      {"TEXT.TXT", text_bytes(40000)},
      {"RANDOM.BIN", random_bytes(5000, 1)},
      {"RUNS.DAT", run_bytes(20000)},
      {"EMPTY.TXT", ""},
      {"LARGE.TXT", text_bytes(70000) + random_bytes(3000, 2)},
  };
  return files;
}

void write_samples(const std::string& folder) {
  for (const auto& [name, bytes] : sample_files()) write_file(folder + "/" + name, bytes);
}

class ZumExe : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(ZUM_DOS_ARCHIVER, programs_ / "ZUM.EXE");
    fs::copy_file(ZUM_DOS_EXTRACTOR, programs_ / "ZUMSFX.EXE");
  }
  DosRunResult zum(const std::string& args, DosRunOptions o = {}) {
    o.args = args;
    return run_in_dosbox(programs_.path(), "ZUM.EXE", cwd_.path(), o);
  }
  std::string in_cwd(const std::string& name) const { return read_file(cwd_ / name); }
  TempDir programs_;
  TempDir cwd_;
};

// ---- Archives ZUM.EXE makes, with every method, tested and extracted by host zum.

struct PackCase {
  const char* method;  // as typed after /M:
  int text_method;     // the method the text file is stored with
  int random_method;   // and the random bytes
  int short_method;    // and a short text, where method 10 does better than 11
};

class ZumExePacks : public ZumExe, public ::testing::WithParamInterface<PackCase> {};

TEST_P(ZumExePacks, HostZumTestsAndExtractsWhatItMakes) {
  const PackCase c = GetParam();
  write_samples(cwd_.path());
  fs::create_directory(cwd_ / "SUB");
  write_file(cwd_ / "SUB/INNER.TXT", text_bytes(3000));
  fs::create_directories(cwd_ / "SUB/A/B/C/D/E/F");
  write_file(cwd_ / "SUB/A/B/C/D/E/F/NEST.TXT", "deep down");
  write_file(cwd_ / "SHORT.TXT", "hello hello hello hello\r\n");
  const DosRunResult r = zum(std::string("a /M:") + c.method + " OUT *.TXT *.BIN RUNS.DAT SUB");
  ASSERT_EQ(r.level, 0) << r.out;
  const std::string out = unix_lines(r.out);
  EXPECT_NE(out.find("TEXT.TXT      method " + std::string(c.text_method < 10 ? " " : "") +
                     std::to_string(c.text_method) + "       40000 -> "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("RANDOM.BIN    method " + std::string(c.random_method < 10 ? " " : "") +
                     std::to_string(c.random_method) + "        5000 -> "),
            std::string::npos)
      << out;

  EXPECT_NE(out.find("SHORT.TXT     method " + std::string(c.short_method < 10 ? " " : "") +
                     std::to_string(c.short_method) + "          25 -> "),
            std::string::npos)
      << out;

  const HostRun t = host(cwd_.path(), "t OUT.ZUM");
  EXPECT_EQ(t.status, 0) << t.out << t.err;
  EXPECT_NE(t.out.find("8 members tested, all passed"), std::string::npos) << t.out;
  // Members are flat: the file in SUB is a member of its own name.
  TempDir into;
  const HostRun x = host(cwd_.path(), "x OUT.ZUM -d " + quoted(into.path()));
  ASSERT_EQ(x.status, 0) << x.err;
  for (const auto& [name, bytes] : sample_files()) EXPECT_EQ(read_file(into / name), bytes) << name;
  EXPECT_EQ(read_file(into / "INNER.TXT"), text_bytes(3000));
  EXPECT_EQ(read_file(into / "NEST.TXT"), "deep down");
  EXPECT_EQ(read_file(into / "SHORT.TXT"), "hello hello hello hello\r\n");
}

INSTANTIATE_TEST_SUITE_P(Methods, ZumExePacks,
                         ::testing::Values(PackCase{"2", 2, 2, 2}, PackCase{"3", 3, 3, 3},
                                           PackCase{"8", 8, 8, 8}, PackCase{"9", 9, 9, 9},
                                           PackCase{"10", 10, 10, 10}, PackCase{"11", 11, 11, 11},
                                           PackCase{"best", 11, 2, 10}),
                         [](const auto& info) { return std::string("m") + info.param.method; });

// ---- Archives host zum makes, with comments and directory records, read by ZUM.EXE.

class ZumExeReads : public ZumExe, public ::testing::WithParamInterface<const char*> {};

TEST_P(ZumExeReads, ListTestAndExtractAsHostZumDoes) {
  write_samples(cwd_.path());
  write_file(cwd_ / "AC.TXT", "The archive's comment\nover two lines\n");
  write_file(cwd_ / "MC.TXT", "About the runs");
  const HostRun a =
      host(cwd_.path(), std::string("a -q -m ") + GetParam() +
                            " -c AC.TXT --member-comment=3=MC.TXT --dir-records HOST.ZUM "
                            "TEXT.TXT RANDOM.BIN RUNS.DAT EMPTY.TXT LARGE.TXT");
  ASSERT_EQ(a.status, 0) << a.err;

  const DosRunResult l = zum("l host");
  EXPECT_EQ(l.level, 0);
  EXPECT_EQ(unix_lines(l.out), host(cwd_.path(), "l HOST.ZUM").out);

  const DosRunResult t = zum("T HOST.ZUM");
  EXPECT_EQ(t.level, 0);
  EXPECT_EQ(unix_lines(t.out), host(cwd_.path(), "t HOST.ZUM").out);

  fs::create_directory(cwd_ / "OUT");
  const DosRunResult x = zum("x host out\\");
  EXPECT_EQ(x.level, 0) << x.out;
  for (const auto& [name, bytes] : sample_files()) EXPECT_EQ(in_cwd("OUT/" + name), bytes) << name;
}

INSTANTIATE_TEST_SUITE_P(Methods, ZumExeReads, ::testing::Values("2", "3", "8", "9", "10", "11"),
                         [](const auto& info) { return std::string("m") + info.param; });

// ---- Damage: the same reports as host zum gives.

struct DamageCase {
  const char* name;
  std::size_t keep;  // bytes of the archive kept (0: all)
  std::size_t flip;  // a byte whose bits are flipped (0: none)
};

class ZumExeDamage : public ZumExe, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(ZumExeDamage, ReportedAsHostZumReportsIt) {
  const DamageCase c = GetParam();
  write_file(cwd_ / "A.TXT", text_bytes(3000));
  write_file(cwd_ / "B.TXT", text_bytes(2000));
  write_file(cwd_ / "C.TXT", "third");
  write_file(cwd_ / "AC.TXT", "comment");
  ASSERT_EQ(host(cwd_.path(), "a -q -m 2 -c AC.TXT GOOD.ZUM A.TXT B.TXT C.TXT").status, 0);
  std::string bytes = in_cwd("GOOD.ZUM");
  // Offsets: A's header at 0, its data 29..3029, B's header at 3029, its data from 3058, C's
  // header at 5058, the end marker at 5092, the trailer from 5094.
  if (c.flip != 0) bytes[c.flip] = static_cast<char>(bytes[c.flip] ^ 0xFF);
  if (c.keep != 0) bytes.resize(c.keep);
  write_file(cwd_ / "BAD.ZUM", bytes);
  for (const char* command : {"t", "l"}) {
    const HostRun h = host(cwd_.path(), std::string(command) + " BAD.ZUM");
    const DosRunResult d = zum(std::string(command) + " BAD.ZUM");
    EXPECT_EQ(d.level, h.status) << command;
    EXPECT_EQ(error_lines(d.out), h.err) << command;
    EXPECT_EQ(result_lines(d.out), h.out) << command;
    if (std::string(command) == "t") {
      EXPECT_EQ(h.status, 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZumExeDamage,
    ::testing::Values(DamageCase{"data_crc", 0, 100}, DamageCase{"second_header", 0, 3029},
                      DamageCase{"method_byte", 0, 5059}, DamageCase{"cut_in_data", 4000, 0},
                      DamageCase{"cut_in_header", 3040, 0}, DamageCase{"no_end_marker", 5092, 0},
                      DamageCase{"trailer_record", 0, 5094}, DamageCase{"no_end_record", 5110, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Damaged member data of every method: the same reports from ZUM.EXE as from host zum, whose
// decoders are driven by the same loop.
struct DataDamage {
  const char* name;
  const char* method;
  int kind;  // 0 a data byte flipped, 1 the expanded size 100 short, 2 100 long, 3 width byte 14
};

class ZumExeDataDamage : public ZumExe, public ::testing::WithParamInterface<DataDamage> {};

TEST_P(ZumExeDataDamage, ReportedAsHostZumReportsIt) {
  const DataDamage c = GetParam();
  write_file(cwd_ / "A.TXT", text_bytes(30000) + run_bytes(6000));
  write_file(cwd_ / "C.TXT", "third");
  ASSERT_EQ(host(cwd_.path(), std::string("a -q -m ") + c.method + " GOOD.ZUM A.TXT C.TXT").status,
            0);
  std::string bytes = in_cwd("GOOD.ZUM");
  // A's header at 0: its expanded size at 25..28, its data from 29.
  auto le32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return v;
  };
  auto store32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
  };
  const std::uint32_t packed = le32(15);
  if (c.kind == 0) bytes[29 + packed / 2] = static_cast<char>(bytes[29 + packed / 2] ^ 0x5A);
  if (c.kind == 1) store32(25, le32(25) - 100);
  if (c.kind == 2) store32(25, le32(25) + 100);
  if (c.kind == 3) bytes[29] = 14;
  write_file(cwd_ / "BAD.ZUM", bytes);
  const HostRun h = host(cwd_.path(), "t BAD.ZUM");
  const DosRunResult d = zum("t BAD.ZUM");
  EXPECT_EQ(h.status, 1) << h.out;
  EXPECT_EQ(d.level, h.status);
  EXPECT_EQ(error_lines(d.out), h.err);
  EXPECT_EQ(result_lines(d.out), h.out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZumExeDataDamage,
    ::testing::Values(DataDamage{"m2_longer", "2", 1}, DataDamage{"m2_shorter", "2", 2},
                      DataDamage{"m3_flipped", "3", 0}, DataDamage{"m3_longer", "3", 1},
                      DataDamage{"m3_shorter", "3", 2}, DataDamage{"m8_flipped", "8", 0},
                      DataDamage{"m8_longer", "8", 1}, DataDamage{"m8_too_wide", "8", 3},
                      DataDamage{"m9_flipped", "9", 0}, DataDamage{"m10_flipped", "10", 0},
                      DataDamage{"m11_flipped", "11", 0}, DataDamage{"m11_longer", "11", 1},
                      DataDamage{"m11_shorter", "11", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Changing archives: comments stay with their members.

TEST_F(ZumExe, DeleteAndUpdateKeepTheComments) {
  write_file(cwd_ / "A.TXT", "first");
  write_file(cwd_ / "B.TXT", "second");
  write_file(cwd_ / "C.TXT", "third");
  write_file(cwd_ / "AC.TXT", "archive comment");
  write_file(cwd_ / "MA.TXT", "about A");
  write_file(cwd_ / "MC.TXT", "about C");
  ASSERT_EQ(host(cwd_.path(),
                 "a -q -m 11 -c AC.TXT --member-comment=1=MA.TXT --member-comment=3=MC.TXT "
                 "--dir-records --date=0x1641 --time=0 CH.ZUM A.TXT B.TXT C.TXT")
                .status,
            0);
  const DosRunResult d = zum("d ch a.txt");
  ASSERT_EQ(d.level, 0) << d.out;
  EXPECT_EQ(d.out, "deleted A.TXT\r\n");
  std::string listing = host(cwd_.path(), "l CH.ZUM").out;
  EXPECT_NE(listing.find("Archive comment:\narchive comment\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Comment of member 2 (C.TXT):\nabout C\n"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("about A"), std::string::npos) << listing;

  // B's file is newer than its member (dated 1991): it is replaced and goes to the end, while
  // C's comment follows C to its new place. C's file, dated 1985, is older: C stays.
  fs::last_write_time(cwd_ / "C.TXT",
                      fs::last_write_time(cwd_ / "C.TXT") - std::chrono::hours(24 * 365 * 40));
  const DosRunResult u = zum("U CH B.TXT C.TXT");
  ASSERT_EQ(u.level, 0) << u.out;
  EXPECT_EQ(unix_lines(u.out),
            "B.TXT         method  2           6 ->          6  100%  (replaced)\n");
  EXPECT_EQ(host(cwd_.path(), "t CH.ZUM").status, 0);
  listing = host(cwd_.path(), "l CH.ZUM").out;
  EXPECT_NE(listing.find("Archive comment:\narchive comment\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("C.TXT             11"), std::string::npos) << listing;
  EXPECT_LT(listing.find("C.TXT             11"), listing.find("B.TXT             11")) << listing;
  EXPECT_NE(listing.find("Comment of member 1 (C.TXT):\nabout C\n"), std::string::npos) << listing;
}

// A file the plan took that cannot be packed (NUL.TXT opens the NUL device, which gives none of
// its 8 bytes) moves no comment: the members behind it keep theirs, and an old member that it was
// to replace stays, with its own comment.
TEST_F(ZumExe, AFileThatFailsWhenPackedMovesNoComment) {
  struct Case {
    const char* old_files;
    const char* old_comments;
    const char* command;
    const char* members;   // the members afterwards, in order
    const char* comments;  // host zum's comment lines afterwards
  };
  const Case cases[] = {
      // NUL is new; B.TXT replaces member 2.
      {"A.TXT B.TXT", "--member-comment=1=MA.TXT --member-comment=2=MB.TXT", "a ch nul.txt b.txt",
       "A.TXT B.TXT ",
       "Comment of member 1 (A.TXT):\nabout A\n\nComment of member 2 (B.TXT):\nabout B\n"},
      // NUL was to replace member 1: that member stays, behind the kept B.TXT, before A.TXT.
      {"NUL A.TXT B.TXT",
       "--member-comment=1=MN.TXT --member-comment=2=MA.TXT --member-comment=3=MB.TXT",
       "a ch nul.txt a.txt", "B.TXT NUL A.TXT ",
       "Comment of member 1 (B.TXT):\nabout B\n\nComment of member 2 (NUL):\nabout NUL\n\n"
       "Comment of member 3 (A.TXT):\nabout A\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    for (const auto& e : fs::directory_iterator(cwd_.path())) fs::remove_all(e.path());
    write_file(cwd_ / "NUL", "old member");
    write_file(cwd_ / "A.TXT", "first");
    write_file(cwd_ / "B.TXT", "second");
    write_file(cwd_ / "MN.TXT", "about NUL");
    write_file(cwd_ / "MA.TXT", "about A");
    write_file(cwd_ / "MB.TXT", "about B");
    ASSERT_EQ(host(cwd_.path(), std::string("a -q -m 2 ") + c.old_comments +
                                    " --date=0x1641 --time=0 CH.ZUM " + c.old_files)
                  .status,
              0);
    fs::remove(cwd_ / "NUL");
    write_file(cwd_ / "NUL.TXT", "8 bytes!");
    const DosRunResult d = zum(c.command);
    EXPECT_EQ(d.level, 1) << d.out;
    EXPECT_EQ(error_lines(d.out), "zum: NUL: changed while it was being added; skipped\n");
    EXPECT_EQ(host(cwd_.path(), "t CH.ZUM").status, 0);
    const std::string listing = host(cwd_.path(), "l CH.ZUM").out;
    std::istringstream in(listing);
    std::string members;  // the names between the listing's two rules
    int rules = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("---", 0) == 0)
        ++rules;
      else if (rules == 1)
        members += line.substr(0, line.find(' ')) + " ";
    }
    EXPECT_EQ(members, c.members) << listing;
    EXPECT_EQ(listing.substr(listing.find("Comment of member")), c.comments) << listing;
  }
}

TEST_F(ZumExe, AddReplacesTheMemberOfTheSameName) {
  write_file(cwd_ / "A.TXT", "old text");
  ASSERT_EQ(zum("a x a.txt").level, 0);
  write_file(cwd_ / "A.TXT", "new text, longer");
  write_file(cwd_ / "B.TXT", "b");
  const DosRunResult r = zum("a x a.txt b.txt");
  ASSERT_EQ(r.level, 0);
  EXPECT_NE(r.out.find("A.TXT         method  2          16 ->         16  100%  (replaced)"),
            std::string::npos)
      << r.out;
  TempDir into;
  ASSERT_EQ(host(cwd_.path(), "x X.ZUM -d " + quoted(into.path())).status, 0);
  EXPECT_EQ(read_file(into / "A.TXT"), "new text, longer");
  EXPECT_NE(host(cwd_.path(), "l X.ZUM").out.find("2 members"), std::string::npos);
}

// ---- Extraction: the question before a file is replaced, and /W.

struct ReplaceCase {
  const char* args;
  const char* answer;
  const char* kept;  // what the file holds afterwards
  bool asks;
};

class ZumExeReplace : public ZumExe, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ZumExeReplace, AsksBeforeItReplaces) {
  const ReplaceCase c = GetParam();
  write_file(cwd_ / "A.TXT", "archived");
  ASSERT_EQ(host(cwd_.path(), "a -q R.ZUM A.TXT").status, 0);
  write_file(cwd_ / "A.TXT", "mine");
  DosRunOptions o;
  o.input = c.answer;
  const DosRunResult r = zum(c.args, o);
  EXPECT_EQ(r.level, 0);
  EXPECT_EQ(in_cwd("A.TXT"), c.kept);
  EXPECT_EQ(r.out.find("A.TXT exists.  Overwrite it? [Y/N]:") != std::string::npos, c.asks)
      << r.out;
  EXPECT_EQ(fs::exists(cwd_ / "ZUM$0000.TMP"), false);
}

INSTANTIATE_TEST_SUITE_P(Answers, ZumExeReplace,
                         ::testing::Values(ReplaceCase{"x r", "n", "mine", true},
                                           ReplaceCase{"x r", "y", "archived", true},
                                           ReplaceCase{"x r", "", "mine", true},
                                           ReplaceCase{"x r /W", "", "archived", false},
                                           ReplaceCase{"-w X R", "", "archived", false}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// ---- sfx: the same program as host zum makes, and it runs.

TEST_F(ZumExe, SfxMatchesHostZumAndRuns) {
  write_samples(cwd_.path());
  ASSERT_EQ(zum("a pack *.*").level, 0);
  const DosRunResult s = zum("sfx pack");
  ASSERT_EQ(s.level, 0) << s.out;
  TempDir other;
  fs::copy_file(cwd_ / "PACK.ZUM", other / "PACK.ZUM");
  ASSERT_EQ(host(other.path(), "sfx --stub dos PACK.ZUM PACK.EXE").status, 0);
  EXPECT_EQ(in_cwd("PACK.EXE"), read_file(other / "PACK.EXE"));

  TempDir run_dir;
  fs::copy_file(cwd_ / "PACK.EXE", programs_ / "PACK.EXE");
  const DosRunResult r = run_in_dosbox(programs_.path(), "PACK.EXE", run_dir.path());
  EXPECT_EQ(r.level, 0) << r.out;
  for (const auto& [name, bytes] : sample_files()) EXPECT_EQ(read_file(run_dir / name), bytes);

  // A damaged archive is not made self-extracting.
  std::string bad = in_cwd("PACK.ZUM");
  bad[100] = static_cast<char>(bad[100] ^ 0x55);
  write_file(cwd_ / "BAD.ZUM", bad);
  const DosRunResult b = zum("sfx bad");
  EXPECT_EQ(b.level, 1);
  EXPECT_NE(b.out.find("; no self-extracting file made"), std::string::npos) << b.out;
  EXPECT_FALSE(fs::exists(cwd_ / "BAD.EXE"));
}

// Archives that a command will not change or make self-extracting: each refusal in its own words,
// and the archive as it was.
TEST_F(ZumExe, RefusalsSayWhyAndLeaveTheArchive) {
  write_file(cwd_ / "A.TXT", "first");
  write_file(cwd_ / "X.ZUM", "not an archive at all");
  ASSERT_EQ(host(cwd_.path(), "a -q -m 2 --date=0x1641 --time=0 GOOD.ZUM A.TXT").status, 0);
  ASSERT_EQ(host(cwd_.path(), "sfx --stub dos GOOD.ZUM S.EXE").status, 0);
  const std::string good = in_cwd("GOOD.ZUM");
  write_file(cwd_ / "CUT.ZUM", good.substr(0, good.size() - 2));  // no end record
  // 41 members, each with a comment: more trailer records than ZUM.EXE holds.
  std::string names, comments;
  for (int i = 1; i <= 41; ++i) {
    std::string n = "F";
    n += std::to_string(i);
    n += ".TXT";
    write_file(cwd_ / n, n);
    names += ' ';
    names += n;
    comments += " --member-comment=";
    comments += std::to_string(i);
    comments += '=';
    comments += n;
  }
  ASSERT_EQ(host(cwd_.path(), "a -q -m 2" + comments + " MANY.ZUM" + names).status, 0);

  struct Case {
    const char* command;
    const char* archive;
    const char* out;  // the error lines
    int level = 1;
  };
  const Case cases[] = {
      {"a x a.txt", "X.ZUM", "zum: X.ZUM: not a ZUM archive; it is left as it is\n"},
      {"a s.exe a.txt", "S.EXE",
       "zum: S.EXE: a self-extracting file; change the archive it was made from (it is left as "
       "it is)\n"},
      {"d cut a.txt", "CUT.ZUM",
       "zum: CUT.ZUM: the archive is damaged (the trailer has no end record); it is left as it is "
       "('zum t' shows more)\n"},
      {"sfx cut", "CUT.ZUM",
       "zum: CUT.ZUM: the archive is damaged (the trailer has no end record); no self-extracting "
       "file made\n"},
      {"sfx s.exe", "S.EXE",
       "zum: S.EXE: already a self-extracting file; no self-extracting file made\n"},
      {"d many f1.txt", "MANY.ZUM",
       "zum: MANY.ZUM: more trailer records than ZUM.EXE changes; it is left as it is\n"},
      {"l many", "MANY.ZUM",
       "zum: MANY.ZUM: more trailer records than ZUM.EXE shows; the rest are not shown\n", 0},
      {"d good q.txt", "GOOD.ZUM",
       "zum: GOOD.ZUM: no member matches q.txt\nzum: GOOD.ZUM: not changed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string before = in_cwd(c.archive);
    const DosRunResult r = zum(c.command);
    EXPECT_EQ(r.level, c.level) << r.out;
    EXPECT_EQ(error_lines(r.out), c.out);
    EXPECT_EQ(in_cwd(c.archive), before);
  }
  EXPECT_FALSE(fs::exists(cwd_ / "CUT.EXE"));
}

// ---- What only DOS shows: a full disk, scarce memory, the command line.

TEST_F(ZumExe, FullDiskLeavesTheOldArchive) {
  write_file(cwd_ / "SMALL.TXT", "small");
  ASSERT_EQ(host(cwd_.path(), "a -q -m 2 OLD.ZUM SMALL.TXT").status, 0);
  write_file(cwd_ / "BIG.BIN", random_bytes(400000, 3));
  const std::string image = cwd_ / "FLOPPY.IMG";
  ASSERT_EQ(std::system(("mkfs.fat -C " + image + " 360 >/dev/null").c_str()), 0);
  DosRunOptions o;
  o.before = {"imgmount a C:\\FLOPPY.IMG -t floppy >NUL", "copy C:\\OLD.ZUM A:\\OLD.ZUM >NUL"};
  o.after = {"dir A:\\ /b >D:\\DIR.TXT", "copy A:\\OLD.ZUM D:\\AFTER.ZUM >NUL"};
  const DosRunResult r = zum("a A:\\OLD.ZUM BIG.BIN", o);
  EXPECT_EQ(r.level, 7) << r.out;
  EXPECT_EQ(r.out, "zum: A:\\OLD.ZUM: the disk is full; left as it was\r\n");
  EXPECT_EQ(read_file(programs_ / "AFTER.ZUM"), in_cwd("OLD.ZUM"));
  const std::string listing = read_file(programs_ / "DIR.TXT");
  EXPECT_EQ(listing.find("ZUM$"), std::string::npos) << listing;
}

TEST_F(ZumExe, FullDiskKeepsTheFileAMemberWasToReplace) {
  write_file(cwd_ / "BIG.BIN", random_bytes(400000, 4));
  ASSERT_EQ(host(cwd_.path(), "a -q -m 2 BIG.ZUM BIG.BIN").status, 0);
  const std::string image = cwd_ / "FLOPPY.IMG";
  ASSERT_EQ(std::system(("mkfs.fat -C " + image + " 360 >/dev/null").c_str()), 0);
  write_file(cwd_ / "OLD.BIN", "my notes");
  DosRunOptions o;
  o.before = {"imgmount a C:\\FLOPPY.IMG -t floppy >NUL", "copy C:\\OLD.BIN A:\\BIG.BIN >NUL"};
  o.after = {"dir A:\\ /b >D:\\DIR.TXT", "copy A:\\BIG.BIN D:\\AFTER.BIN >NUL"};
  const DosRunResult r = zum("x big A:\\ /w", o);
  EXPECT_EQ(r.level, 7) << r.out;
  EXPECT_EQ(r.out, "zum: A:\\BIG.BIN: the disk is full; not extracted\r\n");
  EXPECT_EQ(read_file(programs_ / "AFTER.BIN"), "my notes");
  const std::string listing = read_file(programs_ / "DIR.TXT");
  EXPECT_EQ(listing.find("ZUM$"), std::string::npos) << listing;
}

// A self-extracting file is read as its archive; a folder named without its backslash is where
// the members go; u with nothing newer changes nothing and says nothing.
TEST_F(ZumExe, FoldersSelfExtractingFilesAndNothingNewer) {
  write_samples(cwd_.path());
  ASSERT_EQ(host(cwd_.path(), "a -q P.ZUM TEXT.TXT RUNS.DAT").status, 0);
  ASSERT_EQ(host(cwd_.path(), "sfx --stub dos P.ZUM P.EXE").status, 0);
  fs::create_directory(cwd_ / "OUT");
  const DosRunResult x = zum("x p.exe out *.dat");
  EXPECT_EQ(x.level, 0) << x.out;
  EXPECT_EQ(x.out, "extracted RUNS.DAT\r\n");
  EXPECT_EQ(in_cwd("OUT/RUNS.DAT"), run_bytes(20000));
  EXPECT_FALSE(fs::exists(cwd_ / "OUT/TEXT.TXT"));

  const std::string before = in_cwd("P.ZUM");
  const DosRunResult u = zum("u p text.txt runs.dat");
  EXPECT_EQ(u.level, 0);
  EXPECT_EQ(u.out, "");
  EXPECT_EQ(in_cwd("P.ZUM"), before);

  const DosRunResult none = zum("x p none.txt");
  EXPECT_EQ(none.level, 1);
  EXPECT_EQ(none.out, "zum: P.ZUM: no member matches none.txt\r\n");
}

// Ctrl-Break in the middle of the work (BREAKIN.COM calls INT 23h at the eighth write to a
// file): the archive, or the file a member was to replace, stays as it was, and no temporary
// file is left.
struct BreakCase {
  const char* name;
  const char* args;
  const char* watched;  // the file that must stay as it was
};

class ZumExeBreak : public ZumExe, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(ZumExeBreak, LeavesWhatWasThere) {
  const BreakCase c = GetParam();
  write_file(cwd_ / "SMALL.TXT", "small");
  write_file(cwd_ / "BIG.BIN", random_bytes(100000, 5));
  ASSERT_EQ(host(cwd_.path(), "a -q -m 2 BIG.ZUM BIG.BIN").status, 0);
  ASSERT_EQ(host(cwd_.path(), "a -q -m 2 OLD.ZUM SMALL.TXT").status, 0);
  write_file(cwd_ / "BIG.BIN", "mine");
  const std::string before = in_cwd(c.watched);
  fs::copy_file(ZUM_BREAKIN, programs_ / "BREAKIN.COM");
  DosRunOptions o;
  o.before = {"D:\\BREAKIN.COM"};
  const DosRunResult r = zum(c.args, o);
  EXPECT_EQ(r.level, 3) << r.out;
  EXPECT_EQ(in_cwd(c.watched), before);
  for (const auto& entry : fs::directory_iterator(cwd_.path()))
    EXPECT_NE(entry.path().filename().string().substr(0, 4), "ZUM$");
}

INSTANTIATE_TEST_SUITE_P(Cases, ZumExeBreak,
                         ::testing::Values(BreakCase{"adding", "a /m:2 old big.zum", "OLD.ZUM"},
                                           BreakCase{"extracting", "x big /w", "BIG.BIN"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file larger than a member may be is reported and left out (by the size in its directory
// entry, before it is read).
TEST_F(ZumExe, FileTooLargeForAMember) {
  fs::resize_file((write_file(cwd_ / "HUGE.BIN", ""), cwd_ / "HUGE.BIN"), 30081024);
  const DosRunResult r = zum("a big huge.bin");
  EXPECT_EQ(r.level, 1);
  EXPECT_EQ(r.out,
            "zum: HUGE.BIN: too large (30081024 bytes; at most 30081023); skipped\r\n"
            "zum: BIG.ZUM: not written\r\n");
  EXPECT_FALSE(fs::exists(cwd_ / "BIG.ZUM"));
}

// ---- One answer from both programs: the member patterns, and the archives they write.

// Each pattern chooses the same members in ZUM.EXE as in host zum, and those the table gives.
TEST_F(ZumExe, PatternsChooseWhatHostZumChooses) {
  const char* const names[] = {"A.TXT", "AB.TXT", "ABC", "AXBXC.TXT", "B.T", "README", "X_Y.DAT"};
  std::string list;
  for (const char* name : names) write_file(cwd_ / name, name), list += std::string(" ") + name;
  ASSERT_EQ(host(cwd_.path(), "a -q -m 2 ARC.ZUM" + list).status, 0);
  struct Case {
    const char* pattern;
    const char* chosen;  // the members tested, "" for none
  };
  const Case cases[] = {
      {"*.*", "A.TXT AB.TXT ABC AXBXC.TXT B.T README X_Y.DAT"},
      {"*", "A.TXT AB.TXT ABC AXBXC.TXT B.T README X_Y.DAT"},
      {"*.txt", "A.TXT AB.TXT AXBXC.TXT"},
      {"a*", "A.TXT AB.TXT ABC AXBXC.TXT"},
      {"?.T*", "A.TXT B.T"},
      {"a*b*.t?t", "AB.TXT AXBXC.TXT"},
      {"*x*", "A.TXT AB.TXT AXBXC.TXT X_Y.DAT"},  // TXT holds an X
      {"???", "ABC B.T"},
      {"ab?", "ABC"},
      {"*c", "ABC"},
      {"**t", "A.TXT AB.TXT AXBXC.TXT B.T X_Y.DAT"},
      {"x_y.dat", "X_Y.DAT"},
      {"*.", ""},        // a dot stands for itself: no name ends in one
      {"readme.*", ""},  // nor has README a dot; only *.* itself is every name
      {"a.txt?", ""},    // ? stands for one character, never for none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const DosRunResult d = zum(std::string("t ARC.ZUM ") + c.pattern);
    const HostRun h = host(cwd_.path(), std::string("t ARC.ZUM ") + quoted(c.pattern));
    EXPECT_EQ(result_lines(d.out), h.out);
    EXPECT_EQ(error_lines(d.out), h.err);
    EXPECT_EQ(d.level, h.status);
    std::istringstream in(h.out);
    std::string line, chosen;
    while (std::getline(in, line))
      if (line.size() > 4 && line.compare(line.size() - 4, 4, "  ok") == 0)
        chosen += (chosen.empty() ? "" : " ") + line.substr(0, line.find(' '));
    EXPECT_EQ(chosen, c.chosen);
  }
}

// ZUM.EXE's archive is host zum's from the same files, dates and method, byte for byte: the
// member headers, the end marker and the end record; and after d, the trailer carried over.
TEST_F(ZumExe, WritesTheArchiveHostZumWrites) {
  write_file(cwd_ / "A.TXT", "first");
  write_file(cwd_ / "LONGNAME.TXT", text_bytes(3000));
  write_file(cwd_ / "EMPTY", "");
  write_file(cwd_ / "C.TXT", "third");
  for (const char* name : {"A.TXT", "LONGNAME.TXT", "EMPTY", "C.TXT"})
    fs::last_write_time(cwd_ / name, fs::last_write_time(cwd_ / "A.TXT"));
  const DosRunResult a = zum("a dos.zum a.txt longname.txt empty c.txt /m:2");
  ASSERT_EQ(a.level, 0) << a.out;
  const std::string made = in_cwd("DOS.ZUM");
  ASSERT_GT(made.size(), 23u);
  const auto word = [&made](std::size_t at) {
    return std::to_string(static_cast<unsigned char>(made[at]) |
                          static_cast<unsigned char>(made[at + 1]) << 8);
  };
  const std::string dated = " --date=" + word(19) + " --time=" + word(21);
  ASSERT_EQ(
      host(cwd_.path(), "a -q -m 2" + dated + " HOST.ZUM A.TXT LONGNAME.TXT EMPTY C.TXT").status,
      0);
  EXPECT_EQ(made, in_cwd("HOST.ZUM"));

  write_file(cwd_ / "AC.TXT", "archive comment");
  write_file(cwd_ / "MA.TXT", "about A");
  write_file(cwd_ / "MC.TXT", "about C");
  ASSERT_EQ(host(cwd_.path(),
                 "a -q -m 2 -c AC.TXT --member-comment=1=MA.TXT "
                 "--member-comment=4=MC.TXT" +
                     dated + " CH.ZUM A.TXT LONGNAME.TXT EMPTY C.TXT")
                .status,
            0);
  fs::copy_file(cwd_ / "CH.ZUM", cwd_ / "HOSTCH.ZUM");
  const DosRunResult d = zum("d ch longname.txt a.txt");
  ASSERT_EQ(d.level, 0) << d.out;
  ASSERT_EQ(host(cwd_.path(), "d -q HOSTCH.ZUM LONGNAME.TXT A.TXT").status, 0);
  EXPECT_EQ(in_cwd("CH.ZUM"), in_cwd("HOSTCH.ZUM"));
}

// A record of a member the archive does not have goes when the archive is rewritten, in both
// programs: it never comes to belong to a member added later.
TEST_F(ZumExe, ARecordOfNoMemberIsNotCarried) {
  write_file(cwd_ / "A.TXT", "first");
  write_file(cwd_ / "B.TXT", "second");
  write_file(cwd_ / "C.TXT", "third");
  write_file(cwd_ / "MA.TXT", "about A");
  ASSERT_EQ(host(cwd_.path(),
                 "a -q -m 2 --member-comment=1=MA.TXT --date=0x1641 --time=0 "
                 "OLD.ZUM A.TXT B.TXT")
                .status,
            0);
  std::string old = in_cwd("OLD.ZUM");
  ASSERT_EQ(old.substr(old.size() - 2), std::string("\xFE\x00", 2));
  old.resize(old.size() - 2);
  old += std::string("\xFE\x01\x03\x00\x05\x00\x00\x00", 8) + "stale" + std::string("\xFE\x00", 2);
  const std::string about_a = "Comment of member 1 (A.TXT):\nabout A\n";
  ASSERT_NE((write_file(cwd_ / "OLD.ZUM", old), host(cwd_.path(), "l OLD.ZUM").out).find("stale"),
            std::string::npos);
  for (const char* change : {"a", "d"}) {
    SCOPED_TRACE(change);
    const bool add = *change == 'a';
    write_file(cwd_ / "DOS.ZUM", old);
    write_file(cwd_ / "HOST.ZUM", old);
    const DosRunResult d = zum(std::string(change) + (add ? " dos c.txt" : " dos b.txt"));
    ASSERT_EQ(d.level, 0) << d.out;
    const HostRun h = host(
        cwd_.path(), std::string(change) + (add ? " -q HOST.ZUM C.TXT" : " -q HOST.ZUM B.TXT"));
    ASSERT_EQ(h.status, 0) << h.err;
    for (const char* archive : {"l DOS.ZUM", "l HOST.ZUM"}) {
      const std::string listing = host(cwd_.path(), archive).out;
      EXPECT_EQ(listing.find("stale"), std::string::npos) << archive << "\n" << listing;
      EXPECT_NE(listing.find(about_a), std::string::npos) << archive << "\n" << listing;
    }
    if (!add) {
      EXPECT_EQ(in_cwd("DOS.ZUM"), in_cwd("HOST.ZUM"));
    }
  }
}

struct MemoryCase {
  const char* loadfix;
  const char* out;  // how the transcript begins
  int level;
  const char* free;  // what MEM says
};

class ZumExeMemory : public ZumExe, public ::testing::WithParamInterface<MemoryCase> {};

// With 256 KB of conventional memory free it works; with less than it needs it says so.
TEST_P(ZumExeMemory, NeedsItsMemory) {
  const MemoryCase c = GetParam();
  write_file(cwd_ / "A.TXT", text_bytes(5000));
  DosRunOptions o;
  o.before = {c.loadfix, "mem >D:\\MEM.TXT"};
  const DosRunResult r = zum("a m a.txt", o);
  const std::string mem = read_file(programs_ / "MEM.TXT");
  EXPECT_NE(mem.find(c.free), std::string::npos) << mem;
  EXPECT_EQ(r.level, c.level) << mem;
  EXPECT_EQ(unix_lines(r.out).substr(0, std::string(c.out).size()), c.out);
  EXPECT_EQ(fs::exists(cwd_ / "M.ZUM"), c.level == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Free, ZumExeMemory,
    ::testing::Values(MemoryCase{ZUM_LOADFIX_256K, "A.TXT         method 11        5000 -> ", 0,
                                 "256 Kb free conventional memory"},
                      MemoryCase{ZUM_LOADFIX_TOO_LITTLE, "Insufficient Memory\n", 2,
                                 "206 Kb free conventional memory"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

struct UsageCase {
  const char* args;
  int level;
  const char* first_line;
};

class ZumExeUsage : public ZumExe, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(ZumExeUsage, CommandLine) {
  const UsageCase c = GetParam();
  const DosRunResult r = zum(c.args);
  EXPECT_EQ(r.level, c.level);
  EXPECT_EQ(r.out.substr(0, r.out.find("\r\n")), c.first_line) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZumExeUsage,
    ::testing::Values(UsageCase{"", 2, "ZUM: create, change, list, test and extract ZUM archives"},
                      UsageCase{"/?", 0,
                                "ZUM: create, change, list, test and extract ZUM archives"},
                      UsageCase{"q x", 2, "zum: unknown command: q"},
                      UsageCase{"a x /m:7 a", 2, "zum: unknown method: 7"},
                      UsageCase{"l x /z", 2, "zum: unknown switch: /z"},
                      UsageCase{"l", 2, "zum: no archive named after l"},
                      UsageCase{"l none", 1, "zum: cannot open NONE.ZUM: file not found"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
