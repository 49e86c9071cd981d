// zum under faults, signals and a second zum: nothing lost, no temporary file left, and an exit
// status that tells the truth. The built program is run through the shell, with strace in front
// of it to inject a fault or a signal at a system call.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "tests/archiver/zum_shell.h"

namespace zum::testing {
namespace {

class Safety : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zum-safety-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  ShellRun zum(const std::vector<std::string>& args) { return run_shell(dir, zum_line(args)); }
  // zum with a fault or signal injected by strace (-e inject=WHAT).
  ShellRun zum_with(const std::string& inject, const std::vector<std::string>& args) {
    return run_shell(dir, traced(inject, zum_line(args)));
  }
  void need_strace() {
    if (!have_strace()) GTEST_SKIP() << "strace is needed to inject faults";
  }

  fs::path dir;
};

std::string noise(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() % 5 == 0 ? rng() : 'a' + rng() % 3);
  return s;
}

// The result line of a member stored by -m 2.
std::string stored_line(const std::string& name, unsigned size, const std::string& note = "") {
  char line[160];
  std::snprintf(line, sizeof line, "%-12s  method  2  %10u -> %10u  %s%s\n", name.c_str(), size,
                size, size == 0 ? "-" : "100%", note.c_str());
  return line;
}

// A signal that lands once the new archive has taken the old one's name does not undo the
// report: the change is done, its result lines are shown and the exit status is 0. One that
// lands before leaves the old archive and no temporary file, and ends zum by the signal.
TEST_F(Safety, ACommittedChangeIsReportedWhateverSignalFollows) {
  need_strace();
  spill_file(dir / "a.txt", "alpha");
  spill_file(dir / "b.txt", "beta!");
  ASSERT_EQ(zum({"a", "-m", "2", "ALBUM.ZUM", "a.txt"}).status, 0);
  const std::string old = slurp_file(dir / "ALBUM.ZUM");
  ASSERT_EQ(zum({"a", "-m", "2", "ALBUM.ZUM", "b.txt"}).status, 0);
  const std::string added = slurp_file(dir / "ALBUM.ZUM");
  ASSERT_EQ(zum({"d", "ALBUM.ZUM", "B.TXT"}).status, 0);
  ASSERT_EQ(slurp_file(dir / "ALBUM.ZUM"), old);
  struct Case {
    std::string inject;
    std::vector<std::string> args;
    bool committed;
    std::string out;
  };
  const std::vector<std::string> add = {"a", "-m", "2", "ALBUM.ZUM", "b.txt"};
  const std::vector<std::string> update = {"u", "-m", "2", "ALBUM.ZUM", "b.txt"};
  const std::vector<std::string> del = {"d", "ALBUM.ZUM", "B.TXT"};
  const Case cases[] = {
      {"rename:signal=SIGTERM", add, true, stored_line("B.TXT", 5)},
      {"rename:signal=SIGINT", update, true, stored_line("B.TXT", 5)},
      {"rename:signal=SIGHUP", del, true, "deleted B.TXT\n"},
      {"fsync:signal=SIGTERM:when=2", add, true, stored_line("B.TXT", 5)},
      {"fsync:signal=SIGTERM:when=1", add, false, ""},
      {"fsync:signal=SIGINT:when=1", del, false, ""},
  };
  // The first close after the rename (the old archive's, which frees the file replaced), as
  // counted in a run without a fault: strace counts the calls of each thread on its own, and the
  // thread that renames is the main one.
  spill_file(dir / "ALBUM.ZUM", old);
  const std::string log = (dir / ".trace").string();
  ASSERT_EQ(run_shell(dir, std::string(no_leak_check) + "strace -f -qq -o " + q(log) +
                               " -e trace=close,rename " + zum_line(add))
                .status,
            0);
  std::vector<std::string> lines;
  std::ifstream trace(log);
  for (std::string line; std::getline(trace, line);) lines.push_back(line);
  fs::remove(log);
  std::string main_pid;
  for (const std::string& line : lines)
    if (line.find(" rename(") != std::string::npos) main_pid = line.substr(0, line.find(' '));
  ASSERT_NE(main_pid, "");
  int closes = 0;
  bool renamed = false;
  for (const std::string& line : lines) {
    if (line.substr(0, line.find(' ')) != main_pid) continue;
    if (line.find(" rename(") != std::string::npos) renamed = true;
    if (line.find(" close(") == std::string::npos) continue;
    ++closes;
    if (renamed) break;
  }
  ASSERT_TRUE(renamed);
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back(
      {"close:signal=SIGTERM:when=" + std::to_string(closes), add, true, stored_line("B.TXT", 5)});
  for (const Case& c : all) {
    SCOPED_TRACE(c.inject + " " + c.args[0]);
    const bool deleting = c.args[0] == "d";
    spill_file(dir / "ALBUM.ZUM", deleting ? added : old);
    ShellRun r = zum_with(c.inject, c.args);
    if (c.committed) {
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(slurp_file(dir / "ALBUM.ZUM"), deleting ? old : added);
    } else {
      EXPECT_EQ(r.status, -1);
      EXPECT_NE(r.signal, 0);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(slurp_file(dir / "ALBUM.ZUM"), deleting ? added : old);
    }
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"ALBUM.ZUM", "a.txt", "b.txt"}));
  }
}

// The new archive is on the disk before it takes the name, and the name is on the disk after.
TEST_F(Safety, TheArchiveIsSyncedBeforeItsRenameAndItsFolderAfter) {
  need_strace();
  spill_file(dir / "a.txt", "alpha");
  const std::string log = (dir / ".trace").string();
  ShellRun r = run_shell(dir, std::string(no_leak_check) + "strace -f -qq -o " + q(log) +
                                  " -e trace=fsync,fdatasync,rename,renameat,renameat2 " +
                                  zum_line({"a", "-m", "2", "ALBUM.ZUM", "a.txt"}));
  ASSERT_EQ(r.status, 0) << r.err;
  std::string calls;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    for (const char* name : {"fsync(", "rename("})
      if (line.find(name) != std::string::npos && line.find("= 0") != std::string::npos)
        calls += std::string(name) + " ";
  }
  EXPECT_EQ(calls, "fsync( rename( fsync( ");
}

// A folder that cannot be read to its end is not taken for a folder that ends there: the
// command fails and writes nothing, over an archive that exists or as a new one.
TEST_F(Safety, AFolderReadErrorFailsTheCommand) {
  need_strace();
  fs::create_directory(dir / "docs");
  spill_file(dir / "docs" / "one.txt", "one");
  spill_file(dir / "docs" / "two.txt", "two");
  spill_file(dir / "a.txt", "alpha");
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "existing archive" : "new archive");
    if (exists) {
      ASSERT_EQ(zum({"a", "-m", "2", "ALBUM.ZUM", "a.txt"}).status, 0);
    }
    const std::string before = exists ? slurp_file(dir / "ALBUM.ZUM") : "";
    for (const char* when : {"1", "2"}) {
      ShellRun r = zum_with(std::string("getdents64:error=EIO:when=") + when,
                            {"a", "-m", "2", "ALBUM.ZUM", "a.txt", "docs"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, std::string("zum: cannot read the folder docs: Input/output error\n") +
                           "zum: ALBUM.ZUM: " + (exists ? "left as it was" : "not written") + "\n");
      EXPECT_EQ(fs::exists(dir / "ALBUM.ZUM"), exists);
      if (exists) {
        EXPECT_EQ(slurp_file(dir / "ALBUM.ZUM"), before);
      }
      EXPECT_FALSE(temp_left(dir));
    }
  }
}

// When no thread can be made, or only some, zum works on those it has, down to the calling
// thread: the same archive, the same output, nothing left behind.
TEST_F(Safety, FewerThreadsWhenNoneCanBeMade) {
  need_strace();
  std::vector<std::string> add = {"a", "-j", "8", "ALBUM.ZUM"};
  for (int i = 0; i < 6; ++i) {
    const std::string name = std::string("f") + static_cast<char>('0' + i) + ".txt";
    spill_file(dir / name, noise(i == 0 ? 1100000 : 40000 + 9000 * i, i));
    add.push_back(name);
  }
  const std::vector<std::string> test = {"t", "-j", "8", "ALBUM.ZUM"};
  ShellRun normal = zum(add);
  ASSERT_EQ(normal.status, 0) << normal.err;
  const std::string archive = slurp_file(dir / "ALBUM.ZUM");
  ShellRun tested = zum(test);
  ASSERT_EQ(tested.status, 0);
  for (const char* fault : {"clone,clone3:error=EAGAIN", "clone,clone3:error=EAGAIN:when=2+",
                            "clone,clone3:error=ENOMEM:when=4+"}) {
    SCOPED_TRACE(fault);
    fs::remove(dir / "ALBUM.ZUM");
    ShellRun a = zum_with(fault, add);
    EXPECT_EQ(a.signal, 0);
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, normal.out);
    EXPECT_EQ(a.err, "");
    EXPECT_TRUE(slurp_file(dir / "ALBUM.ZUM") == archive);
    ShellRun t = zum_with(fault, test);
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(t.out, tested.out);
    EXPECT_FALSE(temp_left(dir));
  }
  // The limit a user sets (ulimit -u 1, here by prlimit), under which the process itself is the
  // one allowed (root is not held by it, so the run is made as nobody when the test is root).
  fs::permissions(dir, fs::perms::all);
  auto limited = [&](const std::vector<std::string>& args) {
    const std::string line = "prlimit --nproc=1:1 " + zum_line(args);
    if (getuid() != 0) return run_shell(dir, no_leak_check + ("exec " + line));
    return run_shell(
        dir, no_leak_check + ("exec setpriv --reuid=65534 --regid=65534 --clear-groups " + line));
  };
  if (std::system("command -v prlimit >/dev/null 2>&1") != 0) return;
  if (getuid() == 0 && std::system("command -v setpriv >/dev/null 2>&1") != 0) return;
  fs::remove(dir / "ALBUM.ZUM");
  ShellRun a = limited(add);
  EXPECT_EQ(a.signal, 0);
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out, normal.out);
  EXPECT_TRUE(slurp_file(dir / "ALBUM.ZUM") == archive);
  ShellRun t = limited(test);
  EXPECT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(t.out, tested.out);
  EXPECT_FALSE(temp_left(dir));
}

// Whether another process holds the lock on path (flock), asked without waiting.
bool locked(const fs::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

// Waits up to a minute for what; false if it never came.
template <typename What>
bool wait_until(What what) {
  for (int i = 0; i < 60000; ++i) {
    if (what()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Two zum changing one archive at once: the second waits for the first and makes its change on
// the archive the first has left, so that neither change is lost; with --no-wait it fails at
// once, saying so, and leaves the archive alone. A new archive is stood for by its folder.
TEST_F(Safety, ASecondZumWaitsForTheFirst) {
  spill_file(dir / "big.bin", noise(4000000, 5));
  spill_file(dir / "small.txt", "small");
  spill_file(dir / "other.txt", "other");
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "existing archive" : "new archive");
    fs::remove(dir / "ALBUM.ZUM");
    if (exists) {
      ASSERT_EQ(zum({"a", "-m", "2", "ALBUM.ZUM", "other.txt"}).status, 0);
    }
    const fs::path held = exists ? dir / "ALBUM.ZUM" : dir;
    pid_t first = start_shell(dir, zum_line({"a", "-q", "-m", "11", "ALBUM.ZUM", "big.bin"}), "1");
    ASSERT_TRUE(wait_until([&] { return locked(held); }));
    const std::string before = exists ? slurp_file(dir / "ALBUM.ZUM") : "";
    const std::string holder =
        exists ? "zum: ALBUM.ZUM: another zum is changing it"
               : "zum: ALBUM.ZUM: another zum is making an archive in its folder";
    for (const char* command : {"a", "d"}) {
      if (!exists && std::string(command) == "d") continue;
      ShellRun busy =
          zum({command, "--no-wait", "ALBUM.ZUM", command[0] == 'a' ? "small.txt" : "OTHER.TXT"});
      EXPECT_EQ(busy.status, 1);
      EXPECT_EQ(busy.out, "");
      EXPECT_EQ(busy.err,
                holder + (exists ? "; left as it is" : "; not written") + " (--no-wait)\n");
      EXPECT_EQ(fs::exists(dir / "ALBUM.ZUM"), exists);
      if (exists) {
        EXPECT_EQ(slurp_file(dir / "ALBUM.ZUM"), before);
      }
    }
    pid_t second = start_shell(dir, zum_line({"a", "-m", "2", "ALBUM.ZUM", "small.txt"}), "2");
    ShellRun one = finish_shell(dir, first, "1");
    ShellRun two = finish_shell(dir, second, "2");
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(two.out, stored_line("SMALL.TXT", 5));
    // The second says why it waits, unless it came too late to wait at all.
    EXPECT_TRUE(two.err == "" || two.err == holder + "; waiting until it is done\n") << two.err;
    ShellRun l = zum({"l", "ALBUM.ZUM"});
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.out.find("OTHER.TXT") != std::string::npos, exists) << l.out;
    EXPECT_NE(l.out.find("BIG.BIN"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("SMALL.TXT"), std::string::npos) << l.out;
    EXPECT_EQ(zum({"t", "ALBUM.ZUM"}).status, 0);
    EXPECT_FALSE(temp_left(dir));
  }
}

// SIGKILL, which no handler sees, while an archive or an extracted file is being written leaves
// no temporary file: it has no name until it is complete.
TEST_F(Safety, SigkillLeavesNoTemporaryFile) {
  spill_file(dir / "big.bin", noise(6000000, 8));
  ASSERT_EQ(zum({"a", "-m", "2", "STORE.ZUM", "big.bin"}).status, 0);
  fs::create_directory(dir / "out");
  const std::vector<std::string> before = listing(dir);
  std::mt19937 rng(4);
  const std::vector<std::vector<std::string>> runs = {
      {"a", "-m", "11", "ALBUM.ZUM", "big.bin"},
      {"x", "STORE.ZUM", "-d", "out"},
      {"sfx", "STORE.ZUM", "SELF"},
  };
  int caught = 0;
  for (int i = 0; i < 12; ++i) {
    const auto& args = runs[i % runs.size()];
    SCOPED_TRACE(args[0] + " run " + std::to_string(i));
    pid_t sh = start_shell(dir, "exec " + zum_line(args));
    const fs::path where = args[0] == "x" ? dir / "out" : dir;
    if (wait_until([&] { return writes_temp(sh, where); })) ++caught;
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
    kill(sh, SIGKILL);
    ShellRun r = finish_shell(dir, sh);
    EXPECT_FALSE(temp_left(dir));
    if (r.signal == SIGKILL) {
      EXPECT_EQ(listing(dir), before);
      EXPECT_TRUE(fs::is_empty(dir / "out"));
    }
    fs::remove(dir / "out" / "BIG.BIN");
  }
  EXPECT_GT(caught, 0);
}

// The process that `sh -c "exec strace ... PROGRAM"` traces, once strace has started it: its
// child that runs program (strace starts children of its own first, to try what it can do).
pid_t traced_child(pid_t sh, const fs::path& program) {
  pid_t found = 0;
  wait_until([&] {
    std::ifstream in("/proc/" + std::to_string(sh) + "/task/" + std::to_string(sh) + "/children");
    for (pid_t child; in >> child;) {
      std::error_code ec;
      if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", ec) == program) {
        found = child;
        return true;
      }
    }
    return false;
  });
  return found;
}

// Whether a named temporary file (.zum-XXXXXX) stands in folder.
bool named_temp_in(const fs::path& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind(".zum-", 0) == 0) return true;
  return false;
}

// Whether the process is stopped (by a signal, or in its tracer's hands).
bool stopped(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const std::size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() &&
         (line[end + 2] == 'T' || line[end + 2] == 't');
}

// Where the file system makes no unnamed files (strace fails every open of the folder itself,
// O_TMPFILE among them), zum's archive and a member zum x writes stand under a .zum- name until
// they are whole. Each ending signal sent to the
// program while one is written removes it and ends the program by that signal; the old archive
// is left byte for byte and no member is left.
TEST_F(Safety, EndingSignalsRemoveANamedTemporaryFile) {
  need_strace();
  spill_file(dir / "big.bin", noise(6000000, 9));
  ASSERT_EQ(zum({"a", "-q", "-m", "11", "ALBUM.ZUM", "big.bin"}).status, 0);
  spill_file(dir / "small.txt", "small");
  ASSERT_EQ(zum({"a", "-q", "-m", "2", "SMALL.ZUM", "small.txt"}).status, 0);
  fs::create_directory(dir / "out");
  const std::string small = slurp_file(dir / "SMALL.ZUM");
  const std::vector<std::string> before = listing(dir);
  struct Run {
    std::string what;
    fs::path folder;  // where the temporary file is made
    std::string command;
  };
  // The folders are named without a final slash, as strace's -P matches them.
  const std::string out = (dir / "out").string();
  const std::vector<Run> runs = {
      {"zum a", dir, zum_line({"a", "-m", "11", (dir / "SMALL.ZUM").string(), "big.bin"})},
      {"zum x", dir / "out", zum_line({"x", "ALBUM.ZUM", "-d", out})},
  };
  for (const Run& run : runs) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(run.what + ", " + strsignal(sig));
      // Each run starts from the same files, whatever the one before left.
      spill_file(dir / "SMALL.ZUM", small);
      for (const auto& e : fs::directory_iterator(dir / "out")) fs::remove_all(e.path());
      const std::string no_unnamed_files =
          std::string(no_leak_check) + "exec strace -f -qq -o /dev/null -P " +
          q(run.folder.string()) + " -e trace=openat -e inject=openat:error=EOPNOTSUPP " +
          run.command;
      const pid_t sh = start_shell(dir, no_unnamed_files);
      const pid_t program = traced_child(sh, fs::canonical(ZUM_BINARY));
      ASSERT_GT(program, 0);
      const bool seen = wait_until([&] { return named_temp_in(run.folder); });
      // Stopped while the file is written, so that the signal lands before the file is whole
      // however fast the program is.
      kill(program, SIGSTOP);
      wait_until([&] { return stopped(program); });
      kill(program, sig);
      kill(program, SIGCONT);
      const ShellRun r = finish_shell(dir, sh);
      EXPECT_TRUE(seen) << "no named temporary file appeared";
      EXPECT_EQ(r.signal, sig) << r.err;
      EXPECT_FALSE(temp_left(dir));
      EXPECT_EQ(listing(dir), before);
      EXPECT_TRUE(fs::is_empty(dir / "out"));
      EXPECT_TRUE(slurp_file(dir / "SMALL.ZUM") == small);
    }
  }
}

// A step of putting an extracted file in place that fails is reported and counted, and no
// temporary file is left; a run with no fault that matters ends with 0 and the file whole.
TEST_F(Safety, FaultsWhileAFileIsPutInPlace) {
  need_strace();
  spill_file(dir / "a.txt", "the new a");
  ASSERT_EQ(zum({"a", "-m", "2", "A.ZUM", "a.txt"}).status, 0);
  struct Case {
    std::string inject;
    bool overwrite;  // an old A.TXT there, replaced
    int status;
  };
  const Case cases[] = {
      {"unlink,unlinkat:error=EIO", false, 0},
      {"unlink,unlinkat:error=EIO", true, 0},
      {"linkat:error=EIO", false, 1},
      {"linkat:error=ENOSPC", true, 1},
      {"rename:error=EIO", true, 1},
      {"rename:error=EXDEV", true, 1},
      {"futimensat,utimensat:error=EPERM", false, 1},
      {"fchmod:error=EIO", false, 1},
      {"write:error=ENOSPC:when=1", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inject + (c.overwrite ? " --overwrite" : ""));
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
    if (c.overwrite) spill_file(dir / "out" / "A.TXT", "old");
    std::vector<std::string> args = {"x", "A.ZUM", "-d", "out"};
    if (c.overwrite) args.push_back("--overwrite");
    ShellRun r = zum_with(c.inject, args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_FALSE(temp_left(dir));
    const std::string now = fs::exists(dir / "out" / "A.TXT") ? slurp_file(dir / "out/A.TXT") : "-";
    if (r.status == 0) {
      EXPECT_EQ(r.out, "extracted A.TXT\n");
      EXPECT_EQ(now, "the new a");
    } else {
      EXPECT_NE(r.err, "");
      EXPECT_EQ(r.out, "");
      // Only a failure that came after the file was in place may leave the new file.
      EXPECT_TRUE(now == (c.overwrite ? "old" : "-") || now == "the new a") << now;
    }
    EXPECT_EQ(listing(dir / "out"),
              now == "-" ? std::vector<std::string>{} : std::vector<std::string>{"A.TXT"});
  }
}

// A comment that would drive a terminal: on one (tmux) its control bytes are shown as \xHH, as
// names are, and the pane keeps its title and its lines; redirected, it goes out byte for byte.
TEST_F(Safety, CommentsCannotDriveTheTerminal) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is needed";
  const std::string attack =
      "Hi\x1b]0;PWNED\x07\x1b[2J\tthere\r\nend\x9b"
      "1m\n";
  spill_file(dir / "about", attack);
  spill_file(dir / "member", "m\x1b[31mred\n");
  spill_file(dir / "a.txt", "alpha");
  ASSERT_EQ(zum({"a", "-m", "2", "-c", "about", "--member-comment", "1=member", "--date", "0x1641",
                 "--time", "0", "C.ZUM", "a.txt"})
                .status,
            0);
  const std::string table =
      "Name          Method      Packed    Expanded  Ratio  Date        Time      CRC\n"
      "------------  ------  ----------  ----------  -----  ----------  --------  ----\n"
      "A.TXT              2           5           5   100%  1991-02-01  00:00:00  ";
  ShellRun redirected = zum({"l", "C.ZUM"});
  EXPECT_EQ(redirected.status, 0);
  EXPECT_EQ(redirected.out.substr(0, 60),
            ("Archive comment:\nHi\x1b]0;PWNED\x07\x1b[2J\tthere\nend\x9b"
             "1m\n\n" +
             table)
                .substr(0, 60));
  EXPECT_NE(redirected.out.find("Comment of member 1 (A.TXT):\nm\x1b[31mred\n"), std::string::npos)
      << redirected.out;

  const std::string socket = "zum-safety-" + std::to_string(getpid());
  const std::string tmux = "tmux -L " + socket + " -f /dev/null ";
  run_shell(dir, tmux + "new-session -d -x 100 -y 30 -s t " +
                     q("printf '\\033]2;before\\007'; cd " + q(dir.string()) + " && " +
                       zum_line({"l", "C.ZUM"}) + "; echo EXIT=$?; sleep 30"));
  std::string screen;
  for (int i = 0; i < 500 && screen.find("EXIT=") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    screen = run_shell(dir, tmux + "capture-pane -p -t t").out;
  }
  const std::string title = run_shell(dir, tmux + "display-message -p -t t '#{pane_title}'").out;
  run_shell(dir, tmux + "kill-server");
  EXPECT_NE(screen.find("Archive comment:\nHi\\x1B]0;PWNED\\x07\\x1B[2J"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("there\nend\\x9B1m\n\nName"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Comment of member 1 (A.TXT):\nm\\x1B[31mred\nEXIT=0"), std::string::npos)
      << screen;
  EXPECT_EQ(title.find("PWNED"), std::string::npos) << title;
}

}  // namespace
}  // namespace zum::testing
