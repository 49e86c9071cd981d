// Opening a file to read, for every host program (the extractor's dos::open, zum's inputs and
// archives): without waiting and without being led into a special file.
#pragma once

#include <sys/stat.h>

namespace dos::host {

struct InputOpened {
  enum class Failure { none, refused, open, look };
  int fd = -1;  // open, blocking again, when failure is none
  Failure failure = Failure::none;
  int error = 0;      // the errno of a failed open or look
  struct stat st {};  // what was opened; for refused, what stands at the name
};

// Opens path with access (O_RDONLY, O_WRONLY or O_RDWR; close-on-exec, never as a controlling
// terminal). A name whose kind `accepted` refuses (links followed) is refused unopened, since
// opening a FIFO or a device can wait or act; what was opened is judged again by its
// descriptor, which the open made without waiting (O_NONBLOCK) keeps safe from a name changed in
// between. Then the descriptor blocks as usual. A name that cannot be looked at is left to the
// open to fail with its own errno.
InputOpened open_input(const char* path, int access, bool (*accepted)(mode_t mode));

// The kinds: a regular file; a regular file or a device.
bool regular_file(mode_t mode);
bool file_or_device(mode_t mode);

}  // namespace dos::host
