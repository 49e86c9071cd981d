/*
 * Turns the stored bytes of an archive member back into its contents and checks them against the
 * member's header. An ArchiveFile gives access by offset, Data narrows that or a piece of memory
 * to one stretch without copying it, and expand_member resets an Expansion and passes both to the
 * expand function of the member's method. expand_data runs format::drive, which calls back into
 * Steps to fetch input and deliver output. Failures end up as text in x.failure, while the lower
 * read functions report through errno, which has to be turned into text before another call
 * changes it.
 */
#include "archiver/expand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "archiver/files.h"
#include "archiver/format.h"
#include "archiver/methods.h"
#include "format/drive.h"

namespace zum::archive {
namespace {

// Copies standard input to an unnamed file in the folder for temporary files, so that it can be
// read at offsets.
int spool_stdin(std::string& error) {
  const std::string folder = spool_folder("-");
  const int fd = open_scratch(folder);
  if (fd < 0) {
    error = "cannot make a temporary file for standard input in " + folder + ": " +
            std::strerror(errno);
    return -1;
  }
  std::vector<std::uint8_t> buf(pipeline_block);
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::string("cannot read standard input: ") + std::strerror(errno);
      break;
    }
    // The descriptor is returned positioned behind the last byte written, which does not matter to
    // ArchiveFile because pread takes its own offset.
    if (n == 0) return fd;
    // A write may take fewer bytes than asked, so the rest of the block is offered again from
    // done.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(fd, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        // A write that returns 0 sets no errno, so a full disk is reported for it.
        error = std::string("cannot keep standard input in a temporary file: ") +
                std::strerror(w < 0 ? errno : ENOSPC);
        ::close(fd);
        return -1;
      }
      done += w;
    }
  }
  ::close(fd);
  return -1;
}

}  // namespace

ArchiveFile::~ArchiveFile() {
  // Standard input used directly is not owned and stays open for the rest of the process.
  if (owned_ && fd_ >= 0) ::close(fd_);
}

bool ArchiveFile::open(const std::string& path) {
  int fd = STDIN_FILENO;
  const bool from_stdin = path == "-";
  struct stat st {};
  if (!from_stdin) {
    fd = open_input_file(path, st, error);
    if (fd < 0) return false;
  } else if (fstat(fd, &st) != 0) {
    error = std::string("cannot read standard input: ") + std::strerror(errno);
    return false;
  }
  owned_ = !from_stdin;
  // pread counts from the start of the file, not from the current position. Standard input
  // redirected from a file but already read up to byte 100 would therefore give the wrong bytes at
  // offset 0, so it is copied like a pipe.
  if (from_stdin && !(S_ISREG(st.st_mode) && lseek(fd, 0, SEEK_CUR) == 0)) {
    fd = spool_stdin(error);
    if (fd < 0) return false;
    owned_ = true;
    // st still describes the original input, so it is filled again to take the size from the copy;
    // mtime then is that of the copy too.
    if (fstat(fd, &st) != 0) {
      error = std::string("cannot read standard input: ") + std::strerror(errno);
      ::close(fd);
      return false;
    }
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  mtime = st.st_mtime;
  return true;
}

bool ArchiveFile::read_some(std::uint64_t offset, std::span<std::uint8_t> into,
                            std::size_t& got) const {
  got = 0;
  while (got < into.size()) {
    ssize_t n =
        ::pread(fd_, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // The end of the file is no error here: got stays below into.size() and the caller decides, as
    // read does.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool ArchiveFile::read(std::uint64_t offset, std::span<std::uint8_t> into) const {
  std::size_t got = 0;
  if (!read_some(offset, into, got)) return false;
  if (got == into.size()) return true;
  errno = EIO;  // the file became shorter while it was read
  return false;
}

Data Data::after(std::uint64_t n) const {
  Data d = *this;
  // Clamped so that size cannot wrap below zero: skipping 12 of 10 bytes leaves an empty stretch.
  n = std::min(n, size);
  if (file == nullptr) d.memory = memory.subspan(static_cast<std::size_t>(n));
  d.offset += n;
  d.size -= n;
  return d;
}

Data Data::part(std::uint64_t at, std::uint64_t length) const {
  Data d = after(at);
  // Cut to what is left: of 10 bytes, part(8, 5) gives the last 2.
  d.size = std::min(length, d.size);
  if (file == nullptr) d.memory = d.memory.first(static_cast<std::size_t>(d.size));
  return d;
}

bool Data::read(std::uint64_t at, std::span<std::uint8_t> into) const {
  // Compared by subtraction, because at + into.size() could wrap around. With size 10 and at 8, a
  // read of 3 fails since only 2 bytes remain.
  if (at > size || into.size() > size - at) {
    errno = EIO;
    return false;
  }
  if (file != nullptr) return file->read(offset + at, into);
  std::copy_n(memory.begin() + static_cast<std::ptrdiff_t>(at), into.size(), into.begin());
  return true;
}

std::string read_failure() {
  return std::string("cannot read the archive: ") + std::strerror(errno);
}

namespace {

// zum's steps of the drive: the data read at offsets (in memory or from the archive file, which
// several threads may read at once), each piece of output kept or handed to the sink, a decoder
// that breaks its contract caught.
struct Steps {
  static constexpr bool checked = true;
  static constexpr bool stored_size_first = true;
  const Data& data;
  Expansion& x;
  std::uint8_t* room_at;
  std::uint64_t at = 0;

  bool read(std::uint8_t* into, std::uint16_t want, std::uint16_t& got) {
    // At the end of the data got becomes 0 and the step still succeeds. at grows only by what was
    // read, so it never passes data.size and the subtraction cannot wrap.
    got = static_cast<std::uint16_t>(std::min<std::uint64_t>(want, data.size - at));
    if (!data.read(at, {into, got})) {
      x.failure = read_failure();
      return false;
    }
    at += got;
    return true;
  }
  std::uint8_t* room(std::uint16_t& size) {
    // The same room is offered on each call, so a sink that needs its bytes later must copy them.
    size = pipeline_room;
    return room_at;
  }
  bool take(const std::uint8_t* bytes, std::uint16_t n, std::uint32_t) {
    if (n == 0) return true;
    if (x.sink) return x.sink({bytes, n});
    x.bytes.insert(x.bytes.end(), bytes, bytes + n);
    return true;
  }
  bool pass(const std::uint8_t* bytes, std::uint16_t n, std::uint32_t produced) {
    return take(bytes, n, produced);
  }
  void block_done(std::uint32_t read) {
    if (x.progress) x.progress(read);
  }
};

// A decoder that keeps its state in static data expands one member at a time.
std::mutex static_state_lock;

}  // namespace

bool expand_data(const format::DecoderRow* decoder, const Data& data, Expansion& x) {
  // A block and a room; a stored member needs no room, nor a block larger than its data.
  const std::size_t block =
      decoder != nullptr
          ? pipeline_block
          : static_cast<std::size_t>(std::min<std::uint64_t>(data.size, pipeline_block));
  const std::size_t room = decoder != nullptr ? pipeline_room : 0;
  const auto buffers = std::make_unique_for_overwrite<std::uint8_t[]>(block + room);
  std::vector<std::uint8_t> work;
  // Locked only for a decoder without a work area, and then held until the return, sink and
  // progress calls included. Neither callback may expand another member with such a decoder, or
  // the thread would wait for itself.
  std::unique_lock<std::mutex> hold(static_state_lock, std::defer_lock);
  if (decoder != nullptr && decoder->uses_work_area) {
    work.resize(work_area_size);
  } else if (decoder != nullptr) {
    hold.lock();
  }
  // The room lies directly behind the block in the one allocation.
  Steps steps{data, x, buffers.get() + block};
  // Capped rather than cut to 32 bits: a size of 4,294,967,301 would otherwise turn into 5.
  const auto packed = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(data.size, std::numeric_limits<std::uint32_t>::max()));
  const format::Driven d =
      format::drive({decoder, packed, x.limit, work.empty() ? nullptr : work.data(), buffers.get(),
                     static_cast<std::uint16_t>(block)},
                    steps);
  // Set for failures as well, but only once the drive has ended, so a sink or progress call does
  // not see a running count here.
  x.produced = d.produced;
  x.crc = d.crc;
  switch (d.stop) {
    case format::Stop::finished:
      return true;
    case format::Stop::read_failed:
    case format::Stop::write_failed:  // the read step or the sink has set the failure
      return false;
    case format::Stop::overrun:
      x.failure = "the data expands beyond the size in its header";
      return false;
    case format::Stop::width_missing:
      x.failure = "the width byte is missing";
      return false;
    case format::Stop::too_wide:
      x.failure = "packed with too many bits (" + std::to_string(d.width) + ")";
      return false;
    case format::Stop::broke_contract:
      x.failure = "the decoder broke its contract";
      return false;
    case format::Stop::stalled:
      x.failure = "the decoder stopped making progress";
      return false;
  }
  return false;
}

bool expand_member(const Data& data, const MemberHeader& header, Expansion& x) {
  // Results of an earlier member are wiped so that x can be used again; its sink and progress stay
  // set.
  x.bytes.clear();
  x.failure.clear();
  x.produced = 0;
  x.crc = 0;
  x.limit = header.expanded_size;
  const MethodRow* m = find_method(header.method);
  if (m == nullptr || m->expand == nullptr) {
    x.failure = "compression method " + std::to_string(header.method) + " is not supported";
    return false;
  }
  if (!m->expand(data, x)) return false;
  if (x.crc != header.crc) {
    x.failure = "CRC mismatch, the data is damaged";
    return false;
  }
  // The limit bounds the output only from above, so data that ends too early has to be caught
  // here.
  if (x.produced != header.expanded_size) {
    x.failure = "expands to " + std::to_string(x.produced) + " bytes, its header says " +
                std::to_string(header.expanded_size);
    return false;
  }
  return true;
}

}  // namespace zum::archive
