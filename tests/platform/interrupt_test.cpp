// The ending-signal handler that the extractor, wipe and zum share, in child processes sent real
// signals: the noted files removed and the others kept, the hooks run in order, the process
// ended by the signal itself, a signal ignored at start left ignored, and the holds.
#include "platform/host/interrupt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

int report = -1;  // the child's end of the pipe the hooks write to

void first_hook() {
  (void)!::write(report, "1", 1);
}
void second_hook() {
  (void)!::write(report, "2", 1);
}

class Interrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zum-interrupt-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    for (const char* name : {"removed", "kept", "closed", "unnoted"})
      ::unlink((dir + "/" + name).c_str());
    ::rmdir(dir.c_str());
  }
  bool exists(const char* name) const {
    struct stat st;
    return ::stat((dir + "/" + name).c_str(), &st) == 0;
  }
  // Reads what the child wrote up to its end (or until `until` is in it).
  static std::string drain(int fd, const std::string& until = "") {
    std::string got;
    char buf[64];
    while (until.empty() || got.find(until) == std::string::npos) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  // Whether the child is still running a moment later.
  static bool still_running(pid_t pid) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
  }

  std::string dir;
};

// A child that installs the handler, makes four files (one noted and removed by a signal, one
// noted and kept by its note, one noted by its descriptor and kept by it, one never noted),
// says "ready" and waits. With ignore, the signal is ignored before the handler is installed.
pid_t start_child(const std::string& dir, int sig, bool ignore, int pipe_end) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  report = pipe_end;
  if (ignore) ::signal(sig, SIG_IGN);
  ::alarm(20);
  dos::host::on_interrupt(first_hook);
  dos::host::on_interrupt(second_hook);
  dos::host::install_interrupt_handlers();
  struct sigaction xfsz {};
  ::sigaction(SIGXFSZ, nullptr, &xfsz);
  if (xfsz.sa_handler != SIG_IGN) ::_exit(90);
  auto make = [&](const char* name) {
    const std::string path = dir + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || ::write(fd, "part", 4) != 4) ::_exit(91);
    return std::make_pair(path, fd);
  };
  const auto removed = make("removed");
  const auto kept = make("kept");
  const auto closed = make("closed");
  make("unnoted");
  if (dos::host::remove_on_interrupt(removed.first.c_str(), removed.second) < 0) ::_exit(92);
  const int kept_note = dos::host::remove_on_interrupt(kept.first.c_str());
  if (kept_note < 0 || dos::host::remove_on_interrupt(closed.first.c_str(), closed.second) < 0)
    ::_exit(93);
  dos::host::keep_on_interrupt(kept_note);
  dos::host::keep_file_on_interrupt(closed.second);
  (void)!::write(pipe_end, "ready|", 6);
  for (;;) ::pause();
}

TEST_F(Interrupt, EveryEndingSignalRemovesTheNotedFilesRunsTheHooksAndEndsByItself) {
  for (const int sig : dos::host::ending_signals) {
    for (const bool ignored : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + (ignored ? ", ignored at start" : ""));
      int p[2];
      ASSERT_EQ(::pipe(p), 0);
      const pid_t pid = start_child(dir, sig, ignored, p[1]);
      ::close(p[1]);
      ASSERT_EQ(drain(p[0], "ready|"), "ready|");
      ::kill(pid, sig);
      if (ignored) {
        EXPECT_TRUE(still_running(pid));
        ::kill(pid, SIGKILL);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      const std::string hooks = drain(p[0]);
      ::close(p[0]);
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), ignored ? SIGKILL : sig);
      EXPECT_EQ(hooks, ignored ? "" : "12");
      EXPECT_EQ(exists("removed"), ignored);
      EXPECT_TRUE(exists("kept"));
      EXPECT_TRUE(exists("closed"));
      EXPECT_TRUE(exists("unnoted"));
      TearDown();
      ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    }
  }
}

// A signal sent while the signals are held waits for the last hold to end, then ends the child
// the usual way: a held scope within counted holds leaves them held, and one counted hold ended
// of two leaves the other.
TEST_F(Interrupt, HeldSignalsArriveWhenTheLastHoldEnds) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    report = p[1];
    ::alarm(20);
    dos::host::install_interrupt_handlers();
    char c;
    dos::host::hold_interrupts();
    dos::host::hold_interrupts();
    {
      const dos::host::InterruptsHeld held;  // within the holds: it gives back a held mask
      (void)!::write(p[1], "held|", 5);
      if (::read(go[0], &c, 1) != 1) ::_exit(94);  // the signal has been sent meanwhile
      (void)!::write(p[1], "scope|", 6);
    }
    dos::host::release_interrupts();
    (void)!::write(p[1], "one|", 4);
    dos::host::release_interrupts();
    (void)!::write(p[1], "never|", 6);
    ::_exit(0);
  }
  ::close(p[1]);
  ::close(go[0]);
  ASSERT_EQ(drain(p[0], "held|"), "held|");
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(still_running(pid));
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  ::close(go[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(drain(p[0]), "scope|one|");
  ::close(p[0]);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
