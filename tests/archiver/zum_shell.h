// The built zum run through the shell in a temporary folder, for the runs that need a tool in
// front of it (strace to inject a fault, setpriv and ulimit) or another zum beside it.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zum::testing {

namespace fs = std::filesystem;

inline std::string slurp_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void spill_file(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A word for sh, quoted.
inline std::string q(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// zum and its arguments as a command line.
inline std::string zum_line(const std::vector<std::string>& args) {
  std::string line = q(ZUM_BINARY);
  for (const std::string& a : args) {
    line += ' ';
    line += q(a);
  }
  return line;
}

// What a traced or limited run is started with: the leak checker of a sanitizer build stops
// the process to look at it, which it cannot do under strace or without a thread to spare.
inline const char* no_leak_check =
    "export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0; ";

// strace in front of a command: the faults or signals given by -e inject=..., every thread
// followed, its own trace thrown away (or written to log).
inline std::string traced(const std::string& inject, const std::string& command,
                          const std::string& log = "/dev/null") {
  return std::string(no_leak_check) + "exec strace -f -qq -o " + q(log) + " -e inject=" + inject +
         " " + command;
}

inline bool have_strace() {
  return std::system("command -v strace >/dev/null 2>&1") == 0;
}

struct ShellRun {
  int status = -1;  // the exit status, when it exited
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// Starts `sh -c command` in dir, standard output and error to files there (.out, .err), standard
// input /dev/null; a run that hangs is ended by SIGALRM after two minutes.
inline pid_t start_shell(const fs::path& dir, const std::string& command,
                         const std::string& tag = "") {
  std::fflush(nullptr);  // the child's freopen would write out what this process has buffered
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!freopen("/dev/null", "r", stdin)) _exit(127);
    if (!freopen((dir / (".out" + tag)).c_str(), "w", stdout)) _exit(127);
    if (!freopen((dir / (".err" + tag)).c_str(), "w", stderr)) _exit(127);
    alarm(120);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

inline ShellRun finish_shell(const fs::path& dir, pid_t pid, const std::string& tag = "") {
  int status = 0;
  waitpid(pid, &status, 0);
  ShellRun r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  r.out = slurp_file(dir / (".out" + tag));
  r.err = slurp_file(dir / (".err" + tag));
  fs::remove(dir / (".out" + tag));
  fs::remove(dir / (".err" + tag));
  return r;
}

inline ShellRun run_shell(const fs::path& dir, const std::string& command) {
  return finish_shell(dir, start_shell(dir, command));
}

// The names in a folder, sorted, the harness's own .out and .err files left out.
inline std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename();
    if (name.rfind(".out", 0) != 0 && name.rfind(".err", 0) != 0) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Whether a temporary file of zum (.zum-XXXXXX) is anywhere under folder.
inline bool temp_left(const fs::path& folder) {
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.path().filename().string().rfind(".zum-", 0) == 0) return true;
  return false;
}

// Whether the process holds a temporary file in folder open: an unnamed one (O_TMPFILE, which
// /proc shows as "folder/#inode (deleted)") or a named .zum- one.
inline bool writes_temp(pid_t pid, const fs::path& folder) {
  std::error_code ec;
  const std::string in = folder.string() + "/";
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code unread;
    const std::string to = fs::read_symlink(e.path(), unread).string();
    if (to.rfind(in, 0) == 0 && (to.find(" (deleted)") != std::string::npos ||
                                 to.find("/.zum-", in.size() - 1) != std::string::npos))
      return true;
  }
  return false;
}

}  // namespace zum::testing
