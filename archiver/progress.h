// A one-line progress display on standard error, shown only when it is a terminal.
#pragma once

#include <chrono>
#include <string>

namespace zum::cli {

// The hook zum gives the ending-signal handler (dos::host::on_interrupt): a progress line left
// open on standard error is ended with a line end, so that what the terminal shows next begins
// on a line of its own. Async-signal-safe.
void end_open_line();

class Progress {
 public:
  Progress();
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Shows text (at most a few times a second unless force) in place of the previous one.
  void show(const std::string& text, bool force = false);
  // Removes the line, before results or messages are written.
  void clear();

 private:
  bool active_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace zum::cli
