// The built zum program run in temporary folders: transcripts, exit statuses and file effects.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <clocale>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archiver/expand.h"
#include "archiver/format.h"
#include "archiver/methods.h"
#include "archiver/reader.h"
#include "archiver/sfx/sfx.h"
#include "archiver/writer.h"
#include "extractor/crc16.h"
#include "tests/archiver/zum_shell.h"

namespace zum::archive {
namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  int signal = 0;  // the signal that ended the run, if one did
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

// How a run is set up: what standard input reads, where standard output goes (a file in dir
// that is read back, or a path such as /dev/full), and a file size limit.
struct How {
  std::string stdin_path = "/dev/null";
  std::string stdout_path;
  rlim_t file_limit = RLIM_INFINITY;
  // Variables set (or, without a value, removed) for the run; the umask and the user it runs with.
  std::vector<std::pair<std::string, std::optional<std::string>>> env = {};
  std::optional<mode_t> umask = {};
  std::optional<uid_t> user = {};
};

class Zum : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zum-cli-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs zum with args in dir; standard output and error captured through files. A run that
  // hangs is ended by SIGALRM after a minute.
  Result zum(const std::vector<std::string>& args, const How& how = {}) {
    pid_t pid = start(args, how);
    return finish(pid, how);
  }

  pid_t start(const std::vector<std::string>& args, const How& how = {}) {
    fs::path out = how.stdout_path.empty() ? dir / ".out" : fs::path(how.stdout_path);
    fs::path err = dir / ".err";
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      if (!freopen(how.stdin_path.c_str(), "r", stdin)) _exit(127);
      if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(127);
      rlimit limit{how.file_limit, how.file_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
      for (const auto& [name, value] : how.env) {
        if (value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str())) _exit(127);
      }
      if (how.umask) ::umask(*how.umask);
      if (how.user &&
          (setgroups(0, nullptr) != 0 || setgid(*how.user) != 0 || setuid(*how.user) != 0))
        _exit(127);
      alarm(60);
      std::vector<char*> argv{const_cast<char*>(ZUM_BINARY)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(ZUM_BINARY, argv.data());
      _exit(127);
    }
    return pid;
  }

  Result finish(pid_t pid, const How& how = {}) {
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (how.stdout_path.empty()) {
      r.out = slurp(dir / ".out");
      fs::remove(dir / ".out");
    }
    r.err = slurp(dir / ".err");
    fs::remove(dir / ".err");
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
  for (const MethodRow& m : methods()) {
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
    Result x = zum({"x", "R.ZUM", "-d", "out" + n + "/new"});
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

TEST_F(Zum, ExtractNamesTheFolderItCannotMake) {
  spill(dir / "A.ZUM", stored_archive({{"F.TXT", "text"}}));
  spill(dir / "plain", "a file where a folder would be");
  const struct {
    std::string dest;
    std::string why;
  } cases[] = {
      {"plain", "Not a directory"},
      {"plain/below", "Not a directory"},
      {"deep/er/plain", ""},  // made on the way
  };
  for (const auto& c : cases) {
    Result x = zum({"x", "A.ZUM", "-d", c.dest});
    if (c.why.empty()) {
      EXPECT_EQ(x.status, 0) << x.err;
      EXPECT_EQ(slurp(dir / c.dest / "F.TXT"), "text");
    } else {
      EXPECT_EQ(x.status, 1) << c.dest;
      EXPECT_EQ(x.err, "zum: cannot create the folder " + c.dest + ": " + c.why + "\n");
    }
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

TEST_F(Zum, TenElevenKeepsTheSmallerOfMethods10And11) {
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
  auto best = pack("10,11", "BEST.ZUM");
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
  Result x = zum({"x", "D.ZUM", "-d", "out"});
  EXPECT_EQ(x.status, 1);
  EXPECT_EQ(x.out, "extracted B.TXT\n");
  EXPECT_EQ(x.err,
            "zum: A.TXT: CRC mismatch, the data is damaged; not extracted\n"
            "zum: D.ZUM: bad member header at offset 34\nzum: D.ZUM: skipped 10 bytes\n");
  EXPECT_EQ(entries(dir / "out"), std::vector<std::string>{"B.TXT"});  // no temporary left
  // A file the damaged member would have replaced stays as it was.
  fs::create_directory(dir / "kept");
  spill(dir / "kept" / "A.TXT", "keep");
  EXPECT_EQ(zum({"x", "--overwrite", "D.ZUM", "--dest=kept"}).status, 1);
  EXPECT_EQ(slurp(dir / "kept" / "A.TXT"), "keep");
  EXPECT_EQ(entries(dir / "kept"), (std::vector<std::string>{"A.TXT", "B.TXT"}));

  // A file that does not begin with a member header or an end marker is no archive, for every
  // command that reads one, even where a valid header or an end marker turns up further on (a
  // tar file holding an archive, a zip file with the two bytes of an end marker).
  std::string tar(512, '\0');
  tar.replace(0, 9, "proj/zum/");
  tar.replace(257, 5, "ustar");
  tar += std::string(good.begin(), good.end()) + std::string(1000, '\0');
  const std::string note = "just text\n", zip = std::string("PK\3\4\x14\0junk\x1A\0\xFE\0", 14);
  const std::string cut_header(good.begin(), good.begin() + 20);  // a header cut short
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {{"NOTE.TXT", note},
               {"PROJ.TAR", tar},
               {"X.ZIP", zip},
               {"EMPTY.ZUM", std::string()},
               {"CUT.ZUM", cut_header}};
  const struct {
    std::vector<std::string> args;  // the file goes after them
    std::string refusal;
  } commands[] = {
      {{"l"}, ""},
      {{"t"}, ""},
      {{"x", "-d", "out2"}, ""},
      {{"a", "-q", "-m2", "--dir-records"}, "; it is left as it is"},
      {{"u"}, "; it is left as it is"},
      {{"d"}, "; it is left as it is"},
      {{"sfx"}, "; no self-extracting file made"},
  };
  for (const auto& f : files) {
    spill(dir / f.name, f.bytes);
    for (const auto& c : commands) {
      SCOPED_TRACE(c.args[0] + " " + f.name);
      std::vector<std::string> args = c.args;
      args.push_back(f.name);
      if (c.args[0] == "a" || c.args[0] == "u") args.push_back("kept");
      if (c.args[0] == "d") args.push_back("*.*");
      if (c.args[0] == "sfx") args.push_back("SELF");
      Result r = zum(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "zum: " + std::string(f.name) + ": not a ZUM archive" + c.refusal + "\n");
      EXPECT_TRUE(slurp(dir / f.name) == f.bytes);
    }
  }
  EXPECT_FALSE(fs::exists(dir / "out2"));
  EXPECT_FALSE(fs::exists(dir / "SELF"));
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
  const std::string strict_stop = "zum: NEW.ZUM: nothing written (--strict)\n";
  const Case cases[] = {
      {{"a", "--strict-names", "NEW.ZUM", "ok.txt", "longername.txt"},
       "zum: longername.txt: LONGERNAME.TXT is not a DOS 8.3 name: a DOS name has at most 8 "
       "characters before the dot\n"},
      {{"a", "NEW.ZUM", "ok.txt", "d/OK.TXT", "--strict-names"},
       "zum: d/OK.TXT: a member named OK.TXT is already in the archive\n"},
      {{"a", "--strict", "NEW.ZUM", "ok.txt", "missing"},
       "zum: cannot open missing: No such file or directory\n" + strict_stop},
      {{"a", "NEW.ZUM", "--strict", "big.bin", "ok.txt"},
       "zum: big.bin: too large (30081024 bytes; at most 30081023)\n" + strict_stop},
      {{"a", "NEW.ZUM", "missing", "big.bin"},
       "zum: cannot open missing: No such file or directory; skipped\n"
       "zum: big.bin: too large (30081024 bytes; at most 30081023); skipped\n"
       "zum: NEW.ZUM: not written\n"},
      {{"a", "-c", "missing", "NEW.ZUM", "ok.txt"},
       "zum: cannot open missing: No such file or directory\n"},
      {{"a", "KEEP.ZUM", "ok.txt"}, "zum: KEEP.ZUM: not a ZUM archive; it is left as it is\n"},
      {{"sfx", "KEEP.ZUM", "NEW.ZUM"},
       "zum: KEEP.ZUM: not a ZUM archive; no self-extracting file made\n"},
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

  // A file the user may not read (run as nobody where the tests run as root) is a failure, not
  // wrong usage: exit status 1 with --strict as without.
  spill(dir / "secret.txt", "s");
  fs::permissions(dir / "secret.txt", fs::perms::none);
  How how;
  if (geteuid() == 0) {
    how.user = 65534;
    fs::permissions(dir, fs::perms::all);
  }
  r = zum({"a", "--strict", "NEW.ZUM", "ok.txt", "secret.txt"}, how);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "zum: cannot open secret.txt: Permission denied\nzum: NEW.ZUM: nothing written "
            "(--strict)\n");
  EXPECT_FALSE(fs::exists(dir / "NEW.ZUM"));
  r = zum({"a", "-q", "NEW.ZUM", "ok.txt", "secret.txt"}, how);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zum: cannot open secret.txt: Permission denied; skipped\n");
  EXPECT_EQ(zum({"x", "--stdout", "NEW.ZUM"}).out, "fine");
}

// A file that gives fewer bytes than its size said (a file of the kernel's, whose size is a page
// and whose text is a line) is reported, whatever the method and the jobs; nothing is written,
// no temporary file is left, and an archive being changed is left as it was.
TEST_F(Zum, AFileShorterThanItsSizeIsReportedAndNothingIsWritten) {
  const fs::path short_file = "/sys/devices/system/cpu/online";
  std::error_code ec;
  const auto said = fs::file_size(short_file, ec);
  if (ec || slurp(short_file).size() >= said) GTEST_SKIP() << short_file << " is not such a file";
  fs::create_symlink(short_file, dir / "online");
  spill(dir / "big.bin", random_bytes(400000, 3));
  spill(dir / "ok.txt", "fine\r\n");
  ASSERT_EQ(zum({"a", "-q", "OLD.ZUM", "ok.txt"}).status, 0);
  const std::string old = slurp(dir / "OLD.ZUM");
  const std::string changed = "zum: online: changed while it was being added\n";
  for (const char* method : {"2", "11", "best", "8", "10"}) {
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(std::string(method) + " -j " + jobs);
      Result made = zum({"a", "-m", method, "-j", jobs, "NEW.ZUM", "big.bin", "online", "ok.txt"});
      EXPECT_EQ(made.status, 1);
      EXPECT_EQ(made.out, "");
      EXPECT_EQ(made.err, changed + "zum: NEW.ZUM: not written\n");
      Result changed_old = zum({"a", "-m", method, "-j", jobs, "OLD.ZUM", "big.bin", "online"});
      EXPECT_EQ(changed_old.status, 1);
      EXPECT_EQ(changed_old.err, changed + "zum: OLD.ZUM: left as it was\n");
      EXPECT_EQ(slurp(dir / "OLD.ZUM"), old);
      EXPECT_EQ(entries(dir), (std::vector<std::string>{"OLD.ZUM", "big.bin", "ok.txt", "online"}));
    }
  }
}

// Many jobs where few files may be open: each packed member holds a scratch file open until its
// turn, and the small files behind a large first one are packed long before it is written; the
// members in hand are kept within the limit (raised to the hard limit first), and the archive
// is the one a single job makes.
TEST_F(Zum, ManyJobsWithFewOpenFiles) {
  fs::create_directories(dir / "in");
  spill(dir / "in" / "a-first", random_bytes(10000000, 1));
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d", i);
    spill(dir / "in" / name, random_bytes(static_cast<std::size_t>(i * 7), i));
  }
  ASSERT_EQ(zum({"a", "-q", "-m", "3", "-j", "1", "--date=0x1641", "ONE.ZUM", "in"}).status, 0);
  for (const char* limit : {"-S -n 90", "-n 90"}) {  // the soft limit alone, and both
    SCOPED_TRACE(limit);
    fs::remove(dir / "MANY.ZUM");
    const std::string line = "cd '" + dir.string() + "' && ulimit " + limit +
                             " && '" ZUM_BINARY
                             "' a -q -m 3 -j 200 --date=0x1641 MANY.ZUM in 2> err.txt";
    EXPECT_EQ(std::system(line.c_str()), 0);
    EXPECT_EQ(slurp(dir / "err.txt"), "");
    EXPECT_TRUE(slurp(dir / "MANY.ZUM") == slurp(dir / "ONE.ZUM"));
  }
}

// Packed members wait for their turn in scratch files with no name: beside the archive, or for
// an archive written to standard output in TMPDIR, where an archive piped to standard input is
// kept too. The archive is the same either way, nothing is left in the folder, and a folder
// where no scratch file can be made is reported.
TEST_F(Zum, PackedMembersWaitInScratchFilesThatLeaveNothing) {
  spill(dir / "big.bin", random_bytes(700000, 21));
  spill(dir / "a.txt", std::string(90000, 'a'));
  fs::create_directory(dir / "tmp");
  ASSERT_EQ(zum({"a", "-q", "-j", "3", "--date=0x1641", "FILE.ZUM", "big.bin", "a.txt"}).status, 0);
  auto piped = [&](const std::string& tmpdir) {
    const std::string line = "cd '" + dir.string() + "' && TMPDIR='" + tmpdir +
                             "' '" ZUM_BINARY
                             "' a -q -j 3 --date=0x1641 - big.bin a.txt > PIPE.ZUM 2> err.txt";
    return std::system(line.c_str());
  };
  EXPECT_EQ(piped((dir / "tmp").string()), 0);
  EXPECT_TRUE(slurp(dir / "PIPE.ZUM") == slurp(dir / "FILE.ZUM"));
  EXPECT_EQ(slurp(dir / "err.txt"), "");
  EXPECT_TRUE(entries(dir / "tmp").empty());
  EXPECT_NE(piped((dir / "missing").string()), 0);
  EXPECT_EQ(slurp(dir / "PIPE.ZUM"), "");
  EXPECT_EQ(slurp(dir / "err.txt"), "zum: cannot make a scratch file in " +
                                        (dir / "missing").string() +
                                        ": No such file or directory\n");
  // An archive piped to standard input is kept in TMPDIR too while it is tested.
  auto tested = [&](const std::string& tmpdir) {
    const std::string line = "cd '" + dir.string() + "' && cat FILE.ZUM | TMPDIR='" + tmpdir +
                             "' '" ZUM_BINARY "' t -q - 2> err.txt";
    return std::system(line.c_str());
  };
  EXPECT_EQ(tested((dir / "tmp").string()), 0);
  EXPECT_EQ(slurp(dir / "err.txt"), "");
  EXPECT_TRUE(entries(dir / "tmp").empty());
  EXPECT_NE(tested((dir / "missing").string()), 0);
  EXPECT_EQ(slurp(dir / "err.txt"), "zum: cannot make a temporary file for standard input in " +
                                        (dir / "missing").string() +
                                        ": No such file or directory\n");
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"FILE.ZUM", "PIPE.ZUM", "a.txt", "big.bin",
                                                    "err.txt", "tmp"}));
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
  Result x = zum({"x", "--overwrite", "H.ZUM", "-ddest"});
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

// A name with a control byte is refused, as the extractor refuses it; with --overwrite only a
// file or a link is replaced, and anything else at the name is reported and left as it is.
TEST_F(Zum, ExtractRefusesControlNamesAndReplacesOnlyFilesAndLinks) {
  spill(
      dir / "C.ZUM",
      stored_archive(
          {{"A\x1B]0;T", "1"}, {"TAB\tX", "2"}, {"DEL\x7F", "3"}, {"NL\n", "4"}, {"OK.TXT", "5"}}));
  const std::string refused = ": the member name holds a control character; not extracted\n";
  for (const char* existing : {"--fail-existing", "--overwrite"}) {
    Result x = zum({"x", existing, "C.ZUM", "-d", "dest"});
    EXPECT_EQ(x.status, 1);
    EXPECT_EQ(x.out, "extracted OK.TXT\n");
    EXPECT_EQ(x.err, "zum: member A\\x1B]0;T" + refused + "zum: member TAB\\x09X" + refused +
                         "zum: member DEL\\x7F" + refused + "zum: member NL\\x0A" + refused);
    EXPECT_EQ(entries(dir / "dest"), std::vector<std::string>{"OK.TXT"});
    fs::remove_all(dir / "dest");
  }
  Result to_stdout = zum({"x", "--stdout", "C.ZUM"});  // no file is made: nothing to refuse
  EXPECT_EQ(to_stdout.status, 0);
  EXPECT_EQ(to_stdout.out, "12345");

  spill(dir / "N.ZUM", stored_archive({{"AT.TXT", "new"}}));
  struct Case {
    std::string kind;
    bool replaced;
    std::string why;  // of the refusal
  };
  const Case cases[] = {
      {"file", true, ""},
      {"symlink", true, ""},
      {"hardlink", true, ""},
      {"fifo", false, "it is a FIFO, not a regular file"},
      {"socket", false, "it is a socket, not a regular file"},
      {"device", false, "it is a character device, not a regular file"},
      {"folder", false, "it is a folder, not a regular file"},
      {"read-only", false, "the file is read-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    fs::remove_all(dir / "dest");
    fs::remove_all(dir / "outside");
    fs::create_directory(dir / "dest");
    fs::create_directory(dir / "outside");
    spill(dir / "outside" / "F", "outside");
    const fs::path at = dir / "dest" / "AT.TXT";
    bool made = true;
    if (c.kind == "file" || c.kind == "read-only") {
      spill(at, "old");
      if (c.kind == "read-only") fs::permissions(at, fs::perms::owner_read | fs::perms::group_read);
    } else if (c.kind == "symlink") {
      fs::create_symlink(dir / "outside" / "F", at);
    } else if (c.kind == "hardlink") {
      fs::create_hard_link(dir / "outside" / "F", at);
    } else if (c.kind == "fifo") {
      made = mkfifo(at.c_str(), 0644) == 0;
    } else if (c.kind == "socket") {
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", at.c_str());
      made = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      if (fd >= 0) close(fd);
    } else if (c.kind == "device") {
      made = mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    } else {
      fs::create_directory(at);
    }
    if (!made) continue;  // no privilege for this kind here
    struct stat before {};
    ASSERT_EQ(lstat(at.c_str(), &before), 0);
    Result x = zum({"x", "--overwrite", "N.ZUM", "-d", "dest"});
    struct stat after {};
    ASSERT_EQ(lstat(at.c_str(), &after), 0);
    EXPECT_EQ(slurp(dir / "outside" / "F"), "outside");
    if (c.replaced) {
      EXPECT_EQ(x.status, 0) << x.err;
      EXPECT_EQ(x.out, "extracted AT.TXT\n");
      EXPECT_EQ(x.err, "");
      EXPECT_TRUE(S_ISREG(after.st_mode));
      EXPECT_EQ(slurp(at), "new");
    } else {
      EXPECT_EQ(x.status, 1);
      EXPECT_EQ(x.out, "");
      EXPECT_EQ(x.err, "zum: cannot write dest/AT.TXT: " + c.why + "; it is left as it is\n");
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode, before.st_mode);
      if (c.kind == "read-only") {
        EXPECT_EQ(slurp(at), "old");
      }
    }
    EXPECT_EQ(entries(dir / "dest"), std::vector<std::string>{"AT.TXT"});
  }
}

// x gives a member whose data begins like a program (an ELF header, or #! and its
// interpreter) the executable bits as the umask allows, and any other member none: packed or
// stored, new or over a file that was there.
TEST_F(Zum, ExtractGivesProgramsTheExecutableBits) {
  std::string elf =
      "\x7F"
      "ELF\x02\x01\x01" +
      std::string(9, '\0') + random_bytes(40000, 5);
  const struct {
    const char* name;
    std::string data;
    bool program;
  } members[] = {
      {"ELF", elf, true},
      {"SCRIPT.SH", "#!/bin/sh\necho hello\n" + std::string(3000, '#'), true},
      {"BANG", "#!", true},
      {"PLAIN.TXT", "plain text\n" + random_bytes(3000, 6), false},
      {"ELFISH",
       "\x7F"
       "EL",
       false},  // cut short before the F
      {"HASH.TXT", "# !/bin/sh\n", false},
      {"LATE.TXT",
       "text, then #!/bin/sh and \x7F"
       "ELF",
       false},
      {"EMPTY", "", false},
  };
  std::vector<std::string> names;
  for (const auto& m : members) {
    spill(dir / m.name, m.data);
    names.push_back(m.name);
  }
  for (const char* method : {"2", "11"}) {
    std::vector<std::string> args = {"a", "-q", "-m", method, std::string("M") + method + ".ZUM"};
    args.insert(args.end(), names.begin(), names.end());
    ASSERT_EQ(zum(args).status, 0);
  }
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    for (const char* method : {"2", "11"}) {
      for (bool over : {false, true}) {
        SCOPED_TRACE(std::to_string(mask) + " method " + method + (over ? " over" : ""));
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        if (over) {
          for (const auto& m : members) {
            spill(dir / "out" / m.name, "was here");
            fs::permissions(dir / "out" / m.name, fs::perms(m.program ? 0600 : 0755));
          }
        }
        How how;
        how.umask = mask;
        Result x =
            zum({"x", "-q", "--overwrite", std::string("M") + method + ".ZUM", "-d", "out"}, how);
        ASSERT_EQ(x.status, 0) << x.err;
        for (const auto& m : members) {
          struct stat st {};
          ASSERT_EQ(stat((dir / "out" / m.name).c_str(), &st), 0) << m.name;
          EXPECT_EQ(st.st_mode & 07777, (m.program ? 0777u : 0666u) & ~mask) << m.name;
          EXPECT_TRUE(slurp(dir / "out" / m.name) == m.data) << m.name;
        }
      }
    }
  }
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
    Result x = zum({"x", c.option, "L.ZUM", "-d", "dest"});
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
  Result x = zum({"x", "S", "-d", "out"});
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

// The programs sfx writes are the built extractors byte for byte, but for the record that sfx
// patches: zum keeps them packed and expands them when it writes one.
TEST_F(Zum, SelfExtractingFilesCarryTheBuiltExtractors) {
  spill(dir / "one.txt", random_bytes(5000, 9));
  ASSERT_EQ(zum({"a", "S.ZUM", "one.txt"}).status, 0);
  const std::string archive = slurp(dir / "S.ZUM");
  struct Case {
    std::vector<std::string> args;
    const char* stub;
  };
  const Case cases[] = {
      {{"sfx", "S.ZUM", "HOST"}, ZUM_EXTRACTOR_BINARY},
      {{"sfx", "--stub", "dos", "S.ZUM", "DOS.EXE"}, ZUM_DOS_EXTRACTOR_BINARY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stub);
    const Result r = zum(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string stub = slurp(c.stub);
    ASSERT_FALSE(stub.empty());
    const sfx::Image expected = sfx::build(
        Bytes(stub.begin(), stub.end()),
        std::span(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()), "S.ZUM");
    ASSERT_EQ(expected.error, "");
    const std::string written = slurp(dir / c.args.back());
    EXPECT_EQ(written.size(), stub.size() + archive.size());
    EXPECT_TRUE(written == std::string(expected.bytes.begin(), expected.bytes.end()));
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
            "\r\x1b[Kzum: adding A.TXT (1 of 2, 0% of all)\r\x1b[Kzum: adding B.TXT (2 of 2, 50% "
            "of all)\r\x1b[K");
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
      {{"a", "A.ZUM"}, "a needs ARCHIVE and at least one PATH"},
      {{"u", "A.ZUM"}, "u needs ARCHIVE and at least one PATH"},
      {{"d", "A.ZUM"}, "d needs ARCHIVE and at least one NAME"},
      {{"d", "-", "A"}, "d needs an archive file, not -"},
      {{"a", "-m", "7", "A.ZUM", "f"},
       "unknown method '7' (2, 3, 8, 8:WIDTH, 9, 10, 11, 11:LEVEL, 10,11 or best)"},
      {{"a", "A.ZUM", "f", "--method=10,12"},
       "unknown method '10,12' (2, 3, 8, 8:WIDTH, 9, 10, 11, 11:LEVEL, 10,11 or best)"},
      {{"a", "--dir-records=yes", "A.ZUM", "f"}, "option --dir-records takes no value"},
      {{"-q"}, "no command given before '-q'"},
      {{"l", "A", "--overwrite"}, "unknown option '--overwrite' for l"},
      {{"x", "A", "--strict"}, "unknown option '--strict' for x"},
      {{"a", "-qz", "A.ZUM", "f"}, "unknown option '-qz' for a"},
      {{"a", "-m"}, "option -m needs a value"},
      {{"a", "--date", "0x10000", "A.ZUM", "f"},
       "--date needs a 16-bit word such as 0x1641, not '0x10000'"},
      {{"a", "--member-comment", "0=f", "A.ZUM", "f"},
       "--member-comment needs N=FILE with N from 1"},
      {{"a", "-z", "A.ZUM", "f"}, "unknown option '-z' for a"},
      {{"l"}, "l needs ARCHIVE"},
      {{"t", "-v"}, "t needs ARCHIVE"},
      {{"x", "--force", "A"}, "unknown option '--force' for x"},
      {{"x", "-d"}, "option -d needs a value"},
      {{"sfx", "A"}, "sfx needs ARCHIVE and OUTPUT"},
      {{"sfx", "A", "B", "C"}, "sfx needs ARCHIVE and OUTPUT"},
      {{"sfx", "A", "B", "--stub=win"}, "unknown stub 'win' (host or dos)"},
      {{"sfx", "--stub"}, "option --stub needs a value"},
      {{"a", "-j", "0", "A.ZUM", "f"}, "--jobs needs a number of jobs from 1 to 1024, not '0'"},
      {{"t", "A.ZUM", "--jobs=many"}, "--jobs needs a number of jobs from 1 to 1024, not 'many'"},
      {{"x", "-j", "2", "A.ZUM"}, "unknown option '-j' for x"},
      {{"a", "-m", "11:10", "A.ZUM", "f"},
       "unknown method '11:10' (2, 3, 8, 8:WIDTH, 9, 10, 11, 11:LEVEL, 10,11 or best)"},
  };
  for (const Case& c : cases) {
    Result r = zum(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zum: " + c.message + "\n" + hint);
  }
}

// The words the bash completion offers for the words typed so far (the last one being
// completed), with only bash and the completion file loaded.
std::set<std::string> completions(const std::vector<std::string>& typed) {
  std::string words;
  for (const std::string& w : typed) words += " '" + w + "'";
  const std::string script = "source '" ZUM_COMPLETION "'; COMP_WORDS=(zum" + words +
                             "); COMP_CWORD=" + std::to_string(typed.size()) +
                             "; _zum; printf '%s\\n' \"${COMPREPLY[@]}\"";
  std::FILE* out = popen(("bash --norc --noprofile -s <<'EOF'\n" + script + "\nEOF").c_str(), "r");
  std::set<std::string> offered;
  if (out == nullptr) return offered;
  char buf[256];
  while (std::fgets(buf, sizeof buf, out) != nullptr) {
    std::string w = buf;
    if (!w.empty() && w.back() == '\n') w.pop_back();
    if (!w.empty()) offered.insert(w);
  }
  pclose(out);
  return offered;
}

// The bash completion offers every command and, for each command, every option that zum --help
// lists for it (and no other).
TEST_F(Zum, CompletionOffersWhatHelpLists) {
  if (std::system("bash --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no bash";
  const Result help = zum({"--help"});
  ASSERT_EQ(help.status, 0);
  const std::vector<std::string> commands = {"a", "u", "d", "l", "t", "x", "sfx"};
  std::map<std::string, std::set<std::string>> options;  // by command; "" every command
  std::set<std::string> listed_commands;
  std::vector<std::string> section;
  bool in_commands = false;
  std::istringstream lines(help.out);
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    if (l == "Commands:") {
      in_commands = true;
      continue;
    }
    if (std::regex_match(l, m, std::regex("Options of (.*):"))) {
      in_commands = false;
      section.clear();
      const std::string which = m[1];
      if (which == "every command") section.push_back("");
      for (const std::string& c : commands)
        if (std::regex_search(which, std::regex("(^| )" + c + "(,| |$)"))) section.push_back(c);
      ASSERT_FALSE(section.empty()) << l;
      continue;
    }
    if (in_commands && std::regex_search(l, m, std::regex("^  ([a-z]+) [A-Z]")))
      listed_commands.insert(m[1]);
    if (!section.empty() &&
        std::regex_search(l, m, std::regex("^ +(-[A-Za-z])?(, )?(--[a-z][a-z-]*)?"))) {
      for (int i : {1, 3})
        if (m[i].matched)
          for (const std::string& c : section) options[c].insert(m[i]);
    }
  }
  ASSERT_EQ(listed_commands, std::set<std::string>(commands.begin(), commands.end()));
  ASSERT_TRUE(options[""].count("--help") && options["a"].count("--jobs") &&
              options["t"].count("-j") && options["x"].count("--overwrite"))
      << "the options of --help were not all found";
  std::set<std::string> first = listed_commands;
  first.insert({"-h", "--help", "-V", "--version"});
  EXPECT_EQ(completions({""}), first);
  for (const std::string& c : commands) {
    SCOPED_TRACE(c);
    std::set<std::string> expected = options[""];
    expected.insert(options[c].begin(), options[c].end());
    EXPECT_EQ(completions({c, "-"}), expected);
    EXPECT_EQ(completions({c, "ARCHIVE", "-q", "-"}), expected);
  }
  // A value is not taken for an option or for the archive: -j's number is left to the user.
  EXPECT_EQ(completions({"t", "-j", ""}), std::set<std::string>{});
}

// What an archive holds: "NAME=data" for each member (expanded and checked), then
// "#type/index=data" for each trailer record; "damaged" entries when it is not whole.
std::vector<std::string> contents(const fs::path& path) {
  const std::string file = slurp(path);
  const Bytes bytes(file.begin(), file.end());
  const ArchiveView v = read_archive(bytes, 0);
  std::vector<std::string> out;
  for (const auto& m : v.members) {
    Expansion x;
    if (!expand_member(v.data(m), m.header, x)) {
      x.bytes.clear();
      out.push_back("damaged");
    }
    std::string entry = m.header.name();
    entry.append(1, '=').append(x.bytes.begin(), x.bytes.end());
    out.push_back(entry);
  }
  for (const auto& r : v.records) {
    auto d = v.data(r);
    std::string entry(1, '#');
    entry.append(std::to_string(r.type)).append(1, '/').append(std::to_string(r.index));
    entry.append(1, '=').append(d.begin(), d.end());
    out.push_back(entry);
  }
  if (!v.damage.empty() || !v.end_record) out.push_back("damaged");
  return out;
}

// The result line a adds for a member.
std::string added(const std::string& name, unsigned method, unsigned size, unsigned packed,
                  const std::string& note = "") {
  char line[160];
  std::snprintf(line, sizeof line, "%-12s  method %2u  %10u -> %10u  %s%s\n", name.c_str(), method,
                size, packed, size == 0 ? "-" : (std::to_string(packed * 100 / size) + "%").c_str(),
                note.c_str());
  return line;
}
std::string stored(const std::string& name, unsigned size, const std::string& note = "") {
  return added(name, 2, size, size, note);
}

void set_mtime(const fs::path& p, int year) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = 5;
  tm.tm_mday = 1;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  timeval times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
  ASSERT_EQ(utimes(p.c_str(), times), 0);
}

// The base archive of the habits below: two members, an archive comment, a comment of the second
// member and a directory record for each.
Bytes base_archive() {
  std::vector<MemberInput> in = {{"A.TXT", {'o', 'l', 'd', ' ', 'a'}, 0x1641, 0},
                                 {"C.TXT", {'g', 'a', 'm', 'm', 'a'}, 0x1641, 0}};
  TrailerInput t;
  t.archive_comment = Bytes{'h', 'i', '\r', '\n'};
  t.member_comments[2] = Bytes{'c', '!'};
  t.directory_records = true;
  return build_archive(in, MethodChoice{}, t);
}

const std::vector<std::string> base_contents = {"A.TXT=old a", "C.TXT=gamma", "#1/0=hi\r\n",
                                                "#1/2=c!",     "#2/1=\\",     "#2/2=\\"};

// A shown name taking `width` columns, followed by the blanks of a 12-column field.
std::string column(const std::string& shown, std::size_t width) {
  return shown + std::string(12 - width, ' ');
}

// The CRC-16 of data, as l shows it.
std::string crc_of(const std::string& data) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X",
                crc16_update(0, reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  return text;
}

// Names of the host are shown in one way in every line: in a UTF-8 locale (as the C library
// reads LC_ALL, LC_CTYPE and LANG) valid UTF-8 as it is, elsewhere ASCII; bytes of invalid
// sequences and control characters as \xHH. Columns count characters.
TEST_F(Zum, NamesAreShownInTheLocalesCharacterSet) {
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  std::setlocale(LC_CTYPE, "C");
  fs::create_directories(dir / "proj" / "docs");
  spill(dir / "proj" / "docs" / "r\xC3\xA9sum\xC3\xA9.txt", "cv");
  spill(dir / "bad\xFF.txt", "b");
  spill(dir / "ta\tb", "t");
  spill(dir / "U.ZUM", stored_archive({{"\xC3\x89T\xC3\x89.TXT", "summer"}, {"\xFF.TXT", "x"}}));
  const std::vector<std::pair<std::string, std::optional<std::string>>> utf8 = {
      {"LC_ALL", {}}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "C"}};
  const std::vector<std::pair<std::string, std::optional<std::string>>> ascii[] = {
      {{"LC_ALL", "C"}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "C.UTF-8"}},   // LC_ALL comes first
      {{"LC_ALL", {}}, {"LC_CTYPE", {}}, {"LANG", "xx_NOWHERE.UTF-8"}},  // not installed
  };
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string in_utf8_out, in_utf8_err;
    std::string in_ascii_out, in_ascii_err;
  };
  const Case cases[] = {
      {{"a", "-m2", "NEW.ZUM", "proj", "bad\xFF.txt", "ta\tb"},
       0,
       "adding proj/docs/r\xC3\xA9sum\xC3\xA9.txt as RSUM~1.TXT\n" + stored("RSUM~1.TXT", 2) +
           "adding bad\\xFF.txt as BAD~1.TXT\n" + stored("BAD~1.TXT", 1) +
           "adding ta\\x09b as TAB~1\n" + stored("TAB~1", 1),
       "",
       "adding proj/docs/r\\xC3\\xA9sum\\xC3\\xA9.txt as RSUM~1.TXT\n" + stored("RSUM~1.TXT", 2) +
           "adding bad\\xFF.txt as BAD~1.TXT\n" + stored("BAD~1.TXT", 1) +
           "adding ta\\x09b as TAB~1\n" + stored("TAB~1", 1),
       ""},
      {{"a", "--strict-names", "NEW.ZUM", "proj"},
       1,
       "",
       "zum: proj/docs/r\xC3\xA9sum\xC3\xA9.txt: R\xC3\xA9SUM\xC3\xA9.TXT is not a DOS 8.3 name: "
       "a DOS name holds only printable ASCII characters without blanks\n",
       "",
       "zum: proj/docs/r\\xC3\\xA9sum\\xC3\\xA9.txt: R\\xC3\\xA9SUM\\xC3\\xA9.TXT is not a DOS 8.3 "
       "name: a DOS name holds only printable ASCII characters without blanks\n"},
      {{"a", "NEW.ZUM", "proj/docs/r\xC3\xA9sum\xC3\xA9.tx", "bad\xFF.tx"},
       1,
       "",
       "zum: cannot open proj/docs/r\xC3\xA9sum\xC3\xA9.tx: No such file or directory; skipped\n"
       "zum: cannot open bad\\xFF.tx: No such file or directory; skipped\n"
       "zum: NEW.ZUM: not written\n",
       "",
       "zum: cannot open proj/docs/r\\xC3\\xA9sum\\xC3\\xA9.tx: No such file or directory; "
       "skipped\n"
       "zum: cannot open bad\\xFF.tx: No such file or directory; skipped\n"
       "zum: NEW.ZUM: not written\n"},
      {{"t", "U.ZUM", "\xC3\x89*", "\xC3"},
       1,
       column("\xC3\x89T\xC3\x89.TXT", 7) + "  ok\n1 member tested, all passed\n",
       "zum: U.ZUM: no member matches \\xC3\n",
       "\\xC3\\x89T\\xC3\\x89.TXT  ok\n1 member tested, all passed\n",
       "zum: U.ZUM: no member matches \\xC3\n"},
      {{"x", "U.ZUM", "-d", "out", "--skip", "\xFF.TXT"},
       0,
       "skipped \\xFF.TXT (exists)\n",
       "",
       "skipped \\xFF.TXT (exists)\n",
       ""},
      {{"q\xC3\xA9"},
       2,
       "",
       "zum: unknown command 'q\xC3\xA9'\nTry 'zum --help' for more information.\n",
       "",
       "zum: unknown command 'q\\xC3\\xA9'\nTry 'zum --help' for more information.\n"},
  };
  fs::create_directory(dir / "out");
  spill(dir / "out" / "\xFF.TXT", "there");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    How how;
    how.env = utf8;
    Result r = zum(c.args, how);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.in_utf8_out);
    EXPECT_EQ(r.err, c.in_utf8_err);
    for (const auto& env : ascii) {
      fs::remove(dir / "NEW.ZUM");
      how.env = env;
      r = zum(c.args, how);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.out, c.in_ascii_out);
      EXPECT_EQ(r.err, c.in_ascii_err);
    }
    fs::remove(dir / "NEW.ZUM");
  }
  // The listing keeps its columns.
  How how;
  how.env = utf8;
  EXPECT_EQ(zum({"l", "U.ZUM"}, how).out,
            "Name          Method      Packed    Expanded  Ratio  Date        Time      CRC\n"
            "------------  ------  ----------  ----------  -----  ----------  --------  ----\n" +
                column("\xC3\x89T\xC3\x89.TXT", 7) +
                "       2           6           6   100%  1991-02-01  00:00:00  " +
                crc_of("summer") + "\n" + column("\\xFF.TXT", 8) +
                "       2           1           1   100%  1991-02-01  00:00:00  " + crc_of("x") +
                "\n"
                "------------  ------  ----------  ----------  -----\n"
                "2 members                      7           7   100%\n");
}

// Each habit from a fresh folder: the run's exit status, its standard output and error, what the
// archive named then holds, and the files it leaves.
struct Habit {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
  std::string archive;  // checked when not empty
  std::vector<std::string> holds;
  How how = {};
  std::vector<std::pair<std::string, std::string>> files = {};
};

class Habits : public Zum {
 protected:
  void run(std::span<const Habit> cases) {
    for (const Habit& c : cases) {
      std::string label;
      for (const auto& a : c.args) label += a + " ";
      SCOPED_TRACE(label);
      fs::remove_all(dir);
      fs::create_directory(dir);
      spill(dir / "a.txt", "alpha");
      spill(dir / "b.txt", "beta");
      spill(dir / "My Notes.txt", "notes");
      spill(dir / "x.tar.gz", "gz");
      spill(dir / ".hidden", "h");
      spill(dir / "note", "new\n");
      fs::create_directories(dir / "d1");
      fs::create_directories(dir / "d2");
      fs::create_directories(dir / "old");
      spill(dir / "d1" / "dup.c", "one");
      spill(dir / "d2" / "dup.c", "two");
      spill(dir / "old" / "A.TXT", "old");
      set_mtime(dir / "old" / "A.TXT", 1985);
      spill(dir / "early.txt", "early");
      set_mtime(dir / "early.txt", 1975);
      spill(dir / "late.txt", "late");
      set_mtime(dir / "late.txt", 2150);
      ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
      fs::create_directories(dir / "links");
      fs::create_symlink("../a.txt", dir / "links" / "a.txt");
      fs::create_symlink("../nothing", dir / "links" / "gone");
      const Bytes base = base_archive();
      spill(dir / "BASE.ZUM", base);
      spill(dir / "CUT.ZUM", Bytes(base.begin(), base.end() - 3));
      Bytes bad = base;
      bad[29 + 5 + 29] ^= 1;  // the first byte of C.TXT's data
      spill(dir / "BAD.ZUM", bad);
      spill(dir / "EMPTY.ZUM", "");
      std::vector<std::string> before = entries(dir);

      How how = c.how;
      if (!how.stdin_path.empty() && how.stdin_path[0] != '/')
        how.stdin_path = (dir / how.stdin_path).string();
      if (!how.stdout_path.empty()) how.stdout_path = (dir / how.stdout_path).string();
      Result r = zum(c.args, how);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
      if (!c.archive.empty()) {
        EXPECT_EQ(contents(dir / c.archive), c.holds);
      }
      for (const auto& [path, data] : c.files) {
        EXPECT_EQ(slurp(dir / path), data) << path;
      }
      // Nothing else is made: no temporary file, no archive that was refused.
      std::vector<std::string> after = entries(dir);
      std::vector<std::string> expected = before;
      if (!c.archive.empty() && std::find(before.begin(), before.end(), c.archive) == before.end())
        expected.push_back(c.archive);
      for (const auto& [path, data] : c.files) {
        std::string top = fs::path(path).begin()->string();
        if (std::find(expected.begin(), expected.end(), top) == expected.end())
          expected.push_back(top);
      }
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(after, expected);
    }
  }
};

TEST_F(Habits, OptionsAnywhereAndNamesMade) {
  const std::string mapped =
      "adding My Notes.txt as MYNOTE~1.TXT\n" + stored("MYNOTE~1.TXT", 5) + stored("DUP.C", 3) +
      "adding d2/dup.c as DUP~1.C\n" + stored("DUP~1.C", 3) + "adding x.tar.gz as XTAR~1.GZ\n" +
      stored("XTAR~1.GZ", 2) + "adding .hidden as HIDDEN~1\n" + stored("HIDDEN~1", 1);
  const Habit cases[] = {
      // Options anywhere among the operands, attached, bundled, long with =.
      {{"a", "NEW.ZUM", "a.txt", "-m", "2", "b.txt"},
       0,
       stored("A.TXT", 5) + stored("B.TXT", 4),
       "",
       "NEW.ZUM",
       {"A.TXT=alpha", "B.TXT=beta"}},
      {{"a", "-qm2", "NEW.ZUM", "a.txt"}, 0, "", "", "NEW.ZUM", {"A.TXT=alpha"}},
      {{"a", "NEW.ZUM", "--method=2", "a.txt", "--quiet"}, 0, "", "", "NEW.ZUM", {"A.TXT=alpha"}},
      {{"a", "-r", "NEW.ZUM", "d1"}, 0, stored("DUP.C", 3), "", "NEW.ZUM", {"DUP.C=one"}},
      // Folders walked, names mapped, clashes given unique names.
      {{"a", "NEW.ZUM", "My Notes.txt", "d1", "d2", "x.tar.gz", ".hidden"},
       0,
       mapped,
       "",
       "NEW.ZUM",
       {"MYNOTE~1.TXT=notes", "DUP.C=one", "DUP~1.C=two", "XTAR~1.GZ=gz", "HIDDEN~1=h"}},
      {{"a", "--strict-names", "NEW.ZUM", "My Notes.txt"},
       1,
       "",
       "zum: My Notes.txt: MY NOTES.TXT is not a DOS 8.3 name: a DOS name holds only printable "
       "ASCII characters without blanks\n",
       "",
       {}},
  };
  run(cases);
}

TEST_F(Habits, UpdatingAnArchive) {
  const Habit cases[] = {
      // An existing archive is updated: members of the same name replaced where they stand, new
      // ones behind, comments and directory records kept (and made for the new member).
      {{"a", "BASE.ZUM", "b.txt", "a.txt"},
       0,
       stored("A.TXT", 5, "  (replaced)") + stored("B.TXT", 4),
       "",
       "BASE.ZUM",
       {"A.TXT=alpha", "C.TXT=gamma", "B.TXT=beta", "#1/0=hi\r\n", "#1/2=c!", "#2/1=\\", "#2/2=\\",
        "#2/3=\\"}},
      {{"u", "BASE.ZUM", "a.txt"},
       0,
       stored("A.TXT", 5, "  (replaced)"),
       "",
       "BASE.ZUM",
       {"A.TXT=alpha", "C.TXT=gamma", "#1/0=hi\r\n", "#1/2=c!", "#2/1=\\", "#2/2=\\"}},
      {{"u", "-v", "BASE.ZUM", "old/A.TXT"},
       0,
       "kept A.TXT (old/A.TXT is not newer)\n",
       "",
       "BASE.ZUM",
       base_contents},
      {{"a", "BASE.ZUM", "old/A.TXT", "-c", "note"},
       0,
       stored("A.TXT", 3, "  (replaced)"),
       "",
       "BASE.ZUM",
       {"A.TXT=old", "C.TXT=gamma", "#1/0=new\r\n", "#1/2=c!", "#2/1=\\", "#2/2=\\"}},
  };
  run(cases);
}

TEST_F(Habits, DeletingMembers) {
  const Habit cases[] = {
      // Deleting: by name or wildcard; the deleted member's comment goes with it.
      {{"d", "BASE.ZUM", "a.*"},
       0,
       "deleted A.TXT\n",
       "",
       "BASE.ZUM",
       {"C.TXT=gamma", "#1/0=hi\r\n", "#1/1=c!", "#2/1=\\"}},
      {{"d", "BASE.ZUM", "NOPE.TXT"},
       1,
       "",
       "zum: BASE.ZUM: no member matches NOPE.TXT\nzum: BASE.ZUM: not changed\n",
       "BASE.ZUM",
       base_contents},
      {{"d", "-q", "BASE.ZUM", "C.TXT", "NOPE"},
       1,
       "",
       "zum: BASE.ZUM: no member matches NOPE\n",
       "BASE.ZUM",
       {"A.TXT=old a", "#1/0=hi\r\n", "#2/1=\\"}},
  };
  run(cases);
}

TEST_F(Habits, ChoosingMembers) {
  const Habit cases[] = {
      // Member names and wildcards for t, x and l.
      {{"t", "BASE.ZUM", "c*"}, 0, "C.TXT         ok\n1 member tested, all passed\n", "", "", {}},
      {{"t", "-q", "BASE.ZUM"}, 0, "", "", "", {}},
      {{"x", "--stdout", "BASE.ZUM", "*.txt"}, 0, "old agamma", "", "", {}},
      {{"x", "BASE.ZUM", "out/"},
       1,
       "",
       "zum: BASE.ZUM: no member matches out/ (a folder to extract into is given with -d)\n",
       "",
       {}},
      // With -d given there is no hint, and a folder is made only for a member written.
      {{"x", "BASE.ZUM", "-d", "some4", "src/*"},
       1,
       "",
       "zum: BASE.ZUM: no member matches src/*\n",
       "",
       {}},
      {{"x", "--skip", "BASE.ZUM", "--dest=fresh", "NOPE"},
       1,
       "",
       "zum: BASE.ZUM: no member matches NOPE\n",
       "",
       {}},
      {{"x", "-d", "some/new", "BASE.ZUM", "NOPE", "c.txt"},
       1,
       "extracted C.TXT\n",
       "zum: BASE.ZUM: no member matches NOPE\n",
       "",
       {},
       {},
       {{"some/new/C.TXT", "gamma"}}},
      {{"x", "BASE.ZUM", "-d", "out", "C.TXT", "Z*"},
       1,
       "extracted C.TXT\n",
       "zum: BASE.ZUM: no member matches Z*\n",
       "",
       {},
       {},
       {{"out/C.TXT", "gamma"}}},
      {{"l", "BASE.ZUM", "A.TXT"},
       0,
       "Archive comment:\nhi\n\n"
       "Name          Method      Packed    Expanded  Ratio  Date        Time      CRC\n"
       "------------  ------  ----------  ----------  -----  ----------  --------  ----\n"
       "A.TXT              2           5           5   100%  1991-02-01  00:00:00  AE50\n"
       "------------  ------  ----------  ----------  -----\n"
       "1 member                       5           5   100%\n",
       "",
       "",
       {}},
  };
  run(cases);
}

TEST_F(Habits, LinksWhoseTargetIsGone) {
  const Habit cases[] = {
      // A link whose target is gone holds nothing to store: said, and no failure.
      {{"a", "NEW.ZUM", "links"},
       0,
       stored("A.TXT", 5),
       "zum: links/gone: a link whose target does not exist; skipped\n",
       "NEW.ZUM",
       {"A.TXT=alpha"}},
      {{"u", "-q", "BASE.ZUM", "links/gone", "--strict", "links"},
       0,
       "",
       "zum: links/gone: a link whose target does not exist; skipped\n"
       "zum: links/gone: a link whose target does not exist; skipped\n",
       "BASE.ZUM",
       {"A.TXT=alpha", "C.TXT=gamma", "#1/0=hi\r\n", "#1/2=c!", "#2/1=\\", "#2/2=\\"}},
      {{"a", "NEW.ZUM", "links/gone"},
       0,
       "",
       "zum: links/gone: a link whose target does not exist; skipped\n",
       "NEW.ZUM",
       {}},
  };
  run(cases);
}

TEST_F(Habits, TimesOutsideTheDosWords) {
  const Habit cases[] = {
      // Times the DOS words cannot carry are said, with the stamp stored instead.
      {{"a", "-m2", "NEW.ZUM", "early.txt", "a.txt", "late.txt"},
       0,
       stored("EARLY.TXT", 5) + stored("A.TXT", 5) + stored("LATE.TXT", 4),
       "zum: early.txt: its date 1975-06-01 12:00:00 is outside 1980 to 2107; stored as "
       "1980-01-01 00:00:00\n"
       "zum: late.txt: its date 2150-06-01 12:00:00 is outside 1980 to 2107; stored as "
       "2107-12-31 23:59:58\n",
       "NEW.ZUM",
       {"EARLY.TXT=early", "A.TXT=alpha", "LATE.TXT=late"}},
      {{"a", "-q", "--time=0x0800", "NEW.ZUM", "late.txt"},
       0,
       "",
       "zum: late.txt: its date 2150-06-01 12:00:00 is outside 1980 to 2107; stored as "
       "2107-12-31 01:00:00\n",
       "NEW.ZUM",
       {"LATE.TXT=late"}},
      {{"a", "-m2", "--date=0x1641", "--time=0", "NEW.ZUM", "early.txt"},
       0,
       stored("EARLY.TXT", 5),
       "",
       "NEW.ZUM",
       {"EARLY.TXT=early"}},
  };
  run(cases);
}

TEST_F(Habits, StandardInputAndOutput) {
  const Habit cases[] = {
      // - : standard input for l, t and x, standard output for a.
      {{"t", "-"},
       0,
       "A.TXT         ok\nC.TXT         ok\n2 members tested, all passed\n",
       "",
       "",
       {},
       How{"BASE.ZUM", ""}},
      {{"x", "-", "--stdout", "C.TXT"}, 0, "gamma", "", "", {}, How{"BASE.ZUM", ""}},
      {{"a", "-", "-m", "2", "a.txt"},
       0,
       "",
       stored("A.TXT", 5),
       "PIPE.ZUM",
       {"A.TXT=alpha"},
       How{"/dev/null", "PIPE.ZUM"}},
  };
  run(cases);
}

TEST_F(Habits, Refusals) {
  const Habit cases[] = {
      // Refusals: the archive itself, special files, a damaged archive to change or make
      // self-extracting.
      {{"a", "BASE.ZUM", "BASE.ZUM"},
       1,
       "",
       "zum: BASE.ZUM: this is the archive itself; skipped\nzum: BASE.ZUM: not changed\n",
       "BASE.ZUM",
       base_contents},
      {{"a", "NEW.ZUM", "fifo", "a.txt"},
       1,
       stored("A.TXT", 5),
       "zum: fifo: not a regular file (a FIFO); skipped\n",
       "NEW.ZUM",
       {"A.TXT=alpha"}},
      {{"a", "NEW.ZUM", "fifo", "a.txt", "--strict"},
       1,
       "",
       "zum: fifo: not a regular file (a FIFO)\nzum: NEW.ZUM: nothing written (--strict)\n",
       "",
       {}},
      {{"a", "CUT.ZUM", "a.txt"},
       1,
       "",
       "zum: CUT.ZUM: the archive is damaged (trailer record at offset 101 is cut short by the "
       "end of the file); it is left as it is ('zum t' shows more)\n",
       "",
       {}},
      {{"sfx", "CUT.ZUM", "OUT"},
       1,
       "",
       "zum: CUT.ZUM: the archive is damaged (trailer record at offset 101 is cut short by the "
       "end of the file); no self-extracting file made\n",
       "",
       {}},
      {{"sfx", "BAD.ZUM", "OUT"},
       1,
       "",
       "zum: BAD.ZUM: member C.TXT: CRC mismatch, the data is damaged; no self-extracting file "
       "made\n",
       "",
       {}},
      {{"sfx", "EMPTY.ZUM", "OUT"},
       1,
       "",
       "zum: EMPTY.ZUM: not a ZUM archive; no self-extracting file made\n",
       "",
       {}},
      {{"sfx", "fifo", "OUT"}, 1, "", "zum: fifo: not a regular file (a FIFO)\n", "", {}},
  };
  run(cases);
}

// An archive read from a pipe is tested, listed and extracted as the file itself is; members
// larger than a block of the pipeline included.
TEST_F(Zum, ArchiveFromAPipe) {
  const std::string big = random_bytes(300000, 11), small = "small\r\n";
  spill(dir / "big.bin", big);
  spill(dir / "small.txt", small);
  ASSERT_EQ(zum({"a", "-q", "-m", "11", "P.ZUM", "big.bin", "small.txt"}).status, 0);
  const Result listed = zum({"l", "P.ZUM"});
  auto piped = [&](const std::string& command) {
    std::string line = "cd '" + dir.string() + "' && cat P.ZUM | '" ZUM_BINARY "' " + command;
    return std::system(line.c_str());
  };
  EXPECT_EQ(piped("l - > l.out"), 0);
  EXPECT_EQ(slurp(dir / "l.out"), listed.out);
  EXPECT_EQ(piped("t - > t.out"), 0);
  EXPECT_EQ(slurp(dir / "t.out"),
            "BIG.BIN       ok\nSMALL.TXT     ok\n2 members tested, all passed\n");
  EXPECT_EQ(piped("x - --stdout > x.out"), 0);
  EXPECT_EQ(slurp(dir / "x.out"), big + small);
  EXPECT_EQ(piped("x -q - -d out"), 0);
  EXPECT_EQ(slurp(dir / "out" / "BIG.BIN"), big);
  EXPECT_EQ(slurp(dir / "out" / "SMALL.TXT"), small);
}

// Files packed side by side give the archive packed one after another, byte for byte, for
// every method and number of jobs; an update of some members as well. Testing on several jobs
// says what testing on one says, a damaged member included.
TEST_F(Zum, TheArchiveIsTheSameForEveryNumberOfJobs) {
  fs::create_directories(dir / "in");
  auto file = [&](int i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d", i);
    return dir / "in" / name;
  };
  for (int i = 0; i < 40; ++i) {
    // Sizes from nothing to beyond a pipeline block, text and noise mixed.
    std::string data = random_bytes(static_cast<std::size_t>(i * i * 61), i);
    if (i % 3 == 0)
      data.insert(0, static_cast<std::size_t>(i * 997), static_cast<char>('a' + i % 26));
    spill(file(i), data);
  }
  // A file of two method-11 pieces, which the most jobs pack on more than one thread.
  spill(dir / "in" / "large", random_bytes(300000, 99));
  for (const char* method : {"best", "11", "2", "3", "8", "9", "10", "10,11"}) {
    SCOPED_TRACE(method);
    std::string first;
    for (const char* jobs : {"1", "3", "64"}) {
      std::string name = "J";
      name.append(jobs).append(".ZUM");
      Result a = zum({"a", "-q", "-m", method, "-j", jobs, "--date=0x1641", name, "in"});
      ASSERT_EQ(a.status, 0) << a.err;
      if (first.empty())
        first = slurp(dir / name);
      else
        EXPECT_TRUE(slurp(dir / name) == first) << jobs;
    }
  }
  // An update: some members replaced in place, some added behind.
  for (int i = 0; i < 40; i += 7)
    spill(file(i), random_bytes(static_cast<std::size_t>(5000 + i), 100u + i));
  spill(dir / "in" / "new.txt", "new\r\n");
  std::string updated;
  for (const char* jobs : {"1", "5", "16"}) {
    std::string name = "J";
    name.append(jobs).append(".ZUM");
    Result a = zum({"a", "-q", "-j", jobs, "--date=0x1642", name, "in"});
    ASSERT_EQ(a.status, 0) << a.err;
    if (updated.empty())
      updated = slurp(dir / name);
    else
      EXPECT_TRUE(slurp(dir / name) == updated) << jobs;
  }
  EXPECT_EQ(contents(dir / "J1.ZUM").size(), 42u);
  // A damaged member among many: the same lines whatever the jobs.
  std::string bad = updated;
  bad[bad.size() / 2] = static_cast<char>(bad[bad.size() / 2] ^ 0x55);
  spill(dir / "BAD.ZUM", bad);
  const Result one = zum({"t", "-j", "1", "BAD.ZUM"});
  EXPECT_EQ(one.status, 1);
  EXPECT_NE(one.out.find("FAILED"), std::string::npos) << one.out;
  for (const char* jobs : {"2", "16"}) {
    const Result many = zum({"t", "-j", jobs, "BAD.ZUM"});
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.err, one.err);
  }
}

// best takes the smallest of methods 10 and 11, or stores a member that neither makes smaller:
// no member grows.
TEST_F(Zum, BestNeverGrowsAMember) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of text\r\n";
  std::mt19937 rng(5);
  std::string noise(200000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  const std::vector<std::pair<std::string, std::string>> files = {
      {"text.txt", text}, {"noise.bin", noise}, {"empty", ""}, {"tiny", "x"}};
  std::vector<std::string> names;
  for (const auto& [name, data] : files) {
    spill(dir / name, data);
    names.push_back(name);
  }
  auto pack = [&](const std::string& method, const std::string& archive) {
    std::vector<std::string> args = {"a", archive, "-m", method};
    args.insert(args.end(), names.begin(), names.end());
    EXPECT_EQ(zum(args).status, 0) << method;
    return methods_and_sizes(slurp(dir / archive));
  };
  auto ten = pack("10", "TEN.ZUM");
  auto eleven = pack("11", "ELEVEN.ZUM");
  auto best = pack("best", "BEST.ZUM");
  auto default_method = [&] {
    std::vector<std::string> args = {"a", "DEF.ZUM"};
    args.insert(args.end(), names.begin(), names.end());
    EXPECT_EQ(zum(args).status, 0);
    return methods_and_sizes(slurp(dir / "DEF.ZUM"));
  }();
  EXPECT_EQ(default_method, best);
  ASSERT_EQ(best.size(), files.size());
  for (std::size_t i = 0; i < best.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const auto size = static_cast<std::uint32_t>(files[i].second.size());
    const std::uint32_t smallest = std::min({ten[i].second, eleven[i].second, size});
    EXPECT_EQ(best[i].second, smallest);
    EXPECT_LE(best[i].second, size);
    if (smallest == size) {
      EXPECT_EQ(best[i].first, 2);
    }
  }
  // Text shrinks; the noise, the empty file and the single byte are stored.
  EXPECT_NE(best[0].first, 2);
  EXPECT_EQ(best[1], std::make_pair(2, 200000u));
  EXPECT_EQ(best[2], std::make_pair(2, 0u));
  EXPECT_EQ(best[3], std::make_pair(2, 1u));
  EXPECT_EQ(zum({"t", "BEST.ZUM"}).status, 0);
}

// An output path that is not a regular file is refused and left as it is; a symbolic link is
// written through to its target, with the temporary file beside the target.
TEST_F(Zum, OutputsThatAreNotRegularFilesAreRefused) {
  spill(dir / "a.txt", "alpha");
  spill(dir / "ALBUM.ZUM", base_archive());
  ASSERT_EQ(mkfifo((dir / "FIFO.ZUM").c_str(), 0600), 0);
  fs::create_directory(dir / "FOLDER.ZUM");
  fs::create_symlink("FIFO.ZUM", dir / "TOFIFO.ZUM");
  const bool device = mknod((dir / "DEV.ZUM").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  std::vector<Case> cases = {
      {{"a", "FIFO.ZUM", "a.txt"},
       "zum: cannot write FIFO.ZUM: it is a FIFO, not a regular file; it is left as it is\n"},
      {{"a", "FOLDER.ZUM", "a.txt"},
       "zum: cannot write FOLDER.ZUM: it is a folder, not a regular file; it is left as it is\n"},
      {{"a", "TOFIFO.ZUM", "a.txt"},
       "zum: cannot write TOFIFO.ZUM (a link to ./FIFO.ZUM): it is a FIFO, not a regular file; it "
       "is left as it is\n"},
      {{"sfx", "ALBUM.ZUM", "FIFO.ZUM"},
       "zum: cannot write FIFO.ZUM: it is a FIFO, not a regular file; it is left as it is\n"},
      {{"d", "FIFO.ZUM", "A.TXT"},
       "zum: cannot write FIFO.ZUM: it is a FIFO, not a regular file; it is left as it is\n"},
  };
  if (device) {
    cases.push_back({{"a", "DEV.ZUM", "a.txt"},
                     "zum: cannot write DEV.ZUM: it is a character device, not a regular file; "
                     "it is left as it is\n"});
    cases.push_back({{"sfx", "ALBUM.ZUM", "DEV.ZUM"},
                     "zum: cannot write DEV.ZUM: it is a character device, not a regular file; "
                     "it is left as it is\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    Result r = zum(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  struct stat st {};
  ASSERT_EQ(lstat((dir / "FIFO.ZUM").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(fs::is_directory(dir / "FOLDER.ZUM"));
  EXPECT_TRUE(fs::is_symlink(dir / "TOFIFO.ZUM"));
  if (device) {
    ASSERT_EQ(lstat((dir / "DEV.ZUM").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }

  // Through links (a chain, and one whose target does not exist yet) to another folder: the
  // links stay, the targets get the archives, and no temporary file is left anywhere.
  fs::create_directory(dir / "real");
  spill(dir / "real" / "R.ZUM", base_archive());
  fs::create_symlink("real/R.ZUM", dir / "HOP.ZUM");
  fs::create_symlink("HOP.ZUM", dir / "LINK.ZUM");
  fs::create_symlink("real/NEW.ZUM", dir / "DANGLE.ZUM");
  Result r = zum({"a", "-q", "LINK.ZUM", "a.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(contents(dir / "real" / "R.ZUM"),
            (std::vector<std::string>{"A.TXT=alpha", "C.TXT=gamma", "#1/0=hi\r\n", "#1/2=c!",
                                      "#2/1=\\", "#2/2=\\"}));
  r = zum({"a", "-q", "DANGLE.ZUM", "a.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(contents(dir / "real" / "NEW.ZUM"), std::vector<std::string>{"A.TXT=alpha"});
  r = zum({"sfx", "real/NEW.ZUM", "HOP.ZUM"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GT(slurp(dir / "real" / "R.ZUM").size(), 1000u);  // the program now
  for (const char* link : {"HOP.ZUM", "LINK.ZUM", "DANGLE.ZUM"}) {
    EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
  }
  EXPECT_EQ(entries(dir / "real"), (std::vector<std::string>{"NEW.ZUM", "R.ZUM"}));
  std::vector<std::string> top = {"ALBUM.ZUM", "DANGLE.ZUM", "FIFO.ZUM", "FOLDER.ZUM", "HOP.ZUM",
                                  "LINK.ZUM",  "TOFIFO.ZUM", "a.txt",    "real"};
  if (device) top.push_back("DEV.ZUM");
  std::sort(top.begin(), top.end());
  EXPECT_EQ(entries(dir), top);
}

// Results that cannot be written to standard output make the run fail, with a message.
TEST_F(Zum, StandardOutputErrorsCount) {
  spill(dir / "a.txt", "alpha");
  spill(dir / "ALBUM.ZUM", base_archive());
  const std::string full = "zum: cannot write standard output: No space left on device\n";
  const std::vector<std::vector<std::string>> runs = {
      {"l", "ALBUM.ZUM"},
      {"t", "ALBUM.ZUM"},
      {"x", "--stdout", "ALBUM.ZUM"},
      {"x", "ALBUM.ZUM", "-d", "out"},
      {"a", "NEW.ZUM", "a.txt"},
      {"a", "-", "a.txt"},
      {"--help"},
      {"--version"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0] + " " + args.back());
    Result r = zum(args, How{"/dev/null", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(full), std::string::npos) << r.err;
  }
}

// A file size limit (ulimit -f) makes the write fail with a message instead of killing the
// program: the old archive stays byte for byte, no temporary file is left, and x leaves no
// partial member.
TEST_F(Zum, FileSizeLimitLeavesTheOldArchive) {
  std::mt19937 rng(9);
  std::string noise(300000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  spill(dir / "big.bin", noise);
  spill(dir / "small.txt", "small");
  ASSERT_EQ(zum({"a", "-m", "2", "ALBUM.ZUM", "big.bin", "small.txt"}).status, 0);
  set_mtime(dir / "big.bin", 2030);  // newer than its member, for u
  const std::string old = slurp(dir / "ALBUM.ZUM");
  const std::vector<std::string> listing = entries(dir);
  const std::string too_large = "zum: cannot write ALBUM.ZUM: File too large\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"a", "-m", "2", "ALBUM.ZUM", "small.txt", "big.bin"}, too_large},
      {{"u", "-m", "2", "ALBUM.ZUM", "big.bin"}, too_large},
      {{"d", "ALBUM.ZUM", "SMALL.TXT"}, too_large},
      {{"sfx", "ALBUM.ZUM", "ALBUM.ZUM"}, too_large},
      {{"x", "ALBUM.ZUM", "BIG.BIN"}, "zum: cannot write ./BIG.BIN: File too large\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Result r = zum(c.args, How{"/dev/null", "", 100000});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(slurp(dir / "ALBUM.ZUM") == old);
    EXPECT_EQ(entries(dir), listing);
  }
}

// A big enough input that packing it takes a while.
std::string slow_input() {
  std::mt19937 rng(3);
  std::string s(6000000, '\0');
  for (char& c : s) c = static_cast<char>('a' + rng() % 3 + (rng() % 97 == 0 ? rng() % 50 : 0));
  return s;
}

// Every signal that ends the program, sent while an update is being written, removes the
// temporary file and ends the program by that signal; the old archive stays byte for byte.
TEST_F(Zum, EndingSignalsLeaveTheOldArchive) {
  spill(dir / "big.bin", slow_input());
  spill(dir / "ALBUM.ZUM", base_archive());
  const std::string old = slurp(dir / "ALBUM.ZUM");
  const std::vector<std::string> listing = entries(dir);
  for (int sig :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU}) {
    SCOPED_TRACE(strsignal(sig));
    pid_t pid = start({"a", "-m", "11", "ALBUM.ZUM", "big.bin"});
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
      seen = testing::writes_temp(pid, dir);
      if (!seen) usleep(500);
    }
    ASSERT_TRUE(seen) << "no temporary file appeared";
    kill(pid, sig);
    Result r = finish(pid);
    EXPECT_EQ(r.signal, sig);
    EXPECT_TRUE(slurp(dir / "ALBUM.ZUM") == old);
    EXPECT_EQ(entries(dir), listing);
  }
}

// Ctrl-C typed on the terminal while zum a shows its progress line: the line is ended before
// the program ends by the signal, so that the shell's prompt comes on a line of its own. The
// archive goes to a pipe that is never read, so that zum waits there until it is interrupted.
TEST_F(Zum, CtrlCEndsTheProgressLine) {
  spill(dir / "big.bin", random_bytes(1000000, 8));
  int unread[2];
  ASSERT_EQ(pipe(unread), 0);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios modes{};
  ASSERT_EQ(tcgetattr(slave, &modes), 0);
  modes.c_lflag = ISIG | ICANON | ECHO | ECHOCTL;
  modes.c_oflag = OPOST | ONLCR;
  modes.c_cc[VINTR] = 3;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // A session of its own with the terminal as its controlling one, as a shell starts it.
    close(master);
    if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(127);
    if (chdir(dir.c_str()) != 0) _exit(127);
    dup2(slave, STDIN_FILENO);
    dup2(unread[1], STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    close(slave);
    close(unread[0]);
    close(unread[1]);
    alarm(60);
    execl(ZUM_BINARY, "zum", "a", "-m", "2", "-", "big.bin", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  close(unread[1]);
  const std::string progress = "\r\x1b[Kzum: adding BIG.BIN (1 of 1, 0% of all)";
  std::string terminal;
  char buf[256];
  while (terminal.find(progress) == std::string::npos) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    terminal.append(buf, static_cast<std::size_t>(n));
  }
  ASSERT_EQ(terminal, progress);
  ASSERT_EQ(write(master, "\x03", 1), 1);
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
    terminal.append(buf, static_cast<std::size_t>(n));
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  close(unread[0]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  EXPECT_EQ(terminal, progress + "^C\r\n");
  EXPECT_EQ(entries(dir), std::vector<std::string>{"big.bin"});
}

std::string shell(const std::string& command) {
  std::string out;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  pclose(pipe);
  return out;
}

// The same in a real terminal (tmux): after Ctrl-C the shell's next line stands on its own.
TEST_F(Zum, CtrlCInATerminalLeavesTheShellANewLine) {
  if (shell("command -v tmux").empty()) GTEST_SKIP() << "no tmux";
  spill(dir / "big.bin", random_bytes(1000000, 8));
  // A server of its own, its socket in the test's folder.
  const fs::path socket = dir / "tmux";
  const std::string tmux = "tmux -S '" + socket.string() + "' -f /dev/null ";
  // The archive goes to a FIFO that this process holds open and never reads, outside the
  // terminal's process group, so that only zum takes the Ctrl-C; the shell outlives it by a
  // handler of its own, which zum does not inherit.
  ASSERT_EQ(mkfifo((dir / "unread").c_str(), 0600), 0);
  const int unread = open((dir / "unread").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(unread, 0);
  const std::string command = "trap : INT; cd '" + dir.string() +
                              "' && '" ZUM_BINARY
                              "' a -m 2 - big.bin > unread; echo EXIT=$?; sleep 30";
  std::string quoted = "'";
  for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  const std::string started = shell(tmux + "new-session -d -x 100 -y 10 -s t " + quoted + "' 2>&1");
  ASSERT_EQ(started, "");
  auto wait_for = [&](const std::string& text) {
    std::string seen;
    for (int i = 0; i < 500 && seen.find(text) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      seen = shell(tmux + "capture-pane -p -t t");
    }
    return seen;
  };
  const std::string progress = "zum: adding BIG.BIN (1 of 1, 0% of all)";
  EXPECT_NE(wait_for(progress).find(progress), std::string::npos);
  shell(tmux + "send-keys -t t C-c");
  const std::string screen = wait_for("EXIT=");
  shell(tmux + "kill-server 2>/dev/null");
  fs::remove(socket);
  close(unread);
  EXPECT_NE(screen.find(progress + "^C\nEXIT=130\n"), std::string::npos) << screen;
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"big.bin", "unread"}));
}

// SIGINT at random moments of a delete or an update: the run ends by the signal with the old
// archive byte for byte, or reports the whole new one with status 0, and no temporary file is
// ever left.
TEST_F(Zum, SignalsAtRandomMomentsNeverLoseTheArchive) {
  std::mt19937 rng(17);
  std::string data(2000000, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  spill(dir / "data.bin", data);
  spill(dir / "new.txt", "new");
  ASSERT_EQ(zum({"a", "-q", "-m", "2", "ALBUM.ZUM", "data.bin"}).status, 0);
  ASSERT_EQ(zum({"a", "-q", "-m", "2", "ALBUM.ZUM", "new.txt"}).status, 0);
  const std::string old = slurp(dir / "ALBUM.ZUM");
  const std::vector<std::string> listing = entries(dir);
  const std::vector<std::string> delete_run = {"d", "ALBUM.ZUM", "NEW.TXT"};
  const std::vector<std::string> update_run = {"a", "-m", "2", "ALBUM.ZUM", "new.txt"};
  // What each run makes when it is left alone.
  std::map<bool, std::string> done;
  for (bool del : {true, false}) {
    spill(dir / "ALBUM.ZUM", old);
    ASSERT_EQ(zum(del ? delete_run : update_run).status, 0);
    done[del] = slurp(dir / "ALBUM.ZUM");
  }
  ASSERT_FALSE(done[true] == old);
  int interrupted = 0;
  for (int i = 0; i < 60; ++i) {
    spill(dir / "ALBUM.ZUM", old);
    const bool del = i % 2 == 0;
    pid_t pid = start(del ? delete_run : update_run);
    usleep(static_cast<useconds_t>(rng() % 15000));
    kill(pid, SIGINT);
    Result r = finish(pid);
    EXPECT_EQ(entries(dir), listing);
    const std::string now = slurp(dir / "ALBUM.ZUM");
    // The change is committed once the new archive has the name: a signal after that no longer
    // ends the run, which then reports the change and exits 0.
    if (r.signal == SIGINT) {
      ++interrupted;
      EXPECT_TRUE(now == old) << i;
    } else {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, del ? "deleted NEW.TXT\n" : stored("NEW.TXT", 3, "  (replaced)")) << i;
      EXPECT_TRUE(now == done[del]) << i;
    }
  }
  EXPECT_GT(interrupted, 0);
}

TEST_F(Zum, DoubleDashEndsTheOptions) {
  spill(dir / "-m", "dash");
  Result a = zum({"a", "--", "-D.ZUM", "-m"});
  ASSERT_EQ(a.status, 0) << a.err;
  Result t = zum({"t", "--", "-D.ZUM"});
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.out, "-M            ok\n1 member tested, all passed\n");
}

// Local time under TZ rules of every shape the C library reads (offsets with minutes and
// seconds, quoted names, daylight rules by month, week and day, by Julian day with and without
// leap days, with change times): the date a stores, as l lists it, and the time x gives back,
// to DOS's two seconds.
TEST_F(Zum, DatesFollowTheTimeZoneRules) {
  struct Case {
    const char* tz;
    std::time_t mtime;
    const char* listed;
    std::time_t extracted;  // the same but for an odd second
  };
  const Case cases[] = {
      {"UTC", 1690000000, "2023-07-22  04:26:40", 1690000000},
      {"IST-5:30", 1690000000, "2023-07-22  09:56:40", 1690000000},
      {"<+0330>-3:30", 1700000000, "2023-11-15  01:43:20", 1700000000},
      {"XYZ+1:2:3", 1690000000, "2023-07-22  03:24:36", 1689999999},
      {"EST5EDT,M3.2.0,M11.1.0", 1690000000, "2023-07-22  00:26:40", 1690000000},
      {"EST5EDT,M3.2.0,M11.1.0", 1700000000, "2023-11-14  17:13:20", 1700000000},
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", 1690000000, "2023-07-22  16:26:40", 1690000000},
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", 1700000000, "2023-11-15  11:13:20", 1700000000},
      {"AAA-1BBB,J1/2,J300/-1", 1690000000, "2023-07-22  06:26:40", 1690000000},
      {"AAA-1BBB,100/2,200", 1700000000, "2023-11-14  23:13:20", 1700000000},
  };
  const char* const saved = std::getenv("TZ");
  const std::string old_tz = saved ? saved : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    setenv("TZ", c.tz, 1);
    fs::remove_all(dir / "out");
    fs::remove(dir / "T.ZUM");
    spill(dir / "F.TXT", "dated\n");
    timeval times[2] = {{c.mtime, 0}, {c.mtime, 0}};
    ASSERT_EQ(utimes((dir / "F.TXT").c_str(), times), 0);
    ASSERT_EQ(zum({"a", "T.ZUM", "F.TXT"}).status, 0);
    const Result l = zum({"l", "T.ZUM"});
    EXPECT_NE(l.out.find(std::string("  ") + c.listed + "  "), std::string::npos) << l.out;
    ASSERT_EQ(zum({"x", "T.ZUM", "-d", "out"}).status, 0);
    struct stat st {};
    ASSERT_EQ(stat((dir / "out" / "F.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, c.extracted);
  }
  if (saved) {
    setenv("TZ", old_tz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
}

}  // namespace
}  // namespace zum::archive
