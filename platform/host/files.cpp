// Files on POSIX descriptors: DOS handles are the descriptors, DOS paths become host paths.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "format/byte_order.h"
#include "format/dos_date.h"
#include "platform/host/errors.h"
#include "platform/host/input.h"
#include "platform/host/internal.h"
#include "platform/host/interrupt.h"
#include "platform/host/settings.h"

namespace dos::host {

std::uint16_t error_from_errno(int error, Operation operation) {
  switch (error) {
    case ENOENT:
      return error_file_not_found;
    case ENOTDIR:
      return error_path_not_found;
    case EMFILE:
    case ENFILE:
      return error_too_many_open_files;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ELOOP:   // a link met where none is followed
    case EEXIST:  // something took the name between its removal and the create
    case ENXIO:   // a FIFO without a reader, a device without its driver
      return error_access_denied;
    case EBADF:
      return error_invalid_handle;
    case EIO:
      if (operation == Operation::read) return error_read_fault;
      if (operation == Operation::write) return error_write_fault;
      return error_general_failure;
    default:
      return error_general_failure;
  }
}

namespace {

// A DOS path as the host sees it: backslashes are separators, a drive prefix is dropped (the
// host has one drive). A path too long for the buffer is empty, which no call finds.
struct HostPath {
  char text[max_path];
  std::size_t size;

  explicit HostPath(const char* path) {
    if (path[0] != '\0' && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
      path += 2;
    for (size = 0; path[size] != '\0'; ++size) {
      if (size == max_path - 1) {
        size = 0;
        break;
      }
      text[size] = path[size] == '\\' ? '/' : path[size];
    }
    text[size] = '\0';
  }
  const char* c_str() const { return text; }
  // Where the last name begins.
  std::size_t name_start() const {
    std::size_t i = size;
    while (i > 0 && text[i - 1] != '/') --i;
    return i;
  }
};

// The directory the entry would be in, to tell "no such file" from "no such path".
bool parent_is_directory(const HostPath& path) {
  char parent[max_path] = ".";
  const std::size_t start = path.name_start();
  if (start == 1) {
    parent[0] = '/';
  } else if (start > 1) {
    ::memcpy(parent, path.text, start - 1);
    parent[start - 1] = '\0';
  }
  struct stat st;
  return ::stat(parent, &st) == 0 && S_ISDIR(st.st_mode);
}

// DOS's read-only attribute is the owner's missing write permission; checked by hand because a
// privileged process would be let through by the kernel.
bool read_only(const struct stat& st) {
  return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

// ENOENT means "path not found" on DOS when the directory part is what is missing.
std::uint16_t path_error(int error, const HostPath& path) {
  if (error == ENOENT && !parent_is_directory(path)) return error_path_not_found;
  return error_from_errno(error);
}

HandleResult handle_of(int fd, const HostPath& path) {
  if (fd < 0) return {invalid_handle, path_error(errno, path)};
  if (fd > INT16_MAX) {
    ::close(fd);
    return {invalid_handle, error_too_many_open_files};
  }
  return {static_cast<Handle>(fd), ok};
}

std::uint32_t read_calls = 0;
std::uint32_t write_calls = 0;

}  // namespace

namespace detail {

void reset_call_counts() {
  read_calls = write_calls = 0;
}

}  // namespace detail
}  // namespace dos::host

namespace dos {

using host::error_from_errno;
using host::Operation;

HandleResult open(const char* path, Access access) {
  const host::HostPath p(path);
  int flags = O_RDONLY;
  if (access == Access::write) flags = O_WRONLY;
  if (access == Access::read_write) flags = O_RDWR;
  if (access != Access::read) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0 && host::read_only(st))
      return {invalid_handle, error_access_denied};
  }
  // Only regular files and devices are opened; a directory, a FIFO or a socket is no DOS file.
  const host::InputOpened opened = host::open_input(p.c_str(), flags, host::file_or_device);
  if (opened.failure == host::InputOpened::Failure::open) {
    errno = opened.error;
    return host::handle_of(-1, p);
  }
  if (opened.failure != host::InputOpened::Failure::none)
    return {invalid_handle, error_access_denied};
  return host::handle_of(opened.fd, p);
}

namespace {

// What stands at a name that a new file is to take: nothing, a file or a link, which is replaced
// by name, never written through (the inode behind it, a hard link's other names, a link's
// target, keeps its bytes). Anything else is refused unopened, since opening a FIFO or a device
// can wait or act. Sets exists.
std::uint16_t judge_target(const host::HostPath& p, bool& exists) {
  struct stat st;
  exists = ::lstat(p.c_str(), &st) == 0;
  if (!exists) return ok;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return error_access_denied;
  if (host::read_only(st)) return error_access_denied;
  return ok;
}

}  // namespace

HandleResult create(const char* path) {
  const host::HostPath p(path);
  bool exists = false;
  const std::uint16_t judged = judge_target(p, exists);
  if (judged != ok) return {invalid_handle, judged};
  if (exists && ::unlink(p.c_str()) != 0) return {invalid_handle, host::path_error(errno, p)};
  // An interrupt between the open and the note would leave the new file behind. The exclusive
  // create of a name that is free cannot wait, so the signals are held only for an instant.
  const host::InterruptsHeld held;
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  const HandleResult result = host::handle_of(fd, p);
  if (result.error == ok) host::remove_on_interrupt(p.c_str(), result.handle);
  return result;
}

namespace host {
namespace {

// The file create_pending made and its name to be; one at a time.
struct Pending {
  int fd = -1;
  bool unnamed = false;      // made with O_TMPFILE: it has no name until commit links it
  char temporary[max_path];  // else its temporary name, which an interrupt removes
  HostPath target{""};
};
Pending pending;

// The directory part of a path, "." for a bare name.
void directory_of(const HostPath& path, char (&directory)[max_path]) {
  const std::size_t start = path.name_start();
  if (start == 0) {
    directory[0] = '.';
    directory[1] = '\0';
  } else {
    ::memcpy(directory, path.text, start);
    directory[start] = '\0';
  }
}

// A name beside target for the pending file: ".zum-" and six letters from the counter, in the
// target's directory. False when it does not fit.
bool temporary_name(const HostPath& target, std::uint32_t counter, char (&name)[max_path]) {
  const std::size_t start = target.name_start();
  static constexpr char prefix[] = ".zum-";
  if (start + sizeof prefix + 6 > max_path) return false;
  ::memcpy(name, target.text, start);
  ::memcpy(name + start, prefix, sizeof prefix - 1);
  char* letters = name + start + sizeof prefix - 1;
  for (int i = 0; i < 6; ++i, counter /= 26) letters[i] = static_cast<char>('a' + counter % 26);
  letters[6] = '\0';
  return true;
}

std::uint32_t name_seed() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint32_t>(now.tv_nsec) ^ (static_cast<std::uint32_t>(::getpid()) << 12);
}

// "/proc/self/fd/N": the name by which an unnamed file can be linked into a directory.
void fd_link(int fd, char (&link)[32]) {
  static constexpr char prefix[] = "/proc/self/fd/";
  ::memcpy(link, prefix, sizeof prefix - 1);
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + fd % 10);
    fd /= 10;
  } while (fd > 0);
  char* out = link + sizeof prefix - 1;
  while (n > 0) *out++ = digits[--n];
  *out = '\0';
}

// Links the unnamed file fd under a free temporary name beside target, into name.
int link_unnamed(int fd, const HostPath& target, char (&name)[max_path]) {
  char self[32];
  fd_link(fd, self);
  std::uint32_t seed = name_seed();
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!temporary_name(target, seed + static_cast<std::uint32_t>(attempt) * 7919u, name)) {
      errno = ENAMETOOLONG;
      return -1;
    }
    if (::linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace
}  // namespace host

HandleResult create_pending(const char* path) {
  using host::pending;
  const host::HostPath p(path);
  if (p.size == 0) return {invalid_handle, error_path_not_found};
  bool exists = false;
  const std::uint16_t judged = judge_target(p, exists);
  if (judged != ok) return {invalid_handle, judged};
  if (pending.fd != -1) return {invalid_handle, error_too_many_open_files};

  char directory[max_path];
  host::directory_of(p, directory);
  // Unnamed where the file system allows, so that not even SIGKILL leaves anything behind; it
  // needs /proc to be linked into place at the end.
  int fd = -1;
  if (::access("/proc/self/fd", X_OK) == 0)
    fd = ::open(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    const HandleResult result = host::handle_of(fd, p);
    if (result.error != ok) return result;
    pending.fd = fd;
    pending.unnamed = true;
    pending.target = p;
    return result;
  }
  if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EPERM || errno == EROFS)
    return {invalid_handle, host::path_error(errno, p)};

  // A named file otherwise, noted so that an interrupt removes it.
  const host::InterruptsHeld held;
  std::uint32_t seed = host::name_seed();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[max_path];
    if (!host::temporary_name(p, seed + static_cast<std::uint32_t>(attempt) * 7919u, name))
      return {invalid_handle, error_path_not_found};
    fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    const HandleResult result = host::handle_of(fd, p);
    if (result.error != ok) return result;
    ::memcpy(pending.temporary, name, sizeof name);
    pending.fd = fd;
    pending.unnamed = false;
    pending.target = p;
    host::remove_on_interrupt(name, fd);
    return result;
  }
  return {invalid_handle, error_access_denied};
}

std::uint16_t commit_pending(Handle handle) {
  using host::pending;
  if (handle < 0 || handle != pending.fd) return error_invalid_handle;
  // Held until the file has its name: an interrupt then finds nothing half done.
  const host::InterruptsHeld held;
  std::uint16_t result = ok;
  if (pending.unnamed) {
    // A free name takes the file at once; one that is taken is replaced by a rename from a
    // temporary name, which leaves no moment with neither file.
    char self[32];
    host::fd_link(pending.fd, self);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, pending.target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      char name[max_path];
      if (errno != EEXIST || host::link_unnamed(pending.fd, pending.target, name) != 0) {
        result = host::path_error(errno, pending.target);
      } else if (::rename(name, pending.target.c_str()) != 0) {
        result = host::path_error(errno, pending.target);
        ::unlink(name);
      }
    }
    if (::close(pending.fd) != 0 && errno != EINTR && result == ok)
      result = error_from_errno(errno, Operation::write);
  } else {
    host::keep_file_on_interrupt(pending.fd);
    if (::close(pending.fd) != 0 && errno != EINTR)
      result = error_from_errno(errno, Operation::write);
    if (result == ok && ::rename(pending.temporary, pending.target.c_str()) != 0)
      result = host::path_error(errno, pending.target);
    if (result != ok) ::unlink(pending.temporary);
  }
  pending.fd = -1;
  return result;
}

void discard_pending(Handle handle) {
  using host::pending;
  if (handle < 0 || handle != pending.fd) return;
  const host::InterruptsHeld held;
  if (!pending.unnamed) {
    host::keep_file_on_interrupt(pending.fd);
    ::unlink(pending.temporary);
  }
  ::close(pending.fd);
  pending.fd = -1;
}

bool names_device(const char*) {
  return false;
}

CountResult read(Handle handle, void* buffer, std::uint16_t count) {
  const auto& s = host::settings();
  if (++host::read_calls == s.read_error_call) return {0, s.read_error_code};
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::uint16_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(handle, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {done, error_from_errno(errno, Operation::read)};
    }
    if (n == 0) break;
    done = static_cast<std::uint16_t>(done + n);
  }
  return {done, ok};
}

CountResult write(Handle handle, const void* buffer, std::uint16_t count) {
  const auto& s = host::settings();
  ++host::write_calls;
  if (host::write_calls == s.write_error_call) return {0, s.write_error_code};
  if (host::write_calls == s.short_write_call) {
    if (count < 2) return {0, ok};
    count = static_cast<std::uint16_t>(count / 2);
  }
  if (count == 0) {
    // As on DOS, writing nothing cuts the file at the current position.
    const off_t here = ::lseek(handle, 0, SEEK_CUR);
    struct stat st;
    if (here >= 0 && ::fstat(handle, &st) == 0 && S_ISREG(st.st_mode) &&
        ::ftruncate(handle, here) != 0)
      return {0, error_from_errno(errno, Operation::write)};
    return {0, ok};
  }
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::uint16_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(handle, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EFBIG) break;  // a full disk is a short write
      return {done, error_from_errno(errno, Operation::write)};
    }
    if (n == 0) break;
    done = static_cast<std::uint16_t>(done + n);
  }
  return {done, ok};
}

SeekResult seek(Handle handle, std::int32_t offset, Origin origin) {
  off_t where = offset;
  int whence = SEEK_SET;
  if (origin == Origin::start) where = static_cast<std::uint32_t>(offset);  // DOS: unsigned
  if (origin == Origin::current) whence = SEEK_CUR;
  if (origin == Origin::end) whence = SEEK_END;
  const off_t position = ::lseek(handle, where, whence);
  if (position < 0) return {0, error_from_errno(errno)};
  return {static_cast<std::uint32_t>(position), ok};
}

std::uint16_t close(Handle handle) {
  if (handle < 0) return error_invalid_handle;
  host::keep_file_on_interrupt(handle);
  if (::close(handle) != 0 && errno != EINTR) return error_from_errno(errno);
  return ok;
}

std::uint16_t remove(const char* path) {
  const host::HostPath p(path);
  if (::unlink(p.c_str()) != 0) return host::path_error(errno, p);
  return ok;
}

std::uint16_t set_executable(Handle handle) {
  // The mask is read by setting it, and set back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(handle, 0777 & ~mask) != 0) return error_from_errno(errno);
  return ok;
}

std::uint16_t set_file_time(Handle handle, std::uint16_t date, std::uint16_t time) {
  const zum::format::DosStamp stamp = zum::format::decode_dos_words(date, time);
  struct tm tm {};
  tm.tm_year = static_cast<int>(stamp.year) - 1900;
  tm.tm_mon = static_cast<int>(stamp.month) - 1;
  tm.tm_mday = static_cast<int>(stamp.day);
  tm.tm_hour = static_cast<int>(stamp.hour);
  tm.tm_min = static_cast<int>(stamp.minute);
  tm.tm_sec = static_cast<int>(stamp.second);
  tm.tm_isdst = -1;
  const time_t t = ::mktime(&tm);
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = t;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  if (::futimens(handle, times) != 0) return error_from_errno(errno);
  return ok;
}

namespace {

std::uint8_t default_transfer_area[128];  // DOS's default sits in the segment prefix at 80h
void* current_transfer_area = default_transfer_area;

}  // namespace

void* transfer_address() {
  return current_transfer_area;
}
void set_transfer_address(void* area) {
  current_transfer_area = area;
}

std::uint16_t find_first(const char* path, std::uint16_t attributes) {
  const host::HostPath p(path);
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) {
    if (errno == ENOENT)
      return host::parent_is_directory(p) ? error_no_more_files : error_path_not_found;
    if (errno == ENOTDIR) return error_path_not_found;
    return error_from_errno(errno);
  }
  // Attribute 10h asks for directories as well.
  if (S_ISDIR(st.st_mode) && !(attributes & 0x10)) return error_no_more_files;

  auto* area = static_cast<std::uint8_t*>(current_transfer_area);
  ::memset(area, 0, transfer_area_size);
  area[0] = 3;  // drive C:, for whoever looks
  area[12] = static_cast<std::uint8_t>(attributes);
  std::uint8_t attribute = S_ISDIR(st.st_mode) ? 0x10 : 0x20;  // archive bit: written since backup
  if (!(st.st_mode & S_IWUSR)) attribute |= 0x01;
  area[21] = attribute;

  // A time DOS cannot say takes the nearest one it can (the format's one clamp).
  struct tm tm {};
  const time_t mtime = st.st_mtime;
  const zum::format::DosWords words =
      localtime_r(&mtime, &tm) == nullptr
          ? zum::format::dos_first_words
          : zum::format::encode_dos_words(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                          tm.tm_min, tm.tm_sec);
  zum::format::store_le16(area + 22, words.time);
  zum::format::store_le16(area + 24, words.date);
  zum::format::store_le32(
      area + 26, st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(st.st_size));

  const std::size_t start = p.name_start();
  const std::size_t length = p.size - start;
  ::memcpy(area + 30, p.text + start, length < 12 ? length : 12);
  return ok;
}

}  // namespace dos
