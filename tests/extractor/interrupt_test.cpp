// An interrupted expansion leaves no partial file; a file size limit is a full disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/sfx_run.h"

namespace {

using namespace zum::testing;

// Whether the process has a file open in folder: the member being written, named or not.
bool writing_into(int pid, const std::string& folder) {
  std::error_code e;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", e)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), e).string();
    if (target.rfind(folder + "/", 0) == 0) return true;
  }
  return false;
}

// Interrupted while a member is being written: the member leaves nothing behind, and the file
// it was to replace keeps its contents.
TEST(Interrupt, FileBeingWrittenIsDiscardedAndTheOldOneKept) {
  // A large member through 1,024-byte buffers: thousands of writes, time enough to interrupt.
  const std::string big(20000000, 'i');
  ArchiveBuilder a;
  a.member(stored("FIRST.TXT", "done before")).member(stored("BIG.DAT", big)).end_marker();
  TempDir work;
  const std::string sfx = make_sfx(a.bytes(), work.path());
  // SIGKILL too: the member is an unnamed file until it is whole, so not even it leaves a part.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                           SIGPROF, SIGXCPU, SIGKILL}) {
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      TempDir dest;
      write_file(dest / "BIG.DAT", "my notes");
      bool sent = false;
      const RunResult r = run_program(
          sfx, dest.path(),
          RunOptions().with_settings("pool=136576").with_args({"-W"}).with_watch([&](int pid) {
            if (!sent && exists(dest / "FIRST.TXT") && writing_into(pid, dest.path())) {
              kill(pid, signal);
              sent = true;
            }
          }));
      if (r.exit_code != 128 + signal) continue;  // finished before the signal came
      caught = true;
      // The signal can come before the heading is written: what follows the first member is
      // some start of the second one's line. SIGKILL leaves no time to write out the console.
      if (signal != SIGKILL) {
        const std::string first = expanded_ok("FIRST.TXT");
        ASSERT_EQ(r.out.substr(0, first.size()), first) << r.out;
        const std::string rest = r.out.substr(first.size());
        EXPECT_EQ((expanding("BIG.DAT") + cells(10)).substr(0, rest.size()), rest);
      }
      EXPECT_EQ(entry_names(dest.path()), "BIG.DAT FIRST.TXT") << signal;
      EXPECT_EQ(read_file(dest / "BIG.DAT"), "my notes") << signal;
      EXPECT_EQ(read_file(dest / "FIRST.TXT"), "done before");
    }
    EXPECT_TRUE(caught) << "the run was never interrupted mid-member, signal " << signal;
  }
}

}  // namespace

namespace {

// A reader that goes away (`SUITE | head -c1`) ends neither the run nor a member halfway; the
// lost output is told on standard error and in the exit status.
TEST(Interrupt, ClosedOutputPipeDoesNotEndTheRun) {
  const auto name = [](int i) {
    std::string n = "F";
    n += std::to_string(i);
    return n += ".TXT";
  };
  ArchiveBuilder a;
  constexpr int members = 1500;  // far more console text than any buffer holds
  for (int i = 0; i < members; ++i) a.member(stored(name(i), "text"));
  a.end_marker();
  TempDir work;
  TempDir dest;
  const std::string sfx = make_sfx(a.bytes(), work.path());
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    if (chdir(dest.path().c_str()) != 0) _exit(126);
    execl(sfx.c_str(), sfx.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  char first;
  ASSERT_EQ(read(pipe_fds[0], &first, 1), 1);
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  for (int i = 0; i < members; ++i) ASSERT_EQ(read_file(dest / name(i)), "text") << i;
}

}  // namespace

namespace {

// Under a file size limit (`ulimit -f`) the write that would pass it fails: the member is reported
// as a full disk, removed, and the run stops with exit level 7.
TEST(Interrupt, FileSizeLimitIsAFullDisk) {
  const std::string big(300000, 'b');
  ArchiveBuilder a;
  a.member(stored("FIRST.TXT", "done before"))
      .member(stored("BIG.DAT", big))
      .member(stored("LAST.TXT", "never reached"))
      .end_marker();
  TempDir work;
  const std::string sfx = make_sfx(a.bytes(), work.path());
  const std::string head = expanded_ok("FIRST.TXT") + expanding("BIG.DAT");
  const std::string tail = "Disk full or write error\r\n";
  for (const std::uint64_t limit : {1024u, 4096u, 65536u, 65537u, 200000u, 299999u}) {
    for (const char* settings : {"", "pool=136576"}) {
      TempDir dest;
      const RunResult r = run_program(
          sfx, dest.path(), RunOptions().with_settings(settings).with_file_size_limit(limit));
      EXPECT_EQ(r.exit_code, 7) << limit << " " << settings;
      ASSERT_GE(r.out.size(), head.size() + tail.size()) << r.out;
      EXPECT_EQ(r.out.substr(0, head.size()), head) << limit;
      EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << limit;
      // Between them only filled cells: the message stands where the bar had got to.
      const std::string bar = r.out.substr(head.size(), r.out.size() - head.size() - tail.size());
      EXPECT_EQ(bar, cells(static_cast<int>(bar.size()))) << limit;
      EXPECT_EQ(entry_names(dest.path()), "FIRST.TXT") << limit << " " << settings;
    }
  }
}

}  // namespace
