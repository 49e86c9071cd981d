#include "archiver/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/input.h"
#include "platform/host/interrupt.h"

namespace zum::archive {
namespace {

using dos::host::InterruptsHeld;

// The note of the named temporary file being written, which an ending signal removes before
// the process ends; -1 while there is none.
int temp_note = -1;

void note_temp(const char* name) {
  dos::host::keep_on_interrupt(temp_note);
  temp_note = dos::host::remove_on_interrupt(name);
}

// Reads errno, so it must be called before anything else can change it.
std::string describe(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// umask can only be read by setting it, so it is put back at once. The mask belongs to the whole
// process and is 0 between the two calls.
mode_t current_umask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// One write may take fewer bytes than asked, so the loop goes on from done until all are out. An
// empty span succeeds without a call.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write of 0 bytes sets no errno and would repeat for ever; ENOSPC ends the loop and gives
    // the message a cause.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// "a/b.zum" gives "a", "b.zum" gives "." and "/b.zum" gives "/"; without the case for slash 0 the
// last would give an empty name.
std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A temporary name in dir that nothing stands at yet, for link_temp.
std::string temp_name(const std::string& dir) {
  static unsigned counter = 0;
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t x = static_cast<std::uint64_t>(now.tv_nsec) * 2654435761u ^
                    static_cast<std::uint64_t>(getpid()) << 20 ^ ++counter * 0x9E3779B97F4A7C15u;
  std::string name = dir + "/.zum-";
  for (int i = 0; i < 6; ++i, x /= 62) name.push_back(letters[x % 62]);
  return name;
}

// Whether an unnamed file can be given a name later: through /proc/self/fd.
bool can_name_unnamed() {
  static const bool proc = access("/proc/self/fd", X_OK) == 0;
  return proc;
}

// Gives the unnamed file open as fd the name path; fails with EEXIST when something stands there.
int link_unnamed(int fd, const std::string& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
}

// A new temporary file in dir: an unnamed one (O_TMPFILE), which nothing, not even SIGKILL, can
// leave behind, with path left empty; or, where the file system makes none, a named one whose
// name is known to the signal handler. -1 with errno set on failure.
int make_temp(const std::string& dir, std::string& path) {
  path.clear();
  if (can_name_unnamed()) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  }
  std::string pattern = dir + "/.zum-XXXXXX";
  if (pattern.size() > PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  InterruptsHeld held;
  int fd = mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  path = buf.data();
  note_temp(buf.data());
  return fd;
}

// The temporary file is renamed or removed: nothing to clean up any more.
void forget_temp() {
  dos::host::keep_on_interrupt(temp_note);
  temp_note = -1;
}

// Removes the named temporary file, if any, and forgets it, errno kept; false when it could not
// be removed.
bool remove_temp(const std::string& path) {
  if (path.empty()) return true;
  int saved = errno;
  InterruptsHeld held;
  const bool removed = ::unlink(path.c_str()) == 0 || errno == ENOENT;
  forget_temp();
  errno = saved;
  return removed;
}

// Gives the unnamed file fd a temporary name in dir, known to the signal handler, which the
// caller holds the ending signals for; the name, or empty with errno set.
std::string link_temp(int fd, const std::string& dir) {
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = temp_name(dir);
    if (name.size() > PATH_MAX) {
      errno = ENAMETOOLONG;
      return {};
    }
    if (link_unnamed(fd, name) == 0) {
      note_temp(name.c_str());
      return name;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

// Puts the temporary file (fd, named temp or unnamed when temp is empty) at path: renamed over
// it (a link there is replaced itself, never followed), or, when replace is false, given the
// name only if nothing stands there, so that a file that appeared since it was checked is kept.
// The temporary name is gone afterwards either way; a name that could not be removed is
// reported in error. The ending signals stay held after a replacing put that is done when
// keep_held is set (the caller's change is then committed), and are given back otherwise.
enum class Put { done, exists, failed };
Put put_in_place(int fd, std::string& temp, const std::string& path, bool replace,
                 std::string& error, bool keep_held = false) {
  auto leftover = [&](const std::string& name) {
    if (!remove_temp(name) && error.empty())
      error = "cannot remove the temporary file " + name + ": " + std::strerror(errno);
  };
  if (temp.empty() && !replace) {
    if (link_unnamed(fd, path) == 0) return Put::done;
    return errno == EEXIST ? Put::exists : Put::failed;
  }
  dos::host::hold_interrupts();
  std::string name = temp;
  temp.clear();
  if (name.empty()) {
    name = link_temp(fd, folder_of(path));
    if (name.empty()) {
      dos::host::release_interrupts();
      return Put::failed;
    }
  }
  if (!replace) {
    // Given the name without replacing what stands there: renameat2 where the file system has
    // it, else a second link and the temporary name removed.
    int rc = static_cast<int>(
        ::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE));
    if (rc != 0 && errno == EINVAL) {
      rc = ::link(name.c_str(), path.c_str());
      const int saved = errno;
      leftover(name);
      errno = saved;
    } else if (rc != 0) {
      const int saved = errno;
      leftover(name);
      errno = saved;
    } else {
      forget_temp();
    }
    const int saved = errno;
    dos::host::release_interrupts();
    errno = saved;
    if (rc == 0) return Put::done;
    return saved == EEXIST ? Put::exists : Put::failed;
  }
  if (::rename(name.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    leftover(name);
    dos::host::release_interrupts();
    errno = saved;
    return Put::failed;
  }
  forget_temp();
  if (!keep_held) dos::host::release_interrupts();
  return Put::done;
}

// Flushes a folder's entries to the disk, so that a name renamed into it stays after a power
// cut; a file system that cannot sync a folder is taken as having nothing to do.
void sync_folder(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Whether a file's first bytes make it a program: an ELF header, or a script that names its
// interpreter.
bool begins_a_program(std::span<const std::uint8_t> head) {
  constexpr std::uint8_t elf[] = {0x7F, 'E', 'L', 'F'};
  return (head.size() >= 4 && std::equal(elf, elf + 4, head.begin())) ||
         (head.size() >= 2 && head[0] == '#' && head[1] == '!');
}

}  // namespace

// The last text is what remains when no test matches, a regular file included; the callers here
// ask only after S_ISREG has failed.
std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

int open_input_file(const std::string& path, struct stat& st, std::string& error) {
  // A special file is refused by its name first, so that it is never opened (opening a device
  // can have effects), and again by the descriptor, which is opened without waiting.
  const dos::host::InputOpened opened =
      dos::host::open_input(path.c_str(), O_RDONLY, dos::host::regular_file);
  using Failure = dos::host::InputOpened::Failure;
  st = opened.st;
  errno = opened.error;
  if (opened.failure == Failure::refused)
    error = path + ": not a regular file (" + kind_of(opened.st.st_mode) + ")";
  else if (opened.failure == Failure::open)
    error = describe("cannot open " + path);
  else if (opened.failure == Failure::look)
    error = describe("cannot read " + path);
  return opened.fd;
}

FileRead read_file(const std::string& path, std::uint64_t max_size) {
  FileRead r;
  const bool from_stdin = path == "-";
  int fd = STDIN_FILENO;
  struct stat st {};
  if (!from_stdin) {
    fd = open_input_file(path, st, r.error);
    if (fd < 0) return r;
  } else if (fstat(fd, &st) != 0) {
    r.error = describe("cannot read " + path);
    return r;
  }
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > max_size) {
    r.error = too_large(path, static_cast<std::uint64_t>(st.st_size), max_size);
  } else {
    r.mtime = st.st_mtime;
    r.device = st.st_dev;
    r.inode = st.st_ino;
    r.bytes.resize(S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0);
    std::size_t done = 0;
    // Whether the file goes on beyond its size is asked of a small block, so that a file read
    // whole is held once, not in room grown to twice its size.
    std::uint8_t probe[4096];
    for (;;) {
      const bool full = done == r.bytes.size();
      ssize_t n = full ? ::read(fd, probe, sizeof probe)
                       : ::read(fd, r.bytes.data() + done, r.bytes.size() - done);
      if (n > 0 && full) r.bytes.insert(r.bytes.end(), probe, probe + n);  // the file has grown
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        r.error = describe("cannot read " + (from_stdin ? std::string("standard input") : path));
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
  if (!from_stdin) ::close(fd);
  if (!r.error.empty()) r.bytes.clear();
  return r;
}

// Links are followed by hand because the temporary file must stand beside the final target, and a
// rename over a link would replace the link itself. A link that leads nowhere ends as a new file
// at the place it names, with exists false.
OutputTarget resolve_output(const std::string& path) {
  OutputTarget t;
  t.path = path;
  // The bound stops links that lead in a circle, such as a to b to a; they end in the ELOOP text
  // below.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(t.path.c_str(), &st) != 0) {
      if (errno != ENOENT) t.error = describe("cannot write " + path);
      return t;  // nothing there: a new file
    }
    if (S_ISLNK(st.st_mode)) {
      // Some file systems state a size of 0 for a link, hence PATH_MAX. The extra byte shows a
      // truncated target: a readlink that fills the whole buffer counts as failed.
      std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
      ssize_t n = readlink(t.path.c_str(), buf.data(), buf.size());
      if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) {
        t.error = describe("cannot write " + path);
        return t;
      }
      std::string to(buf.data(), static_cast<std::size_t>(n));
      // A relative target counts from the folder of the link: d/a pointing to ../b becomes d/../b.
      t.path = !to.empty() && to[0] == '/' ? to : folder_of(t.path) + "/" + to;
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      std::string where = t.path == path ? path : path + " (a link to " + t.path + ")";
      t.error = "cannot write " + where + ": it is " + kind_of(st.st_mode) +
                ", not a regular file; it is left as it is";
      return t;
    }
    t.exists = true;
    t.mode = st.st_mode & 07777;
    t.device = st.st_dev;
    t.inode = st.st_ino;
    return t;
  }
  t.error = "cannot write " + path + ": " + std::strerror(ELOOP);
  return t;
}

AtomicFile::~AtomicFile() {
  discard();
}

// The first error is kept. It is described before discard, whose calls may change errno.
bool AtomicFile::fail(const std::string& what) {
  if (error_.empty()) error_ = describe(what);
  discard();
  return false;
}

// An unfinished earlier file is discarded first, so one object can serve several files in turn.
bool AtomicFile::open(const std::string& path, unsigned mode, bool keep_mode) {
  discard();
  error_.clear();
  path_ = path;
  if (path == "-") {
    to_stdout_ = true;
    fd_ = STDOUT_FILENO;
    return true;
  }
  OutputTarget t = resolve_output(path);
  if (!t.error.empty()) {
    error_ = t.error;
    return false;
  }
  target_ = t.path;
  // The temporary file goes in the target's own folder, because a rename cannot cross file
  // systems.
  fd_ = make_temp(folder_of(target_), temp_);
  if (fd_ < 0) return fail("cannot write " + path);
  // mkostemp makes the file with mode 0600 and fchmod takes no notice of the umask, so it is
  // applied here: 0666 under umask 022 gives 0644. Kept bits are used unchanged.
  mode_t bits = keep_mode && t.exists ? t.mode : static_cast<mode_t>(mode) & ~current_umask();
  if (fchmod(fd_, bits) != 0) return fail("cannot write " + path);
  return true;
}

// A failed write discards the file and leaves fd_ at -1, so each later write or commit returns
// false with the first error.
bool AtomicFile::write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) {
    if (error_.empty()) error_ = "cannot write " + path_ + ": not open";
    return false;
  }
  if (!write_all(fd_, bytes))
    return fail(to_stdout_ ? "cannot write standard output" : "cannot write " + path_);
  return true;
}

bool AtomicFile::commit() {
  if (fd_ < 0) {
    if (error_.empty()) error_ = "cannot write " + path_ + ": not open";
    return false;
  }
  if (to_stdout_) {
    fd_ = -1;
    return true;
  }
  // On the disk before it takes the name, so that a power cut leaves the old file or the new
  // one whole, never an empty or partial file under the name.
  if (::fsync(fd_) != 0) return fail("cannot write " + path_);
  if (!temp_.empty()) {
    // A named temporary file is closed before the rename, so that a failing close keeps the old
    // file; an unnamed one is named through its descriptor and closed after.
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail("cannot write " + path_);
  }
  std::string failure;
  const Put put = put_in_place(fd_, temp_, target_, true, failure, true);
  const int saved = errno;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (put != Put::done) {
    errno = saved;
    error_ = describe("cannot write " + path_);
    if (!failure.empty()) error_ += "; " + failure;
    return false;
  }
  sync_folder(folder_of(target_));
  return true;
}

// Does nothing before open or after a commit. Standard output is only let go of, since bytes
// already written cannot be taken back.
void AtomicFile::discard() {
  if (to_stdout_) {
    fd_ = -1;
    to_stdout_ = false;
    return;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    remove_temp(temp_);
    temp_.clear();
  }
}

bool Spool::fail(const std::string& what) {
  if (error_.empty()) error_ = describe(what);
  return false;
}

int open_scratch(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && errno != ENOENT && errno != ENOTDIR && errno != EACCES) {
    // A file system without unnamed files: a named one, its name removed at once.
    std::string pattern = folder + "/.zum-spool-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    InterruptsHeld held;
    fd = mkostemp(buf.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(buf.data());
  }
  return fd;
}

bool Spool::open(const std::string& folder) {
  close();
  error_.clear();
  folder_ = folder;
  size_ = 0;
  fd_ = open_scratch(folder);
  if (fd_ < 0) return fail("cannot make a scratch file in " + folder);
  return true;
}

// error_ is left as it is; only open clears it.
void Spool::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

bool Spool::write(std::span<const std::uint8_t> bytes) {
  if (!error_.empty()) return false;
  if (fd_ < 0) {
    errno = EBADF;
    return fail("cannot write a scratch file");
  }
  if (!write_all(fd_, bytes)) return fail("cannot write a scratch file in " + folder_);
  size_ += bytes.size();
  return true;
}

bool Spool::clear() {
  // After a failed first write size_ is still 0, but error_ makes the answer false.
  if (fd_ < 0 || size_ == 0) return error_.empty();
  // ftruncate does not move the file offset; without the lseek the next write would leave a gap of
  // zeros at the start.
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
    return fail("cannot write a scratch file in " + folder_);
  size_ = 0;
  return error_.empty();
}

bool Spool::copy_to(Output& out) {
  if (!error_.empty()) return false;
  // Blocks are at most 262,144 bytes: 600,000 bytes go out as two full blocks and one of 75,712 if
  // each read is complete.
  std::vector<std::uint8_t> block(std::min<std::uint64_t>(size_, std::uint64_t{1} << 18));
  for (std::uint64_t at = 0; at < size_;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size_ - at));
    // pread leaves the file offset at the end, so the spool can be appended to after a copy.
    const ssize_t n = ::pread(fd_, block.data(), want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // An end of file before size_ bytes sets no errno, so one is supplied for the message.
      if (n == 0) errno = EIO;
      return fail("cannot read a scratch file in " + folder_);
    }
    // The spool's own error_ stays empty here, so failed() tells a broken spool from a broken
    // output.
    if (!out.write({block.data(), static_cast<std::size_t>(n)})) return false;
    at += static_cast<std::uint64_t>(n);
  }
  return true;
}

std::string spool_folder(const std::string& path) {
  if (path != "-") return folder_of(resolve_output(path).path);
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

std::string write_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes,
                              unsigned mode) {
  AtomicFile out;
  if (!out.open(path, mode) || !out.write(bytes) || !out.commit()) return out.error();
  return {};
}

ArchiveLock::~ArchiveLock() {
  if (fd_ >= 0) ::close(fd_);
}

ArchiveLock::Taken ArchiveLock::take(const std::string& path, bool wait,
                                     const std::function<void(bool)>& waiting) {
  bool told = false;
  for (int tries = 0; tries < 1000; ++tries) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    const OutputTarget before = resolve_output(path);
    if (!before.error.empty()) return Taken::locked;
    const bool in_folder = in_folder_ = !before.exists;
    if (in_folder) {
      fd_ = ::open(folder_of(before.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
      const dos::host::InputOpened opened =
          dos::host::open_input(before.path.c_str(), O_RDONLY, dos::host::regular_file);
      fd_ = opened.fd;
      errno = opened.error;
    }
    if (fd_ < 0) {
      if (errno == ENOENT) continue;  // gone since it was seen: looked at again
      return Taken::locked;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return Taken::locked;  // no locks on this file system
      if (!wait) {
        ::close(fd_);
        fd_ = -1;
        return Taken::busy;
      }
      if (!told && waiting) waiting(in_folder);
      told = true;
      int rc;
      do {
        rc = ::flock(fd_, LOCK_EX);
      } while (rc != 0 && errno == EINTR);
      if (rc != 0) return Taken::locked;
    }
    const OutputTarget now = resolve_output(path);
    if (in_folder ? !now.exists && now.error.empty()
                  : now.exists && now.device == before.device && now.inode == before.inode)
      return Taken::locked;
  }
  return Taken::locked;
}

bool entry_exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

Placed place_file(const std::string& dir, const std::string& name,
                  std::span<const std::uint8_t> bytes, std::time_t mtime, Existing existing) {
  return place_file(
      dir, name, [bytes](const Sink& sink) { return sink(bytes); }, mtime, existing);
}

Placed place_file(const std::string& dir, const std::string& name,
                  const std::function<bool(const Sink&)>& fill, std::time_t mtime,
                  Existing existing) {
  std::string path = dir + "/" + name;
  if (existing != Existing::overwrite && entry_exists(path)) return {PlaceResult::exists, ""};
  if (existing == Existing::overwrite) {
    // Only a file or a link is replaced; a folder, a FIFO, a device, a socket or a read-only file
    // at the name is left as it is.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
      if (!S_ISREG(st.st_mode))
        return {PlaceResult::failed, "cannot write " + path + ": it is " + kind_of(st.st_mode) +
                                         ", not a regular file; it is left as it is"};
      if (!(st.st_mode & S_IWUSR))
        return {PlaceResult::failed,
                "cannot write " + path + ": the file is read-only; it is left as it is"};
    }
  }
  std::string temp;
  int fd = make_temp(dir, temp);
  if (fd < 0) return {PlaceResult::failed, describe("cannot write " + path)};
  std::string error;
  std::uint8_t head[4];  // the first bytes, which tell a program
  std::size_t head_size = 0;
  const bool made = fill([&](std::span<const std::uint8_t> piece) {
    for (std::size_t i = 0; i < piece.size() && head_size < sizeof head; ++i)
      head[head_size++] = piece[i];
    if (write_all(fd, piece)) return true;
    error = describe("cannot write " + path);
    return false;
  });
  const mode_t mode = begins_a_program({head, head_size}) ? 0777 : 0666;
  if (made && error.empty() && fchmod(fd, mode & ~current_umask()) != 0)
    error = describe("cannot write " + path);
  if (made && error.empty()) {
    timespec times[2] = {{mtime, 0}, {mtime, 0}};
    if (futimens(fd, times) != 0) error = describe("cannot set the time of " + path);
  }
  // A named temporary file is closed before it takes the name, so that a failing close leaves
  // nothing at the name; an unnamed one is named through its descriptor and closed after.
  if (!temp.empty()) {
    if (::close(fd) != 0 && made && error.empty()) error = describe("cannot write " + path);
    fd = -1;
  }
  if (!made || !error.empty()) {
    if (fd >= 0) ::close(fd);
    if (!remove_temp(temp))
      error += (error.empty() ? "" : "; ") + std::string("cannot remove the temporary file ") +
               temp + ": " + std::strerror(errno);
    return {PlaceResult::failed, error};
  }
  std::string failure;
  const Put put = put_in_place(fd, temp, path, existing == Existing::overwrite, failure);
  const int saved = errno;
  if (fd >= 0 && ::close(fd) != 0 && put == Put::done && failure.empty())
    failure = describe("cannot write " + path);
  errno = saved;
  switch (put) {
    case Put::done:
      // In place, but a step failed (a temporary name that could not be removed): reported.
      if (!failure.empty()) return {PlaceResult::failed, failure};
      return {PlaceResult::written, ""};
    case Put::exists:
      if (!failure.empty()) return {PlaceResult::failed, failure};
      return {PlaceResult::exists, ""};
    case Put::failed:
      break;
  }
  std::string message = describe("cannot write " + path);
  if (!failure.empty()) message += "; " + failure;
  return {PlaceResult::failed, message};
}

std::string too_large(const std::string& path, std::uint64_t size, std::uint64_t limit) {
  return path + ": too large (" + std::to_string(size) + " bytes; at most " +
         std::to_string(limit) + ")";
}

}  // namespace zum::archive
