// The process: its arguments as a command tail, its environment block, version and exit.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/host/internal.h"
#include "platform/host/interrupt.h"
#include "platform/host/settings.h"
#include "platform/host/start.h"

extern char** environ;

namespace dos::host {
namespace {

// Room for far more than any real command line; words that do not fit are left out.
constexpr std::size_t tail_capacity = 128 * 1024;
// The environment of DOS holds at most 32 KB of strings; those that do not fit are left out, the
// program's own path behind them never is.
constexpr std::size_t environment_strings = 32 * 1024;

struct Process {
  bool started = false;
  std::uint8_t tail[tail_capacity];  // zero-filled storage: no bytes in the program file
  std::uint8_t environment[environment_strings + 3 + max_path];
  bool environment_built = false;
  const char* name = "program";  // the last part of argv[0], for messages on standard error
};
Process process;

constexpr int max_exit_work = 8;
void (*exit_work[max_exit_work])();
int exit_work_count = 0;

// Runs with the program's other finalisers when the process ends normally.
__attribute__((destructor)) void finish() {
  while (exit_work_count > 0) exit_work[--exit_work_count]();
}

std::size_t length(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

void build_environment() {
  std::uint8_t* block = process.environment;
  std::size_t fill = 0;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::size_t n = length(*e);
    if (n + 1 > environment_strings - fill) continue;
    for (std::size_t i = 0; i <= n; ++i) block[fill++] = static_cast<std::uint8_t>((*e)[i]);
  }
  block[fill++] = 0;  // the empty string that ends the strings
  block[fill++] = 1;  // one string follows: the program's own path
  block[fill++] = 0;
  // The link names the program file by its absolute path.
  const ssize_t n =
      ::readlink("/proc/self/exe", reinterpret_cast<char*>(block + fill), max_path - 1);
  block[fill + (n > 0 ? static_cast<std::size_t>(n) : 0)] = 0;
  process.environment_built = true;
}

}  // namespace

void detail::report_to_stderr(const char* what, const char* why) {
  const char* parts[] = {process.name, ": ", what, why, "\n"};
  for (const char* part : parts) {
    std::size_t n = length(part);
    while (n > 0) {
      const ssize_t done = ::write(2, part, n);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return;
      part += done;
      n -= static_cast<std::size_t>(done);
    }
  }
}

void detail::at_exit(void (*work)()) {
  if (exit_work_count < max_exit_work) exit_work[exit_work_count++] = work;
}

void start(int argc, char** argv) {
  Process& p = process;
  std::size_t fill = 0;
  for (int i = 1; i < argc; ++i) {
    const std::size_t n = length(argv[i]);
    if (n + 2 > tail_capacity - fill) break;
    if (i > 1) p.tail[fill++] = tail_separator;
    // A CR inside an argument would end the whole tail; it separates words instead.
    for (std::size_t k = 0; k < n; ++k) {
      const auto c = static_cast<std::uint8_t>(argv[i][k]);
      p.tail[fill++] = c == '\r' ? tail_separator : c;
    }
  }
  p.tail[fill] = 13;
  if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') {
    p.name = argv[0];
    for (const char* c = argv[0]; *c != '\0'; ++c)
      if (*c == '/' && c[1] != '\0') p.name = c + 1;
  }
  build_environment();
  if (!p.started) {
    // Console output has no failure path: a reader that goes away must not end the run (and
    // leave a half-written member behind); the lost text is dropped instead.
    ::signal(SIGPIPE, SIG_IGN);
    detail::at_exit(detail::flush_console);
    // Before any hook of the program's: the console's text goes out and the keys' mode is
    // restored first.
    on_interrupt(detail::flush_console_on_interrupt);
    on_interrupt(detail::restore_terminal);
    install_interrupt_handlers();
  }
  p.started = true;
  if (apply_test_settings) apply_test_settings();
}

}  // namespace dos::host

namespace dos {

const std::uint8_t* command_tail() {
  static constexpr std::uint8_t no_words[] = {13};
  return host::process.started ? host::process.tail : no_words;
}

const std::uint8_t* environment_block() {
  if (!host::process.environment_built) host::build_environment();
  return host::process.environment;
}

Version version() {
  return host::settings().version;
}

void exit_process(std::uint8_t level) {
  host::detail::flush_console();
  // Output that was lost is a failure the exit status must show, and the user must be told of it
  // somewhere that still works.
  if (const int error = host::detail::console_output_error(); error != 0) {
    host::detail::report_to_stderr("could not write to standard output: ", ::strerror(error));
    if (level < 1) level = 1;
  }
  ::exit(level);
}

}  // namespace dos
