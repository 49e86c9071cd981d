// A one-line progress display on standard error, shown only when it is a terminal.
#pragma once

#include <chrono>
#include <string>

namespace zum::cli {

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
