/*
 * Redraws one status line in place on standard error; when that is not a terminal, every call does
 * nothing.
 */
#include "archiver/progress.h"

#include <unistd.h>

#include <cstdio>

namespace zum::cli {

Progress::Progress() : active_(isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
  clear();
}

void Progress::show(const std::string& text, bool force) {
  if (!active_) return;
  auto now = std::chrono::steady_clock::now();
  if (!force && shown_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  // Cut to 76 bytes because a wrapped line could not be erased: "\r" returns only to the start of
  // the current row.
  std::fprintf(stderr, "\r\x1b[K%s", text.substr(0, 76).c_str());
  std::fflush(stderr);
  shown_ = true;
}

void Progress::clear() {
  if (!active_ || !shown_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace zum::cli
