#include "archiver/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

namespace zum::archive {
namespace {

// The temporary file being written, removed if the process is interrupted before it is renamed.
char pending_temp[PATH_MAX + 1];
volatile std::sig_atomic_t temp_pending = 0;

extern "C" void remove_pending_temp(int sig) {
  if (temp_pending) ::unlink(pending_temp);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void remember_temp(const std::string& path) {
  static bool handlers = false;
  if (!handlers) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, remove_pending_temp);
    handlers = true;
  }
  temp_pending = 0;
  std::snprintf(pending_temp, sizeof pending_temp, "%s", path.c_str());
  temp_pending = 1;
}

// The temporary file is renamed or removed: nothing to clean up any more.
void forget_temp() {
  temp_pending = 0;
}

std::string describe(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

mode_t current_umask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A new temporary file in dir, filled and stamped; its path, or an error about target.
struct Temp {
  std::string path;
  std::string error;
};
Temp write_temp(const std::string& dir, const std::string& target,
                std::span<const std::uint8_t> bytes, unsigned mode, const std::time_t* mtime) {
  std::string pattern = dir + "/.zum-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd = mkstemp(buf.data());
  if (fd < 0) return {"", describe("cannot write " + target)};
  std::string path(buf.data());
  remember_temp(path);
  std::string error;
  if (fchmod(fd, static_cast<mode_t>(mode) & ~current_umask()) != 0 || !write_all(fd, bytes))
    error = describe("cannot write " + target);
  if (error.empty() && mtime != nullptr) {
    timespec times[2] = {{*mtime, 0}, {*mtime, 0}};
    if (futimens(fd, times) != 0) error = describe("cannot set the time of " + target);
  }
  if (::close(fd) != 0 && error.empty()) error = describe("cannot write " + target);
  if (!error.empty()) {
    ::unlink(path.c_str());
    forget_temp();
    return {"", error};
  }
  return {path, ""};
}

}  // namespace

FileRead read_file(const std::string& path, std::uint64_t max_size) {
  FileRead r;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    r.error = describe("cannot open " + path);
    return r;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    r.error = describe("cannot read " + path);
  } else if (!S_ISREG(st.st_mode)) {
    r.error = path + ": not a regular file";
  } else if (static_cast<std::uint64_t>(st.st_size) > max_size) {
    r.error = path + ": too large (" + std::to_string(st.st_size) + " bytes; at most " +
              std::to_string(max_size) + ")";
  } else {
    r.mtime = st.st_mtime;
    r.bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    for (;;) {
      if (done == r.bytes.size()) r.bytes.resize(done + 65536);  // the file may have grown
      ssize_t n = ::read(fd, r.bytes.data() + done, r.bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        r.error = describe("cannot read " + path);
        break;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
      if (done > max_size) {
        r.error = path + ": too large (more than " + std::to_string(max_size) + " bytes)";
        break;
      }
    }
    r.bytes.resize(done);
  }
  ::close(fd);
  if (!r.error.empty()) r.bytes.clear();
  return r;
}

// Puts the temporary file at path: rename replaces whatever stands there (a link itself, never
// its target); link refuses an existing entry, so a file that appeared since it was checked is
// kept. The temporary file is gone afterwards either way.
namespace {
enum class Put { done, exists, failed };
Put put_in_place(const std::string& temp, const std::string& path, bool replace) {
  int rc = replace ? ::rename(temp.c_str(), path.c_str()) : ::link(temp.c_str(), path.c_str());
  int saved = errno;
  if (rc != 0 || !replace) ::unlink(temp.c_str());
  forget_temp();
  errno = saved;
  if (rc == 0) return Put::done;
  return !replace && saved == EEXIST ? Put::exists : Put::failed;
}
}  // namespace

std::string write_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes,
                              unsigned mode) {
  Temp t = write_temp(folder_of(path), path, bytes, mode, nullptr);
  if (!t.error.empty()) return t.error;
  if (put_in_place(t.path, path, true) != Put::done) return describe("cannot write " + path);
  return {};
}

bool entry_exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

Placed place_file(const std::string& dir, const std::string& name,
                  std::span<const std::uint8_t> bytes, std::time_t mtime, Existing existing) {
  std::string path = dir + "/" + name;
  if (existing != Existing::overwrite && entry_exists(path)) return {PlaceResult::exists, ""};
  Temp t = write_temp(dir, path, bytes, 0666, &mtime);
  if (!t.error.empty()) return {PlaceResult::failed, t.error};
  switch (put_in_place(t.path, path, existing == Existing::overwrite)) {
    case Put::done:
      return {PlaceResult::written, ""};
    case Put::exists:
      return {PlaceResult::exists, ""};
    case Put::failed:
      break;
  }
  return {PlaceResult::failed, describe("cannot write " + path)};
}

}  // namespace zum::archive
