// File access for the archiver: whole-file reads that never block on a special file, archives
// written through a temporary file beside their target, member files written into a destination
// without following links; a named temporary file is noted for the host layer's ending-signal
// handler, which removes it when the process is ended before it is renamed.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace zum::archive {

// The ending signals, the handler that removes a named temporary file before the process ends
// by its signal, and their holds are the host layer's (platform/host/interrupt.h), which the
// extractor uses too; zum installs them at start.

struct FileRead {
  std::vector<std::uint8_t> bytes;
  std::time_t mtime = 0;
  dev_t device = 0;
  ino_t inode = 0;
  std::string error;  // empty on success
};
// Reads a regular file whole; max_size bounds what is accepted (checked before reading). A name
// that is not a regular file is refused without being opened, and the open never waits. "-" reads
// standard input to its end, whatever it is.
FileRead read_file(const std::string& path, std::uint64_t max_size = UINT64_MAX);

// Opens a regular file to read, as read_file does (dos::host::open_input): its descriptor with
// st filled in, or -1 with error set ("cannot open ...", "cannot read ...", or "...: not a
// regular file (a FIFO)").
int open_input_file(const std::string& path, struct stat& st, std::string& error);

// What stands at an output path, links followed to their final target.
struct OutputTarget {
  std::string path;     // the final target: where the data goes and the temporary file is made
  bool exists = false;  // a regular file is there
  mode_t mode = 0;      // its permission bits when it exists
  dev_t device = 0;
  ino_t inode = 0;
  std::string error;  // set when something other than a regular file stands there
};
OutputTarget resolve_output(const std::string& path);

// Where bytes are written, one piece after another.
class Output {
 public:
  virtual ~Output() = default;
  // False once a write has failed; error() then says why.
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  virtual const std::string& error() const = 0;
};

// An output file written through a temporary file beside its (link-resolved) target and renamed
// over it by commit(); until then the old file is untouched, and a failure, an exception or an
// ending signal removes the temporary file. The temporary file has no name (O_TMPFILE) where the
// file system allows, so that not even SIGKILL leaves it behind. "-" writes standard output
// directly.
class AtomicFile : public Output {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile() override;

  // Opens the temporary file for path; the mode applies less the umask. keep_mode: an existing
  // target keeps its own permission bits. False with error() set when that is not possible (a
  // path that is not a regular file among them).
  bool open(const std::string& path, unsigned mode, bool keep_mode = false);
  bool write(std::span<const std::uint8_t> bytes) override;
  // Syncs the temporary file to the disk, renames it over the target and syncs the target's
  // folder; false with error() set otherwise. Once the rename is done the ending signals are
  // held for good (dos::host::hold_interrupts): the change is committed.
  bool commit();
  // Removes the temporary file (also done by the destructor when not committed).
  void discard();
  const std::string& error() const override { return error_; }

 private:
  bool fail(const std::string& what);
  std::string path_;    // as given, for messages
  std::string target_;  // where the rename goes
  std::string temp_;
  int fd_ = -1;
  bool to_stdout_ = false;
  std::string error_;
};

// An unnamed file for scratch data in folder, open for reading and writing: its descriptor, or
// -1 with errno set.
int open_scratch(const std::string& folder);

// A scratch file with no name, gone when it is closed or the process ends however it ends:
// data written once and read back, in the folder given (standard output's archive: TMPDIR).
class Spool {
 public:
  Spool() = default;
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  ~Spool() { close(); }

  // False with error() set when no such file can be made there.
  bool open(const std::string& folder);
  void close();
  // Appends the bytes; false once a write has failed, the error kept.
  bool write(std::span<const std::uint8_t> bytes);
  // Empties the file, for other data.
  bool clear();
  std::uint64_t size() const { return size_; }
  // Writes the whole data to out in blocks; false with error() set when the spool cannot be read,
  // or with out's error when out fails.
  bool copy_to(Output& out);
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& what);
  std::string folder_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string error_;
};

// The folder the spools of an archive written to path go in: its target's, or for standard
// output (-) the folder for temporary files.
std::string spool_folder(const std::string& path);

// Writes bytes to path through AtomicFile. Returns an error text, empty on success.
std::string write_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes,
                              unsigned mode);

enum class Existing { overwrite, skip, fail };

enum class PlaceResult { written, exists, failed };
struct Placed {
  PlaceResult result;
  std::string error;  // for failed
};

// Writes a file named name in the folder dir, stamped with mtime, with mode 0666 less the umask,
// or 0777 less the umask when its data begins like a program (an ELF header, or #!). An entry
// already at the path (a symbolic link included, which is never followed) is replaced when
// existing is overwrite, else left alone and exists is returned. Only a regular file or a link
// is ever replaced: a folder, FIFO, device, socket or read-only file at the name is a failure,
// left as it is.
Placed place_file(const std::string& dir, const std::string& name,
                  std::span<const std::uint8_t> bytes, std::time_t mtime, Existing existing);

// Where the bytes of a file go, piece by piece; false once they cannot be written.
using Sink = std::function<bool(std::span<const std::uint8_t>)>;
// The same with the bytes made while the file is written: fill hands each piece to the sink and
// returns false when the bytes cannot all be made (or the sink refused one). The file is then not
// put in place and the result is failed, with an empty error unless a write failed.
Placed place_file(const std::string& dir, const std::string& name,
                  const std::function<bool(const Sink&)>& fill, std::time_t mtime,
                  Existing existing);

// The lock that one zum changing an archive holds, so that another waits for it instead of
// overwriting its change: flock on the archive file, or on its folder while the archive does not
// exist yet. What was locked is checked to stand for the archive still once the lock is had (a
// change committed meanwhile replaces the file), else the lock is taken again. Held until
// destroyed.
class ArchiveLock {
 public:
  enum class Taken { locked, busy };
  ArchiveLock() = default;
  ArchiveLock(const ArchiveLock&) = delete;
  ArchiveLock& operator=(const ArchiveLock&) = delete;
  ~ArchiveLock();
  // Locks the archive at path (links followed). When it is held elsewhere: busy at once unless
  // wait, else waiting(in_folder) is called once and the lock waited for. A path or file system
  // where no lock can be made is taken as locked; what then fails is reported by the change.
  Taken take(const std::string& path, bool wait, const std::function<void(bool)>& waiting);
  // Whether the lock last tried was the folder's (the archive did not exist).
  bool in_folder() const { return in_folder_; }

 private:
  int fd_ = -1;
  bool in_folder_ = false;
};

// Whether something (a link included) stands at the path.
bool entry_exists(const std::string& path);

// What kind of thing a stat mode describes, for messages: "a folder", "a FIFO", ...
std::string kind_of(mode_t mode);

// The message for a file of `size` bytes that is more than `limit` may be.
std::string too_large(const std::string& path, std::uint64_t size, std::uint64_t limit);

}  // namespace zum::archive
