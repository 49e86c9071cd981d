// The process: its arguments as a command tail, its environment block, version and exit.
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "platform/host/internal.h"
#include "platform/host/settings.h"

extern char** environ;

namespace dos::host {
namespace {

struct Process {
  bool started = false;
  std::vector<std::uint8_t> tail{13};
  std::vector<std::uint8_t> environment;
};
Process& process() {
  static auto* the_process = new Process;  // lives to the very end of the process
  return *the_process;
}

void build_environment(std::vector<std::uint8_t>& block) {
  block.clear();
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    for (const char* c = *e; *c != '\0'; ++c) block.push_back(static_cast<std::uint8_t>(*c));
    block.push_back(0);
  }
  block.push_back(0);  // the empty string that ends the strings
  block.push_back(1);  // one string follows: the program's own path
  block.push_back(0);
  char path[PATH_MAX];
  if (::realpath("/proc/self/exe", path) != nullptr)
    for (const char* c = path; *c != '\0'; ++c) block.push_back(static_cast<std::uint8_t>(*c));
  block.push_back(0);
}

}  // namespace

void start(int argc, char** argv) {
  Process& p = process();
  p.tail.clear();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) p.tail.push_back(tail_separator);
    // A CR inside an argument would end the whole tail; it separates words instead.
    for (const char* c = argv[i]; *c != '\0'; ++c)
      p.tail.push_back(*c == '\r' ? tail_separator : static_cast<std::uint8_t>(*c));
  }
  p.tail.push_back(13);
  build_environment(p.environment);
  if (!p.started) {
    // Console output has no failure path: a reader that goes away must not end the run (and
    // leave a half-written member behind); the lost text is dropped instead.
    std::signal(SIGPIPE, SIG_IGN);
    std::atexit(detail::flush_console);
    detail::install_interrupt_handlers();
  }
  p.started = true;
}

}  // namespace dos::host

namespace dos {

const std::uint8_t* command_tail() {
  return host::process().tail.data();
}

const std::uint8_t* environment_block() {
  auto& block = host::process().environment;
  if (block.empty()) host::build_environment(block);
  return block.data();
}

Version version() {
  return host::settings().version;
}

void exit_process(std::uint8_t level) {
  host::detail::flush_console();
  std::exit(level);
}

}  // namespace dos
