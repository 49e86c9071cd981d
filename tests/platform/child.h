// Runs the probe program as a child process, on pipes or on a pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform_test {

struct ChildResult {
  std::string out;
  int status = 0;          // as waitpid reports it
  bool timed_out = false;  // killed after the time limit: it blocked
};

// stdin is a pipe carrying `input` and then its end, or closed altogether when input is nullopt.
ChildResult run_probe(const std::vector<std::string>& args, std::optional<std::string> input,
                      const std::string& settings = "", int timeout_ms = 5000);

// The probe on a pseudo-terminal of its own, with LC_ALL set to `locale`.
struct PtyChild {
  pid_t pid = -1;
  int master = -1;
  std::string seen;  // everything read from the terminal so far
};
PtyChild start_on_pty(const std::vector<std::string>& args, const std::string& locale);
// Waits until the child has put its terminal into key mode (non-canonical, no echo).
bool wait_key_mode(const PtyChild& child, int timeout_ms = 5000);
// Reads until `seen` ends with `marker`; false on timeout or end.
bool read_until(PtyChild& child, std::string_view marker, int timeout_ms = 5000);
int finish(PtyChild& child);

}  // namespace platform_test

namespace platform_test {
// Starts the probe with its standard output on a pipe (returned in out_fd); stdin stays ours.
pid_t spawn_probe(const std::vector<std::string>& args, int& out_fd);
}  // namespace platform_test
