/*
 * Forks a child, sets up its descriptors and environment, and replaces it with the probe program
 * through exec_probe. run_probe covers a whole run over pipes in one call: feed input, collect
 * output under a deadline, reap. The terminal route is split, so a test can hold a dialogue:
 * start_on_pty returns a PtyChild, wait_key_mode and read_until work on its master side, and
 * finish closes and reaps it. spawn_probe hands the pid and the read end of the output pipe to its
 * caller, who must close the one and wait for the other.
 */
#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace platform_test {
namespace {

// Call it in a forked child only, since it replaces the process. If execv fails, _exit leaves with
// 127 without running the exit handlers copied from the test program.
[[noreturn]] void exec_probe(const std::vector<std::string>& args) {
  // Signals that end the probe with a core dump (SIGQUIT, SIGXCPU) leave no core file behind.
  const struct rlimit no_core { 0, 0 };
  ::setrlimit(RLIMIT_CORE, &no_core);
  std::vector<char*> argv;
  static std::string probe = PLATFORM_PROBE;
  argv.push_back(probe.data());
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // execv finds the end of the argument list by this null.
  argv.push_back(nullptr);
  ::execv(probe.c_str(), argv.data());
  ::_exit(127);
}

using Clock = std::chrono::steady_clock;
// Clamped at 0 because poll takes a negative timeout as "wait for ever": a deadline passed 3 ms
// ago gives 0, not -3.
int left_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

ChildResult run_probe(const std::vector<std::string>& args, std::optional<std::string> input,
                      const std::string& settings, int timeout_ms) {
  // Index 0 is the reading end, 1 the writing end. Each side closes the ends it doesn't use, or
  // the other would not see the end of the data.
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    if (input)
      ::dup2(in[0], 0);
    else
      ::close(0);
    ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
    // Removed when empty, so a value in the test runner's own environment does not reach the
    // probe.
    if (settings.empty())
      ::unsetenv("ZUM_HOST_SETTINGS");
    else
      ::setenv("ZUM_HOST_SETTINGS", settings.c_str(), 1);
    exec_probe(args);
  }
  ::close(in[0]);
  ::close(out[1]);
  // Small inputs only: they fit in the pipe, so writing cannot wait on the child.
  if (input && !input->empty()) {
    ssize_t n = ::write(in[1], input->data(), input->size());
    (void)n;
  }
  ::close(in[1]);
  ChildResult result;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    struct pollfd p {
      out[0], POLLIN, 0
    };
    // The deadline spans the whole run: with 5000 ms, output after 3000 ms leaves 2000 ms for the
    // rest.
    if (::poll(&p, 1, left_ms(deadline)) <= 0) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      // The killed child is still reaped below, so status then reports SIGKILL.
      break;
    }
    char buffer[4096];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  ::waitpid(pid, &result.status, 0);
  return result;
}

PtyChild start_on_pty(const std::vector<std::string>& args, const std::string& locale) {
  PtyChild child;
  child.pid = ::forkpty(&child.master, nullptr, nullptr, nullptr);
  if (child.pid == 0) {
    // Output reaches the test as the program wrote it, without LF becoming CR LF.
    struct termios mode;
    ::tcgetattr(0, &mode);
    mode.c_oflag &= static_cast<tcflag_t>(~OPOST);
    ::tcsetattr(0, TCSANOW, &mode);
    ::setenv("LC_ALL", locale.c_str(), 1);
    ::unsetenv("ZUM_HOST_SETTINGS");
    exec_probe(args);
  }
  return child;
}

// Looks at the mode every 2 ms through the master side, and at least once even with a timeout of
// 0.
bool wait_key_mode(const PtyChild& child, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    struct termios mode;
    if (::tcgetattr(child.master, &mode) == 0 && !(mode.c_lflag & (ICANON | ECHO))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (left_ms(deadline) > 0);
  return false;
}

// A marker already at the end of seen succeeds without reading. Text that arrives behind the
// marker in the same read hides it, and the wait goes on.
bool read_until(PtyChild& child, std::string_view marker, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!child.seen.ends_with(marker)) {
    struct pollfd p {
      child.master, POLLIN, 0
    };
    if (::poll(&p, 1, left_ms(deadline)) <= 0) return false;
    char buffer[256];
    const ssize_t n = ::read(child.master, buffer, sizeof buffer);
    if (n <= 0) return false;
    child.seen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// Closing the master hangs up the terminal before the wait, which has no time limit. Call it once
// for each child.
int finish(PtyChild& child) {
  int status = 0;
  ::close(child.master);
  ::waitpid(child.pid, &status, 0);
  return status;
}

}  // namespace platform_test

namespace platform_test {
pid_t spawn_probe(const std::vector<std::string>& args, int& out_fd) {
  int out[2];
  if (::pipe(out) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]), ::close(out[1]);
    ::unsetenv("ZUM_HOST_SETTINGS");
    exec_probe(args);
  }
  ::close(out[1]);
  out_fd = out[0];
  return pid;
}
}  // namespace platform_test
