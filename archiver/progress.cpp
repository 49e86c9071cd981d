#include "archiver/progress.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "archiver/names.h"

namespace zum::cli {
namespace {

// Set while the progress line is left open.
volatile std::sig_atomic_t stderr_line_open = 0;

}  // namespace

void end_open_line() {
  if (stderr_line_open && ::write(STDERR_FILENO, "\n", 1) == 1) stderr_line_open = 0;
}

Progress::Progress() : active_(isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
  clear();
}

void Progress::show(const std::string& text, bool force) {
  if (!active_) return;
  auto now = std::chrono::steady_clock::now();
  if (!force && shown_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  // Shown as every line is, and cut to 76 columns, never inside a character.
  std::string line = archive::shown(text);
  std::size_t end = 0;
  for (std::size_t columns = 0; end < line.size(); ++end) {
    if ((static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) continue;
    if (columns++ == 76) break;
  }
  stderr_line_open = 1;  // before the line, which a signal may follow at once
  std::fprintf(stderr, "\r\x1b[K%s", line.substr(0, end).c_str());
  std::fflush(stderr);
  shown_ = true;
}

void Progress::clear() {
  if (!active_ || !shown_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  shown_ = false;
  stderr_line_open = 0;
}

}  // namespace zum::cli
