// The built zum program run in temporary folders: transcripts, exit statuses and file effects.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "archiver/format.h"
#include "archiver/methods.h"
#include "archiver/writer.h"

namespace zum::archive {
namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spill(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}
void spill(const fs::path& p, const Bytes& bytes) {
  spill(p, std::string(bytes.begin(), bytes.end()));
}

class Zum : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zum-cli-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs zum with args in dir; standard output and error captured through files.
  Result zum(const std::vector<std::string>& args) {
    fs::path out = dir / ".out", err = dir / ".err";
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(127);
      std::vector<char*> argv{const_cast<char*>(ZUM_BINARY)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(ZUM_BINARY, argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  // Names of the entries in a folder, sorted.
  std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir;
};

std::string random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() % 7 == 0 ? rng() : 'a' + rng() % 4);
  return s;
}

// A hand-built archive of stored members with the names given.
Bytes stored_archive(const std::vector<std::pair<std::string, std::string>>& members) {
  std::vector<MemberInput> in;
  for (const auto& [name, data] : members)
    in.push_back({name, Bytes(data.begin(), data.end()), 0x1641, 0});
  return build_archive(in, MethodChoice{}, {});
}

TEST_F(Zum, RoundTripThroughEveryWritableMethod) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"text.txt", "The quick brown fox\r\njumps over the lazy dog.\r\n"},
      {"random.bin", random_bytes(200000, 7)},
      {"empty", ""},
  };
  for (const auto& [name, data] : files) spill(dir / name, data);
  for (const Method& m : methods()) {
    if (m.encode == nullptr || m.expand == nullptr) continue;
    SCOPED_TRACE("method " + std::to_string(m.number));
    std::string n = std::to_string(m.number);
    Result a = zum({"a", "-m", n, "--date", "0x1641", "--time", "0x5A3C", "R.ZUM", "text.txt",
                    "random.bin", "empty"});
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.err, "");
    Result t = zum({"t", "R.ZUM"});
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.out,
              "TEXT.TXT      ok\nRANDOM.BIN    ok\nEMPTY         ok\n"
              "3 members tested, all passed\n");
    EXPECT_EQ(t.err, "");
    Result x = zum({"x", "R.ZUM", "out" + n + "/new"});
    EXPECT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(x.out, "extracted TEXT.TXT\nextracted RANDOM.BIN\nextracted EMPTY\n");
    fs::path out = dir / ("out" + n) / "new";
    EXPECT_EQ(entries(out), (std::vector<std::string>{"EMPTY", "RANDOM.BIN", "TEXT.TXT"}));
    EXPECT_EQ(slurp(out / "TEXT.TXT"), files[0].second);
    EXPECT_EQ(slurp(out / "RANDOM.BIN"), files[1].second);
    EXPECT_EQ(slurp(out / "EMPTY"), "");
    // 0x1641 / 0x5A3C: 1991-02-01 11:17:56 local time.
    std::tm tm{};
    tm.tm_year = 91;
    tm.tm_mon = 1;
    tm.tm_mday = 1;
    tm.tm_hour = 11;
    tm.tm_min = 17;
    tm.tm_sec = 56;
    tm.tm_isdst = -1;
    struct stat st {};
    ASSERT_EQ(stat((out / "RANDOM.BIN").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, std::mktime(&tm));
  }
}

// The size of each member's data, from the headers of an archive of stored-size-known members.
std::vector<std::pair<int, std::uint32_t>> methods_and_sizes(const std::string& archive) {
  std::vector<std::pair<int, std::uint32_t>> out;
  std::size_t at = 0;
  while (at + 29 <= archive.size() && archive[at + 1] != 0) {
    auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(archive[at + i]); };
    std::uint32_t size = b(15) | b(16) << 8 | b(17) << 16 | static_cast<std::uint32_t>(b(18)) << 24;
    out.push_back({b(1), size});
    at += 29 + size;
  }
  return out;
}

TEST_F(Zum, BestKeepsTheSmallerOfMethods10And11) {
  // Text suits one method, noise and long runs may suit the other: each member is judged alone.
  std::string text;
  for (int i = 0; i < 400; ++i)
    text += "line " + std::to_string(i * 7919 % 1000) + " of the text\r\n";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"text.txt", text},
      {"noise.bin", random_bytes(30000, 11)},
      {"runs.bin", std::string(20000, 'a') + std::string(20000, 'b')},
      {"tiny", "x"},
  };
  std::vector<std::string> names;
  for (const auto& [name, data] : files) {
    spill(dir / name, data);
    names.push_back(name);
  }
  auto pack = [&](const std::string& method, const std::string& archive) {
    std::vector<std::string> args = {"a", "-m", method, archive};
    args.insert(args.end(), names.begin(), names.end());
    EXPECT_EQ(zum(args).status, 0) << method;
    return methods_and_sizes(slurp(dir / archive));
  };
  auto ten = pack("10", "TEN.ZUM");
  auto eleven = pack("11", "ELEVEN.ZUM");
  auto best = pack("best", "BEST.ZUM");
  ASSERT_EQ(best.size(), files.size());
  for (std::size_t i = 0; i < best.size(); ++i) {
    EXPECT_EQ(best[i].second, std::min(ten[i].second, eleven[i].second)) << names[i];
    EXPECT_EQ(best[i], best[i].first == 10 ? ten[i] : eleven[i]) << names[i];
  }
  EXPECT_EQ(zum({"t", "BEST.ZUM"}).status, 0);
}

TEST_F(Zum, ListTranscript) {
  spill(dir / "hello.txt", "hello world\n");
  spill(dir / "nil", "");
  spill(dir / "about", "An archive\nof two files.\n");
  spill(dir / "second", "the empty one");
  Result a = zum({"a", "-m", "2", "-c", "about", "--member-comment", "2=second", "--dir-records",
                  "--date", "0x1641", "--time", "0xBF7D", "L.ZUM", "hello.txt", "nil"});
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out,
            "HELLO.TXT     method  2          12 ->         12  100%\n"
            "NIL           method  2           0 ->          0  -\n");
  Result l = zum({"l", "L.ZUM"});
  EXPECT_EQ(l.status, 0);
  EXPECT_EQ(l.err, "");
  EXPECT_EQ(l.out,
            "Archive comment:\n"
            "An archive\n"
            "of two files.\n"
            "\n"
            "Name          Method      Packed    Expanded  Ratio  Date        Time      CRC\n"
            "------------  ------  ----------  ----------  -----  ----------  --------  ----\n"
            "HELLO.TXT          2          12          12   100%  1991-02-01  23:59:58  9778\n"
            "NIL                2           0           0      -  1991-02-01  23:59:58  0000\n"
            "------------  ------  ----------  ----------  -----\n"
            "2 members                     12          12   100%\n"
            "\n"
            "Comment of member 2 (NIL):\n"
            "the empty one\n");
}

TEST_F(Zum, ListAndTestReportDamage) {
  Bytes good = stored_archive({{"A.TXT", "alpha"}, {"B.TXT", "beta"}});
  // Ten bytes of damage in front of the second header, and a flipped data byte in the first.
  Bytes bad(good.begin(), good.begin() + 34);
  bad[29] ^= 0x20;
  bad.insert(bad.end(), 10, 0x33);
  bad.insert(bad.end(), good.begin() + 34, good.end());
  spill(dir / "D.ZUM", bad);
  Result l = zum({"l", "D.ZUM"});
  EXPECT_EQ(l.status, 1);
  EXPECT_NE(l.out.find("\nB.TXT "), std::string::npos) << l.out;
  EXPECT_EQ(l.err, "zum: D.ZUM: bad member header at offset 34\nzum: D.ZUM: skipped 10 bytes\n");
  Result t = zum({"t", "D.ZUM"});
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(t.out,
            "A.TXT         FAILED: CRC mismatch, the data is damaged\n"
            "B.TXT         ok\n"
            "2 members tested, 1 failed\n"
            "The archive is damaged.\n");
  Result x = zum({"x", "D.ZUM", "out"});
  EXPECT_EQ(x.status, 1);
  EXPECT_EQ(x.out, "extracted B.TXT\n");
  EXPECT_EQ(x.err,
            "zum: A.TXT: CRC mismatch, the data is damaged; not extracted\n"
            "zum: D.ZUM: bad member header at offset 34\nzum: D.ZUM: skipped 10 bytes\n");
  EXPECT_EQ(entries(dir / "out"), std::vector<std::string>{"B.TXT"});  // no temporary left
  // A file the damaged member would have replaced stays as it was.
  fs::create_directory(dir / "kept");
  spill(dir / "kept" / "A.TXT", "keep");
  EXPECT_EQ(zum({"x", "--overwrite", "D.ZUM", "kept"}).status, 1);
  EXPECT_EQ(slurp(dir / "kept" / "A.TXT"), "keep");
  EXPECT_EQ(entries(dir / "kept"), (std::vector<std::string>{"A.TXT", "B.TXT"}));

  // A file with neither a member nor an end marker is no archive.
  spill(dir / "NOTE.TXT", "just text\n");
  for (const char* command : {"l", "t", "x"}) {
    Result r = zum({command, "NOTE.TXT"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zum: NOTE.TXT: not a ZUM archive\n");
  }
}

TEST_F(Zum, MethodsWithoutADecoderFailTheTest) {
  Bytes archive = stored_archive({{"A", "a"}});
  archive[1] = 4;
  spill(dir / "M.ZUM", archive);
  Result t = zum({"t", "M.ZUM"});
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(t.out,
            "A             FAILED: compression method 4 is not supported\n"
            "1 member tested, 1 failed\n");
}

TEST_F(Zum, CreateRefusesBadInputAndLeavesNothing) {
  spill(dir / "ok.txt", "fine");
  spill(dir / "longername.txt", "x");
  spill(dir / "sub.txt", "x");
  fs::create_directory(dir / "d");
  spill(dir / "d" / "OK.TXT", "y");
  { std::ofstream big(dir / "big.bin"); }
  fs::resize_file(dir / "big.bin", 30081024);  // one byte more than a member can hold
  spill(dir / "KEEP.ZUM", "old");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"a", "KEEP.ZUM", "ok.txt", "longername.txt"},
       "zum: longername.txt: LONGERNAME.TXT is not a DOS 8.3 name: a DOS name has at most 8 "
       "characters before the dot\n"},
      {{"a", "KEEP.ZUM", "ok.txt", "d/OK.TXT"},
       "zum: d/OK.TXT: a member named OK.TXT is already in the archive\n"},
      {{"a", "KEEP.ZUM", "ok.txt", "missing"},
       "zum: cannot open missing: No such file or directory\n"},
      {{"a", "KEEP.ZUM", "big.bin"},
       "zum: big.bin: too large (30081024 bytes; at most 30081023)\n"},
      {{"a", "KEEP.ZUM", "d"}, "zum: d: not a regular file\n"},
      {{"a", "-c", "missing", "KEEP.ZUM", "ok.txt"},
       "zum: cannot open missing: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    Result r = zum(c.args);
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(slurp(dir / "KEEP.ZUM"), "old");
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"KEEP.ZUM", "big.bin", "d", "longername.txt",
                                                    "ok.txt", "sub.txt"}));
  // An archive that cannot be written (its folder is missing) is reported.
  Result r = zum({"a", "nowhere/X.ZUM", "ok.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zum: cannot write nowhere/X.ZUM: No such file or directory\n");
}

TEST_F(Zum, ReproducibleWithFixedDateAndTime) {
  spill(dir / "a.txt", random_bytes(5000, 1));
  spill(dir / "b.txt", "b");
  std::vector<std::string> args = {"a", "--dir-records", "--date", "0x1641", "--time",
                                   "0", "ONE.ZUM",       "a.txt",  "b.txt"};
  ASSERT_EQ(zum(args).status, 0);
  // Touch the inputs: a new modification time must not change the archive.
  fs::last_write_time(dir / "a.txt", fs::file_time_type::clock::now() - std::chrono::hours(50));
  args[6] = "TWO.ZUM";
  ASSERT_EQ(zum(args).status, 0);
  EXPECT_EQ(slurp(dir / "ONE.ZUM"), slurp(dir / "TWO.ZUM"));
  EXPECT_EQ(slurp(dir / "ONE.ZUM").substr(19, 4), std::string("\x41\x16\x00\x00", 4));
}

TEST_F(Zum, ExtractUsesOnlyTheLastComponentOfHostileNames) {
  fs::create_directory(dir / "dest");
  spill(dir / "H.ZUM", stored_archive({{"../X", "1"},
                                       {"/X", "2"},
                                       {"..\\X", "3"},
                                       {"C:\\X", "4"},
                                       {"", "5"},
                                       {".", "6"},
                                       {"..", "7"}}));
  Result x = zum({"x", "--overwrite", "H.ZUM", "dest"});
  EXPECT_EQ(x.status, 1);
  EXPECT_EQ(x.out, "extracted X\nextracted X\nextracted X\nextracted X\n");
  EXPECT_EQ(x.err,
            "zum: member : the member name gives no file name; not extracted\n"
            "zum: member .: the member name gives no file name; not extracted\n"
            "zum: member ..: the member name gives no file name; not extracted\n");
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"H.ZUM", "dest"}));
  EXPECT_EQ(entries(dir / "dest"), std::vector<std::string>{"X"});
  EXPECT_EQ(slurp(dir / "dest" / "X"), "4");
}

TEST_F(Zum, ExtractNeverFollowsALinkAtTheOutputPath) {
  fs::create_directory(dir / "outside");
  spill(dir / "outside" / "target.txt", "precious");
  spill(dir / "L.ZUM", stored_archive({{"LINK.TXT", "member"}, {"DANGLE.TXT", "member"}}));
  struct Case {
    std::string option;
    int status;
    std::string out;
    std::string err;
    bool links_kept;
  };
  const Case cases[] = {
      {"--fail-existing", 1, "",
       "zum: dest/LINK.TXT exists; not extracted (use --overwrite or --skip)\n"
       "zum: dest/DANGLE.TXT exists; not extracted (use --overwrite or --skip)\n",
       true},
      {"--skip", 0, "skipped LINK.TXT (exists)\nskipped DANGLE.TXT (exists)\n", "", true},
      {"--overwrite", 0, "extracted LINK.TXT\nextracted DANGLE.TXT\n", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    fs::remove_all(dir / "dest");
    fs::create_directory(dir / "dest");
    fs::create_symlink("../outside/target.txt", dir / "dest" / "LINK.TXT");
    fs::create_symlink("../outside/new.txt", dir / "dest" / "DANGLE.TXT");
    Result x = zum({"x", c.option, "L.ZUM", "dest"});
    EXPECT_EQ(x.status, c.status);
    EXPECT_EQ(x.out, c.out);
    EXPECT_EQ(x.err, c.err);
    EXPECT_EQ(fs::is_symlink(dir / "dest" / "LINK.TXT"), c.links_kept);
    EXPECT_EQ(fs::is_symlink(dir / "dest" / "DANGLE.TXT"), c.links_kept);
    if (!c.links_kept) {
      EXPECT_EQ(slurp(dir / "dest" / "LINK.TXT"), "member");
    }
    EXPECT_EQ(entries(dir / "outside"), std::vector<std::string>{"target.txt"});
    EXPECT_EQ(slurp(dir / "outside" / "target.txt"), "precious");
    EXPECT_EQ(entries(dir / "dest"), (std::vector<std::string>{"DANGLE.TXT", "LINK.TXT"}));
  }
}

TEST_F(Zum, SelfExtractingFile) {
  spill(dir / "one.txt", "first member\r\n");
  spill(dir / "two.bin", random_bytes(70000, 3));
  spill(dir / "note", "Read me.\n");
  ASSERT_EQ(
      zum({"a", "-c", "note", "--date", "0x1641", "--time", "0", "S.ZUM", "one.txt", "two.bin"})
          .status,
      0);
  Result s = zum({"sfx", "S.ZUM", "S"});
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.out + s.err, "");
  const std::string archive = slurp(dir / "S.ZUM");
  const std::string image = slurp(dir / "S");
  ASSERT_GT(image.size(), archive.size());
  EXPECT_EQ(image.substr(image.size() - archive.size()), archive);
  mode_t mask = umask(0);
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat((dir / "S").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755 & ~mask);

  // l, t and x read the archive behind the program.
  Result plain = zum({"l", "S.ZUM"});
  Result self = zum({"l", "S"});
  EXPECT_EQ(self.status, 0);
  EXPECT_EQ(self.out, "Self-extracting file: archive at offset " +
                          std::to_string(image.size() - archive.size()) +
                          ", stored name S.ZUM\n\n" + plain.out);
  EXPECT_EQ(zum({"t", "S"}).out, zum({"t", "S.ZUM"}).out);
  Result x = zum({"x", "S", "out"});
  EXPECT_EQ(x.status, 0);
  EXPECT_EQ(slurp(dir / "out" / "TWO.BIN"), slurp(dir / "two.bin"));

  // The program itself extracts into the folder it runs in.
  fs::create_directory(dir / "run");
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir((dir / "run").c_str()) != 0) _exit(127);
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    execl((dir / "S").c_str(), "S", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(slurp(dir / "run" / "ONE.TXT"), "first member\r\n");
  EXPECT_EQ(slurp(dir / "run" / "TWO.BIN"), slurp(dir / "two.bin"));

  fs::copy_file(dir / "S.ZUM", dir / "toolongname.zum");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"sfx", "missing.zum", "M"}, "zum: cannot open missing.zum: No such file or directory\n"},
      {{"sfx", "S.ZUM", "nowhere/M"}, "zum: cannot write nowhere/M: No such file or directory\n"},
      {{"sfx", "toolongname.zum", "M"},
       "zum: toolongname.zum: the archive name \"TOOLONGNAME.ZUM\" is not a DOS file name (up to "
       "8 characters, a dot and up to 3)\n"},
  };
  for (const Case& c : cases) {
    Result r = zum(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fs::exists(dir / "M"));
  }
}

TEST_F(Zum, ProgressOnlyOnATerminal) {
  spill(dir / "a.txt", "a");
  spill(dir / "b.txt", "b");
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    if (chdir(dir.c_str()) != 0 || !freopen(".out", "w", stdout)) _exit(127);
    dup2(slave, STDERR_FILENO);
    execl(ZUM_BINARY, "zum", "a", "-m", "2", "P.ZUM", "a.txt", "b.txt",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  std::string terminal;
  char buf[256];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) terminal.append(buf, n);
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(terminal,
            "\r\x1b[Kzum: adding A.TXT (1 of 2)\r\x1b[Kzum: adding B.TXT (2 of 2)\r\x1b[K");
  EXPECT_EQ(slurp(dir / ".out"),
            "A.TXT         method  2           1 ->          1  100%\n"
            "B.TXT         method  2           1 ->          1  100%\n");
}

TEST_F(Zum, HelpVersionAndUsageErrors) {
  Result help = zum({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: zum COMMAND [OPTION]... ARGUMENT...\n", 0), 0u);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(zum({"x", "-h"}).out, help.out);
  Result version = zum({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "zum 1.0.0\n");

  const char* hint = "Try 'zum --help' for more information.\n";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{}, "no command given"},
      {{"q"}, "unknown command 'q'"},
      {{"a", "A.ZUM"}, "a needs ARCHIVE and at least one FILE"},
      {{"a", "-m", "7", "A.ZUM", "f"}, "unknown method '7' (2, 3, 8, 9, 10, 11 or best)"},
      {{"a", "-m"}, "option -m needs a value"},
      {{"a", "--date", "0x10000", "A.ZUM", "f"},
       "--date needs a 16-bit word such as 0x1641, not '0x10000'"},
      {{"a", "--member-comment", "0=f", "A.ZUM", "f"},
       "--member-comment needs N=FILE with N from 1"},
      {{"a", "-z", "A.ZUM", "f"}, "unknown option '-z' for a"},
      {{"l"}, "l needs ARCHIVE"},
      {{"t", "A", "B"}, "t needs ARCHIVE"},
      {{"x", "--force", "A"}, "unknown option '--force' for x"},
      {{"x", "A", "B", "C"}, "x needs ARCHIVE and at most one DEST"},
      {{"sfx", "A"}, "sfx needs ARCHIVE and OUTPUT"},
  };
  for (const Case& c : cases) {
    Result r = zum(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zum: " + c.message + "\n" + hint);
  }
}

TEST_F(Zum, DoubleDashEndsTheOptions) {
  spill(dir / "-m", "dash");
  Result a = zum({"a", "--", "-D.ZUM", "-m"});
  ASSERT_EQ(a.status, 0) << a.err;
  Result t = zum({"t", "--", "-D.ZUM"});
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.out, "-M            ok\n1 member tested, all passed\n");
}

}  // namespace
}  // namespace zum::archive
