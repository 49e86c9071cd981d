/*
 * Opens a path only when the caller's test accepts its file mode, judging the name first and then
 * the opened descriptor.
 */
#include "platform/host/input.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace dos::host {

bool regular_file(mode_t mode) {
  return S_ISREG(mode);
}

bool file_or_device(mode_t mode) {
  return S_ISREG(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

InputOpened open_input(const char* path, int access, bool (*accepted)(mode_t mode)) {
  InputOpened r;
  if (::stat(path, &r.st) == 0 && !accepted(r.st.st_mode)) {
    r.failure = InputOpened::Failure::refused;
    return r;
  }
  const int fd = ::open(path, access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    r.failure = InputOpened::Failure::open;
    r.error = errno;
    return r;
  }
  // Replaces the result of the stat by name, so on success st describes the opened file.
  if (::fstat(fd, &r.st) != 0) {
    r.failure = InputOpened::Failure::look;
    // Saved before close, which may change errno.
    r.error = errno;
    ::close(fd);
    return r;
  }
  if (!accepted(r.st.st_mode)) {
    r.failure = InputOpened::Failure::refused;
    ::close(fd);
    return r;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Set only here, so every failure returns -1 with nothing left open.
  r.fd = fd;
  return r;
}

}  // namespace dos::host
