/*
 * Runs a 16-bit MZ program in a Unicorn x86 engine and plays the part of DOS for it, giving back
 * its output, its exit level and how the run ended. run_dos_program builds the start memory and
 * starts the engine; on_interrupt passes INT 21h to dos_call, whose helpers take arguments from
 * the guest's registers, work on host files below two folders and answer in registers and the
 * carry flag. They share the global dos, so runs cannot overlap. The engine and the Resume records
 * outlive a run, so later runs can skip the same start-up.
 */
#include "dos_machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unicorn/unicorn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

namespace zum::dosdiff {

namespace {

constexpr std::uint32_t memory_bytes = 0x110000;  // 1 MB and the area above it that A20 opens
constexpr std::uint16_t environment_paragraphs = 0x20;
// The segment prefix lies at most here (its arena header just below it, the environment's block
// below that); run_dos_program moves it down by up to 255 paragraphs (see there).
constexpr std::uint16_t highest_prefix_segment = 0x0821;
constexpr int handle_count = 20;

// DOS error codes.
constexpr std::uint16_t invalid_function = 1;
constexpr std::uint16_t file_not_found = 2;
constexpr std::uint16_t path_not_found = 3;
constexpr std::uint16_t too_many_open = 4;
constexpr std::uint16_t access_denied = 5;
constexpr std::uint16_t invalid_handle = 6;
constexpr std::uint16_t no_memory = 8;
constexpr std::uint16_t invalid_block = 9;
constexpr std::uint16_t not_same_device = 0x11;
constexpr std::uint16_t no_more_files = 0x12;
constexpr std::uint16_t file_exists = 0x50;

// A slot of the handle table; kind none marks it free. fd belongs to the slot for kind file alone,
// and date and time wait here until close_handle applies them.
struct Handle {
  enum class Kind { none, input, output, error, file, device } kind = Kind::none;
  int fd = -1;
  bool writable = false;
  bool time_set = false;
  std::uint16_t date = 0;
  std::uint16_t time = 0;
};

// segment is the first paragraph the guest may use; the block's arena header is the paragraph at
// segment - 1 and is not counted in paragraphs.
struct Block {
  std::uint16_t segment;
  std::uint16_t paragraphs;
};

// names and paths run in parallel: the same index gives the name the guest sees and the host file
// behind it.
struct Search {
  std::vector<std::string> names;  // host names in the folder that match, in order
  std::vector<std::string> paths;
  std::size_t next = 0;
};

// The state of one run. o and r are borrowed from run_dos_program and are good for the length of
// that call.
struct Dos {
  uc_engine* uc = nullptr;
  const MachineOptions* o = nullptr;
  MachineResult* r = nullptr;
  Handle handles[handle_count];
  std::uint16_t dta_segment = 0;
  std::uint16_t dta_offset = 0;
  std::vector<Block> blocks;  // sorted by segment
  // Stays at or below the input's size, which read_handle relies on when it subtracts the two.
  std::size_t input_at = 0;
  // Segment in the high word, offset in the low word.
  std::uint32_t vectors[256] = {};
  std::vector<Search> searches;
  // Starts at 0 in each run, so that create_unique tries the same names in the same order again.
  unsigned temp_counter = 0;
  std::uint64_t written = 0;  // bytes written into files
  // Set when a hook ends the run; finish takes a run without it for a processor fault.
  bool stopped = false;
};

Dos dos;

// Registers.
std::uint16_t reg(int id) {
  // Starts at zero because reading a 16-bit register fills in just the low two bytes.
  std::uint32_t v = 0;
  uc_reg_read(dos.uc, id, &v);
  return static_cast<std::uint16_t>(v);
}
void set_reg(int id, std::uint16_t value) {
  std::uint32_t v = value;
  uc_reg_write(dos.uc, id, &v);
}
std::uint8_t high(int id) {
  return static_cast<std::uint8_t>(reg(id) >> 8);
}
std::uint8_t low(int id) {
  return static_cast<std::uint8_t>(reg(id));
}
void set_low(int id, std::uint8_t v) {
  set_reg(id, static_cast<std::uint16_t>((reg(id) & 0xFF00) | v));
}
// bit is a mask: 1 for carry, 0x40 for zero. The hook stands in for the whole interrupt, so no
// flags image lies on the guest's stack and the live register is changed.
void set_flag(std::uint32_t bit, bool on) {
  std::uint32_t f = 0;
  uc_reg_read(dos.uc, UC_X86_REG_EFLAGS, &f);
  f = on ? (f | bit) : (f & ~bit);
  uc_reg_write(dos.uc, UC_X86_REG_EFLAGS, &f);
}
void succeed() {
  set_flag(1, false);
}
void fail(std::uint16_t code) {
  set_reg(UC_X86_REG_AX, code);
  set_flag(1, true);
}

// Memory.
std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) {
  return (static_cast<std::uint32_t>(segment) << 4) + offset;
}
void poke(std::uint32_t at, const void* data, std::size_t n) {
  // An empty buffer may have a null data pointer, so nothing is passed on for it.
  if (n != 0) uc_mem_write(dos.uc, at, data, n);
}
void peek(std::uint32_t at, void* data, std::size_t n) {
  if (n != 0) uc_mem_read(dos.uc, at, data, n);
}
void poke16(std::uint32_t at, std::uint16_t v) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
  poke(at, b, 2);
}
// The offset wraps inside the segment as a 16-bit register does. A string without a zero byte is
// cut after limit characters.
std::string read_asciiz(std::uint16_t segment, std::uint16_t offset, std::size_t limit = 128) {
  std::string s;
  for (std::size_t i = 0; i < limit; ++i) {
    char c;
    peek(linear(segment, static_cast<std::uint16_t>(offset + i)), &c, 1);
    if (c == 0) break;
    s += c;
  }
  return s;
}

// uc_emu_stop asks the engine to stop once the hook is back, so the code after a call to stop
// still runs; callers therefore return at once.
void stop(MachineResult::End end, const std::string& detail) {
  dos.r->end = end;
  dos.r->detail = detail;
  dos.stopped = true;
  uc_emu_stop(dos.uc);
}

void unsupported(const char* what, unsigned number) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %02Xh", what, number);
  stop(MachineResult::End::unsupported, text);
}

// Paths: C:\ the work folder, D:\ the program's; '\' and '/' both separate.
struct HostPath {
  std::string path;
  std::string parent;
  std::string name;  // the last component
  bool device = false;
  bool valid = true;
};

// There is no current folder: a path with or without a leading separator starts at the drive's
// root. A ".." with nothing left to drop is ignored: for C:\A\..\..\B.TXT, A is pushed and popped,
// the second ".." finds an empty list, and the result is B.TXT in the work folder. Apart from the
// drive letter, case is kept as the guest wrote it.
HostPath host_path(const std::string& dos_path) {
  HostPath h;
  std::string p = dos_path;
  // DOS takes no control characters in a path.
  for (const char c : p) {
    if (static_cast<unsigned char>(c) < 0x20) {
      h.valid = false;
      return h;
    }
  }
  std::string root = dos.o->work_folder;
  if (p.size() >= 2 && p[1] == ':') {
    const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
    if (drive == 'D') {
      root = dos.o->program_folder;
    } else if (drive != 'C') {
      h.valid = false;
      return h;
    }
    p = p.substr(2);
  }
  std::vector<std::string> parts;
  std::string part;
  // Runs one step past the end so that the last component is stored by the same branch as the
  // others.
  for (std::size_t i = 0; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '\\' || p[i] == '/') {
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      part.clear();
    } else {
      part += p[i];
    }
  }
  h.parent = root;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) h.parent += "/" + parts[i];
  h.name = parts.empty() ? "" : parts.back();
  h.path = parts.empty() ? root : h.parent + "/" + h.name;
  // The folder does not matter here: SUB\NUL is the device even if SUB does not exist.
  h.device = !parts.empty() && device_name(h.name);
  return h;
}

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The error for a name that is not there: its folder missing or not.
std::uint16_t missing(const HostPath& h) {
  return is_folder(h.parent) ? file_not_found : path_not_found;
}

// ENOENT alone does not tell which part is missing, so missing() looks at the folder. Errors
// without a case, such as ELOOP for a symbolic link, become access denied.
std::uint16_t from_errno(int e, const HostPath& h) {
  switch (e) {
    case ENOENT:
      return missing(h);
    case ENOTDIR:
    case ENAMETOOLONG:
      return path_not_found;
    case EMFILE:
    case ENFILE:
      return too_many_open;
    default:
      return access_denied;
  }
}

// Goes by the mode bits, not by what the process may do: 0444 is read-only even when the host
// would allow the write.
bool read_only(const struct stat& st) {
  return (st.st_mode & 0222) == 0;
}

// Numbers 0 to 4 are the standard handles and are not given out, which leaves 15 of the 20 slots.
// Returns -1 when those are taken.
int free_handle() {
  for (int i = 5; i < handle_count; ++i)
    if (dos.handles[i].kind == Handle::Kind::none) return i;
  return -1;
}

// Null stands for a number past the table as well as for a closed handle; the guest gets the same
// error for both.
Handle* handle_of(std::uint16_t number) {
  if (number >= handle_count || dos.handles[number].kind == Handle::Kind::none) return nullptr;
  return &dos.handles[number];
}

// DOS date and time words to a modification time, read as local time (the host's rule).
void apply_time(const Handle& h) {
  struct tm tm {};
  // DOS counts years from 1980, struct tm from 1900. Date 0x2821 splits into 20, 1 and 1, which is
  // 1 January 2000; seconds are stored halved.
  tm.tm_year = 80 + (h.date >> 9);
  tm.tm_mon = ((h.date >> 5) & 0x0F) - 1;
  tm.tm_mday = h.date & 0x1F;
  tm.tm_hour = h.time >> 11;
  tm.tm_min = (h.time >> 5) & 0x3F;
  tm.tm_sec = (h.time & 0x1F) * 2;
  // A negative value lets mktime work out whether summer time applied on that date.
  tm.tm_isdst = -1;
  const time_t t = ::mktime(&tm);
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = t;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ::futimens(h.fd, times);
}

// The time is set just before the close, while the descriptor is still open and after the last
// write, which would otherwise move it again. Clearing the slot makes the number free for
// free_handle.
void close_handle(Handle& h) {
  if (h.kind == Handle::Kind::file) {
    if (h.time_set) apply_time(h);
    ::close(h.fd);
  }
  h = Handle{};
}

void open_as(std::uint16_t number, Handle h) {
  dos.handles[number] = h;
  set_reg(UC_X86_REG_AX, number);
  succeed();
}

// 3Dh open, 3Ch create, 5Bh create new, 5Ah create a unique file.
void open_file(bool create, bool create_new, const HostPath& h, std::uint8_t access) {
  if (!h.valid) return fail(path_not_found);
  const int number = free_handle();
  if (number < 0) return fail(too_many_open);
  // A device takes a slot but no host descriptor. Reading it gives 0 bytes, and writes count as
  // done without going anywhere.
  if (h.device) {
    Handle d;
    d.kind = Handle::Kind::device;
    d.writable = true;
    return open_as(static_cast<std::uint16_t>(number), d);
  }
  if (!is_folder(h.parent)) return fail(path_not_found);
  struct stat st;
  // lstat does not follow a symbolic link, so a link fails the test for a regular file below;
  // O_NOFOLLOW holds to the same rule at the open.
  const bool there = ::lstat(h.path.c_str(), &st) == 0;
  // An empty name means the path was a drive's root, as in C:\.
  if (h.name.empty()) return fail(create ? path_not_found : file_not_found);
  if (there && !S_ISREG(st.st_mode)) return fail(access_denied);
  if (create && create_new && there) return fail(file_exists);
  if (create && there && read_only(st)) return fail(access_denied);
  if (!create && !there) return fail(file_not_found);
  // The low three bits hold the access mode; the sharing bits above them are ignored.
  const int mode = access & 7;
  if (!create && mode > 2) return fail(invalid_function);
  if (!create && mode != 0 && read_only(st)) return fail(access_denied);
  // A created file is opened for reading and writing whatever access says, and an old one is
  // emptied. With create_new an existing file has already been turned away.
  const int flags = create      ? (O_RDWR | O_CREAT | O_TRUNC)
                    : mode == 0 ? O_RDONLY
                    : mode == 1 ? O_WRONLY
                                : O_RDWR;
  const int fd = ::open(h.path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail(from_errno(errno, h));
  Handle f;
  f.kind = Handle::Kind::file;
  f.fd = fd;
  f.writable = create || mode != 0;
  open_as(static_cast<std::uint16_t>(number), f);
}

// DS:DX names a folder and also receives the full name, so the guest's buffer needs room behind
// the folder for a separator, 8 characters and a zero byte. The first name tried in a run is
// 5A000000, the next 5A000001.
void create_unique() {
  const std::uint16_t ds = reg(UC_X86_REG_DS);
  const std::uint16_t dx = reg(UC_X86_REG_DX);
  std::string folder = read_asciiz(ds, dx);
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  for (int tries = 0; tries < 1000; ++tries) {
    char name[16];
    std::snprintf(name, sizeof name, "%08X", 0x5A000000u + dos.temp_counter++);
    const HostPath h = host_path(folder + name);
    if (::access(h.path.c_str(), F_OK) == 0) continue;
    open_file(true, true, h, 2);
    // open_file has no return value; a clear carry flag means that the file was made. On failure
    // its error stands and no further name is tried.
    if ((reg(UC_X86_REG_EFLAGS) & 1) == 0) {
      const std::string full = folder + name;
      poke(linear(ds, dx), full.c_str(), full.size() + 1);
    }
    return;
  }
  fail(access_denied);
}

// AX receives the bytes actually read, which may be fewer than CX; 0 means the end. The output,
// error and device handles give 0 as well.
void read_handle() {
  Handle* h = handle_of(reg(UC_X86_REG_BX));
  if (h == nullptr) return fail(invalid_handle);
  const std::uint16_t count = reg(UC_X86_REG_CX);
  const std::uint32_t at = linear(reg(UC_X86_REG_DS), reg(UC_X86_REG_DX));
  std::vector<std::uint8_t> buffer(count);
  std::size_t got = 0;
  switch (h->kind) {
    case Handle::Kind::input: {
      const std::string& in = dos.o->input;
      // Takes what is left when the guest asks for more: with 10 bytes of input, 8 of them read
      // and a count of 5, got is 2.
      got = std::min<std::size_t>(count, in.size() - dos.input_at);
      std::memcpy(buffer.data(), in.data() + dos.input_at, got);
      dos.input_at += got;
      break;
    }
    case Handle::Kind::file: {
      const ssize_t n = ::read(h->fd, buffer.data(), count);
      // A handle opened for writing alone also ends here, since the host refuses the read.
      if (n < 0) return fail(access_denied);
      got = static_cast<std::size_t>(n);
      break;
    }
    case Handle::Kind::output:
    case Handle::Kind::error:
    case Handle::Kind::device:
    case Handle::Kind::none:
      break;
  }
  // Just the bytes read are stored; the rest of the guest's buffer keeps its contents.
  poke(at, buffer.data(), got);
  set_reg(UC_X86_REG_AX, static_cast<std::uint16_t>(got));
  succeed();
}

void write_handle() {
  Handle* h = handle_of(reg(UC_X86_REG_BX));
  if (h == nullptr) return fail(invalid_handle);
  if (!h->writable) return fail(access_denied);
  const std::uint16_t count = reg(UC_X86_REG_CX);
  std::string data(count, '\0');
  peek(linear(reg(UC_X86_REG_DS), reg(UC_X86_REG_DX)), data.data(), count);
  std::size_t put = count;
  switch (h->kind) {
    case Handle::Kind::output:
      dos.r->out += data;
      break;
    case Handle::Kind::error:
      dos.r->err += data;
      break;
    case Handle::Kind::file: {
      // The budget counts the bytes asked for, before the size limit cuts them. A budget of 0
      // means none is set; when it is passed, the run ends without this write.
      dos.written += count;
      if (dos.o->write_budget != 0 && dos.written > dos.o->write_budget)
        return stop(MachineResult::End::over_budget, "write budget spent");
      const off_t at = ::lseek(h->fd, 0, SEEK_CUR);
      if (count == 0) {
        // Writing nothing sets the file's end at the position.
        if (::ftruncate(h->fd, at) != 0) return fail(access_denied);
        break;
      }
      const auto limit = static_cast<off_t>(dos.o->file_size_limit);
      // Acts like a full disk: with a limit of 1000, position 900 and a count of 200, put is 100,
      // and AX tells the guest of the shortfall. At or past the limit put is 0.
      put = at >= limit ? 0 : std::min<std::size_t>(count, static_cast<std::size_t>(limit - at));
      // A host write that comes up short is reported as an error, not as a smaller count.
      if (put != 0 && ::write(h->fd, data.data(), put) != static_cast<ssize_t>(put))
        return fail(access_denied);
      break;
    }
    default:
      break;
  }
  set_reg(UC_X86_REG_AX, static_cast<std::uint16_t>(put));
  succeed();
}

// Streams and devices have no position, so they answer 0 and succeed once the origin has been
// checked.
void seek_handle() {
  Handle* h = handle_of(reg(UC_X86_REG_BX));
  if (h == nullptr) return fail(invalid_handle);
  const std::uint8_t origin = low(UC_X86_REG_AX);
  if (origin > 2) return fail(invalid_function);
  if (h->kind != Handle::Kind::file) {
    set_reg(UC_X86_REG_AX, 0);
    set_reg(UC_X86_REG_DX, 0);
    return succeed();
  }
  // DOS keeps a file position of 32 bits: CX:DX is added to the origin modulo 2^32, so a
  // position of 2 GiB or more is a position past the end (reads give nothing), not an error.
  const std::uint32_t offset =
      static_cast<std::uint32_t>(reg(UC_X86_REG_CX)) << 16 | reg(UC_X86_REG_DX);
  off_t base = 0;
  if (origin == 1) {
    base = ::lseek(h->fd, 0, SEEK_CUR);
  } else if (origin == 2) {
    struct stat st {};
    base = ::fstat(h->fd, &st) == 0 ? st.st_size : -1;
  }
  if (base < 0) return fail(0x19);
  // Unsigned addition makes negative offsets work: from the end of a 100-byte file, CX:DX =
  // FFFF:FFF6 gives 100 + 0xFFFFFFF6, which wraps to 90.
  const std::uint32_t position = static_cast<std::uint32_t>(base) + offset;
  const off_t at = ::lseek(h->fd, static_cast<off_t>(position), SEEK_SET);
  if (at < 0) return fail(0x19);
  set_reg(UC_X86_REG_AX, static_cast<std::uint16_t>(at));
  set_reg(UC_X86_REG_DX, static_cast<std::uint16_t>(at >> 16));
  succeed();
}

// The function number is tested before the handle, so a function above 8 gives invalid_function
// even when BX is wrong too.
void ioctl() {
  const std::uint8_t function = low(UC_X86_REG_AX);
  Handle* h = handle_of(reg(UC_X86_REG_BX));
  if (function > 7 && function != 8) return fail(invalid_function);
  if (h == nullptr) return fail(invalid_handle);
  switch (function) {
    case 0: {
      // Bit 7 tells a device from a file. It is clear for the input and output streams, which
      // therefore look redirected to files, and set for the error stream and the devices.
      std::uint16_t info = 0x0002;  // a file on C:
      if (h->kind == Handle::Kind::input || h->kind == Handle::Kind::output) info = 0x0003;
      if (h->kind == Handle::Kind::error) info = 0x80D3;
      if (h->kind == Handle::Kind::device) info = 0x80C4;
      set_reg(UC_X86_REG_DX, info);
      set_reg(UC_X86_REG_AX, info);
      return succeed();
    }
    // Setting the device information is accepted and has no effect.
    case 1:
      return succeed();
    // Input status: FFh while a read would still give data, 0 at the end. Kinds other than input
    // and file report 0.
    case 6: {
      bool ready = false;
      if (h->kind == Handle::Kind::input) ready = dos.input_at < dos.o->input.size();
      if (h->kind == Handle::Kind::file) {
        struct stat st;
        ready = ::fstat(h->fd, &st) == 0 && ::lseek(h->fd, 0, SEEK_CUR) < st.st_size;
      }
      set_low(UC_X86_REG_AX, ready ? 0xFF : 0x00);
      return succeed();
    }
    case 7:
      set_low(UC_X86_REG_AX, 0xFF);
      return succeed();
    default:
      return fail(invalid_function);
  }
}

void remove_file(const HostPath& h) {
  if (!h.valid) return fail(path_not_found);
  if (h.device) return fail(access_denied);
  struct stat st;
  if (::lstat(h.path.c_str(), &st) != 0) return fail(missing(h));
  // The host's unlink depends on the folder's permissions, not the file's, so the read-only rule
  // of DOS has to be applied here.
  if (S_ISDIR(st.st_mode) || read_only(st)) return fail(access_denied);
  if (::unlink(h.path.c_str()) != 0) return fail(from_errno(errno, h));
  succeed();
}

void attributes(const HostPath& h) {
  if (!h.valid) return fail(path_not_found);
  struct stat st;
  if (::lstat(h.path.c_str(), &st) != 0) return fail(missing(h));
  if (low(UC_X86_REG_AX) == 0) {
    // 0x10 is a folder, 0x20 the archive bit, and 0x21 adds read-only.
    const std::uint16_t a = S_ISDIR(st.st_mode) ? 0x10 : (read_only(st) ? 0x21 : 0x20);
    set_reg(UC_X86_REG_CX, a);
    set_reg(UC_X86_REG_AX, a);
    return succeed();
  }
  if (low(UC_X86_REG_AX) != 1) return fail(invalid_function);
  if (!S_ISDIR(st.st_mode)) {
    // Bit 0 of CX is the one attribute acted on. Setting it takes away the three write bits, so
    // 0644 becomes 0444; clearing it gives the owner's bit back, so 0444 becomes 0644.
    const mode_t mode = (reg(UC_X86_REG_CX) & 1) ? (st.st_mode & ~0222) : (st.st_mode | 0200);
    ::chmod(h.path.c_str(), mode & 07777);
  }
  succeed();
}

void rename_file() {
  const HostPath from = host_path(read_asciiz(reg(UC_X86_REG_DS), reg(UC_X86_REG_DX)));
  const HostPath to = host_path(read_asciiz(reg(UC_X86_REG_ES), reg(UC_X86_REG_DI)));
  if (!from.valid || !to.valid) return fail(path_not_found);
  if (from.device || to.device) return fail(access_denied);
  struct stat st;
  if (::lstat(from.path.c_str(), &st) != 0) return fail(missing(from));
  if (from.path.compare(0, dos.o->work_folder.size(), dos.o->work_folder) !=
      to.path.compare(0, dos.o->work_folder.size(), dos.o->work_folder))
    return fail(not_same_device);
  if (!is_folder(to.parent)) return fail(path_not_found);
  // The host's rename would silently replace an existing target, while DOS refuses, so the target
  // must be absent first.
  if (::lstat(to.path.c_str(), &st) == 0) return fail(access_denied);
  if (::rename(from.path.c_str(), to.path.c_str()) != 0) return fail(from_errno(errno, from));
  succeed();
}

void file_time() {
  Handle* h = handle_of(reg(UC_X86_REG_BX));
  if (h == nullptr) return fail(invalid_handle);
  const std::uint8_t function = low(UC_X86_REG_AX);
  if (function == 1) {
    if (h->kind == Handle::Kind::file) {
      // The words are kept until close_handle, because writes after this call would change the
      // host's modification time.
      h->time_set = true;
      h->time = reg(UC_X86_REG_CX);
      h->date = reg(UC_X86_REG_DX);
    }
    return succeed();
  }
  if (function != 0) return fail(invalid_function);
  // 0x21 is month 1, day 1 of year 0, that is 1 January 1980, the answer for handles that are not
  // files.
  std::uint16_t date = 0x21, time = 0;
  struct stat st;
  if (h->kind == Handle::Kind::file && ::fstat(h->fd, &st) == 0) {
    struct tm tm;
    localtime_r(&st.st_mtime, &tm);
    date = static_cast<std::uint16_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    // Two-second steps: 12:34:56 gives 12 << 11 | 34 << 5 | 28, which is 0x645C.
    time = static_cast<std::uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  }
  set_reg(UC_X86_REG_CX, time);
  set_reg(UC_X86_REG_DX, date);
  succeed();
}

// The search: the 21 reserved bytes of the transfer area hold the search's number.
void fill_found(Search& s) {
  while (s.next < s.names.size()) {
    const std::size_t i = s.next++;
    struct stat st;
    if (::lstat(s.paths[i].c_str(), &st) != 0) continue;
    std::uint8_t area[43] = {};
    const std::uint32_t at = linear(dos.dta_segment, dos.dta_offset);
    // The whole 43 bytes are written back below, so the search's number has to be read in first or
    // find_next would lose it.
    peek(at, area, 21);
    area[21] = S_ISDIR(st.st_mode) ? 0x10 : (read_only(st) ? 0x21 : 0x20);
    struct tm tm;
    localtime_r(&st.st_mtime, &tm);
    const auto time = static_cast<std::uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    const auto date =
        static_cast<std::uint16_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    area[22] = static_cast<std::uint8_t>(time);
    area[23] = static_cast<std::uint8_t>(time >> 8);
    area[24] = static_cast<std::uint8_t>(date);
    area[25] = static_cast<std::uint8_t>(date >> 8);
    const auto size = static_cast<std::uint32_t>(st.st_size);
    for (int b = 0; b < 4; ++b) area[26 + b] = static_cast<std::uint8_t>(size >> (8 * b));
    // The area was zeroed and at most 12 characters are copied, so byte 42 remains the closing
    // zero; a longer host name is cut.
    std::strncpy(reinterpret_cast<char*>(area + 30), s.names[i].c_str(), 12);
    poke(at, area, sizeof area);
    set_reg(UC_X86_REG_AX, 0);
    return succeed();
  }
  fail(no_more_files);
}

void find_first() {
  const HostPath h = host_path(read_asciiz(reg(UC_X86_REG_DS), reg(UC_X86_REG_DX)));
  if (!h.valid || !is_folder(h.parent)) return fail(path_not_found);
  const std::uint16_t wanted = reg(UC_X86_REG_CX);
  Search s;
  // DOS knows two wildcards, * and ?: any other character, [ and ] too, stands for itself.
  std::string pattern;
  // In DOS *.* also matches names without a dot, such as README, which fnmatch would leave out.
  if (h.name == "*.*") {
    pattern = "*";
  } else {
    for (const char c : h.name) {
      if (c == '[' || c == ']' || c == '\\') pattern += '\\';
      pattern += c;
    }
  }
  if (h.device) {
    s.names.push_back(h.name);
    s.paths.push_back("/dev/null");
  } else if (DIR* d = ::opendir(h.parent.c_str())) {
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      // FNM_PERIOD keeps host names that begin with a dot from matching a leading wildcard.
      if (::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0) names.push_back(name);
    }
    ::closedir(d);
    // readdir's order depends on the host's file system; sorting makes the results repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      struct stat st;
      const std::string path = h.parent + "/" + name;
      if (::lstat(path.c_str(), &st) != 0) continue;
      const std::uint16_t a = S_ISDIR(st.st_mode) ? 0x10 : 0;
      // Since a is either 0 or 0x10, this leaves out folders unless CX has bit 4 set; with CX = 0
      // a folder gives 0x10 and is skipped. Plain files pass whatever CX holds.
      if ((a & ~wanted & 0x16) != 0) continue;
      s.names.push_back(name);
      s.paths.push_back(path);
    }
  }
  // Searches are kept until the run ends, so an index stored in guest memory stays good while
  // other searches start.
  dos.searches.push_back(std::move(s));
  const auto number = static_cast<std::uint32_t>(dos.searches.size() - 1);
  std::uint8_t reserved[21] = {};
  reserved[0] = static_cast<std::uint8_t>(wanted);
  for (int b = 0; b < 4; ++b) reserved[1 + b] = static_cast<std::uint8_t>(number >> (8 * b));
  // Has to come before fill_found, which reads these bytes back from guest memory.
  poke(linear(dos.dta_segment, dos.dta_offset), reserved, sizeof reserved);
  // A first search without a match gives file_not_found; no_more_files is for a list that has run
  // out.
  if (dos.searches.back().names.empty()) return fail(file_not_found);
  fill_found(dos.searches.back());
}

// The number travels with the transfer area, so nested searches work as long as each has its own
// area. It comes from memory the guest can change, hence the range test.
void find_next() {
  std::uint8_t reserved[21];
  peek(linear(dos.dta_segment, dos.dta_offset), reserved, sizeof reserved);
  std::uint32_t number = 0;
  for (int b = 0; b < 4; ++b) number |= static_cast<std::uint32_t>(reserved[1 + b]) << (8 * b);
  if (number >= dos.searches.size()) return fail(no_more_files);
  fill_found(dos.searches[number]);
}

// Memory: blocks with an arena header paragraph in front of each, first fit.
std::uint16_t room_after(std::size_t i) {
  const std::uint16_t end =
      static_cast<std::uint16_t>(dos.blocks[i].segment + dos.blocks[i].paragraphs);
  const std::uint16_t next = i + 1 < dos.blocks.size()
                                 ? static_cast<std::uint16_t>(dos.blocks[i + 1].segment - 1)
                                 : dos.o->memory_top;
  return next > end ? static_cast<std::uint16_t>(next - end) : 0;
}

// Looks at the gaps behind existing blocks, in address order. One paragraph of a gap goes to the
// new header: behind a block at 0x0821 of 0x100 paragraphs, which ends at 0x0921, the new segment
// is 0x0922. Inserting right after block i keeps the list sorted, which room_after needs.
void allocate() {
  const std::uint16_t wanted = reg(UC_X86_REG_BX);
  std::uint16_t largest = 0;
  for (std::size_t i = 0; i < dos.blocks.size(); ++i) {
    const std::uint16_t room = room_after(i);
    const std::uint16_t usable = room > 0 ? static_cast<std::uint16_t>(room - 1) : 0;
    if (usable >= wanted) {
      const Block b{
          static_cast<std::uint16_t>(dos.blocks[i].segment + dos.blocks[i].paragraphs + 1), wanted};
      dos.blocks.insert(dos.blocks.begin() + static_cast<std::ptrdiff_t>(i) + 1, b);
      set_reg(UC_X86_REG_AX, b.segment);
      return succeed();
    }
    largest = std::max(largest, usable);
  }
  // A guest may ask for FFFFh paragraphs just to learn this number, then ask again with it.
  set_reg(UC_X86_REG_BX, largest);
  fail(no_memory);
}

// Forgets the block and leaves its memory as it is. ES must be the exact segment that allocate
// gave, not one inside the block.
void release() {
  const std::uint16_t segment = reg(UC_X86_REG_ES);
  for (std::size_t i = 0; i < dos.blocks.size(); ++i) {
    if (dos.blocks[i].segment == segment) {
      dos.blocks.erase(dos.blocks.begin() + static_cast<std::ptrdiff_t>(i));
      return succeed();
    }
  }
  fail(invalid_block);
}

// A block grows or shrinks where it is and is not moved. When the request does not fit, its size
// stays as it was and BX tells the largest possible size.
void resize() {
  const std::uint16_t segment = reg(UC_X86_REG_ES);
  const std::uint16_t wanted = reg(UC_X86_REG_BX);
  for (std::size_t i = 0; i < dos.blocks.size(); ++i) {
    if (dos.blocks[i].segment != segment) continue;
    const std::uint32_t most = dos.blocks[i].paragraphs + room_after(i);
    if (wanted > most) {
      set_reg(UC_X86_REG_BX, static_cast<std::uint16_t>(most));
      return fail(no_memory);
    }
    dos.blocks[i].paragraphs = wanted;
    return succeed();
  }
  fail(invalid_block);
}

// Takes from the same input as read_handle. At the end it returns 1Ah, Ctrl-Z, again and again, so
// a program waiting for a key gets an end mark rather than a wait.
int next_key() {
  const std::string& in = dos.o->input;
  if (dos.input_at >= in.size()) return 0x1A;
  return static_cast<unsigned char>(in[dos.input_at++]);
}

void exit_with(int level) {
  dos.r->level = level;
  dos.r->end = MachineResult::End::exited;
  dos.stopped = true;
  uc_emu_stop(dos.uc);
}

void record_resume();
bool recording = false;  // the run may still record where it stands (see Resume)

// The DOS calls whose outcome depends on nothing but the machine's memory, its registers and
// the DOS state that a Resume keeps: the version, vectors, memory blocks, the transfer area.
bool inward_call(std::uint8_t ah) {
  // Later runs take the effects of the calls listed here from the record and do not carry them out
  // again. A call that reads the input, a file or an option that resume_for does not compare must
  // therefore stay off the list.
  switch (ah) {
    case 0x19:
    case 0x1A:
    case 0x25:
    case 0x2F:
    case 0x30:
    case 0x33:
    case 0x35:
    case 0x48:
    case 0x49:
    case 0x4A:
      return true;
    default:
      return false;
  }
}

void dos_call() {
  const std::uint8_t ah = high(UC_X86_REG_AX);
  // The record is taken before the call is carried out, with the registers still holding its
  // arguments; run_dos_program makes that call itself when it resumes. Clearing recording first
  // limits this to one record in a run.
  if (recording && !inward_call(ah)) {
    recording = false;
    record_resume();
  }
  const auto path = [] { return host_path(read_asciiz(reg(UC_X86_REG_DS), reg(UC_X86_REG_DX))); };
  switch (ah) {
    case 0x00:
      return exit_with(0);
    // Reads a key with echo; the end mark is not echoed.
    case 0x01: {
      const int key = next_key();
      if (key != 0x1A) dos.r->out += static_cast<char>(key);
      return set_low(UC_X86_REG_AX, static_cast<std::uint8_t>(key));
    }
    case 0x02:
      dos.r->out += static_cast<char>(low(UC_X86_REG_DX));
      return set_low(UC_X86_REG_AX, low(UC_X86_REG_DX));
    case 0x06:
      if (low(UC_X86_REG_DX) == 0xFF) {
        const bool any = dos.input_at < dos.o->input.size();
        set_low(UC_X86_REG_AX, any ? static_cast<std::uint8_t>(next_key()) : 0);
        // The zero flag tells the guest that no key was there, since AL = 0 could also be a key.
        return set_flag(0x40, !any);
      }
      dos.r->out += static_cast<char>(low(UC_X86_REG_DX));
      return set_low(UC_X86_REG_AX, low(UC_X86_REG_DX));
    case 0x07:
    case 0x08:
      return set_low(UC_X86_REG_AX, static_cast<std::uint8_t>(next_key()));
    case 0x09: {
      const std::uint16_t ds = reg(UC_X86_REG_DS);
      const std::uint16_t dx = reg(UC_X86_REG_DX);
      // The offset wraps inside the segment, and the bound ends a text without a '$' after 65535
      // characters.
      for (std::uint16_t i = 0; i < 0xFFFF; ++i) {
        char c;
        peek(linear(ds, static_cast<std::uint16_t>(dx + i)), &c, 1);
        if (c == '$') break;
        dos.r->out += c;
      }
      return set_low(UC_X86_REG_AX, '$');
    }
    case 0x19:
      // Drives count from 0 for A, so 2 is C.
      return set_low(UC_X86_REG_AX, 2);
    case 0x1A:
      dos.dta_segment = reg(UC_X86_REG_DS);
      dos.dta_offset = reg(UC_X86_REG_DX);
      return;
    case 0x25: {
      const std::uint8_t n = low(UC_X86_REG_AX);
      // Kept twice: here for function 35h and in the guest's table, where vector 24h has its
      // offset at 0x90 and its segment at 0x92. on_interrupt uses neither, so a handler set by the
      // guest is not entered through INT.
      dos.vectors[n] = static_cast<std::uint32_t>(reg(UC_X86_REG_DS)) << 16 | reg(UC_X86_REG_DX);
      poke16(n * 4u, reg(UC_X86_REG_DX));
      poke16(n * 4u + 2, reg(UC_X86_REG_DS));
      return;
    }
    case 0x2F:
      set_reg(UC_X86_REG_ES, dos.dta_segment);
      set_reg(UC_X86_REG_BX, dos.dta_offset);
      return;
    case 0x30:
      // The major version goes in AL and the minor in AH: 3.30 is 0x1E03.
      set_reg(UC_X86_REG_AX, static_cast<std::uint16_t>(dos.o->dos_minor << 8 | dos.o->dos_major));
      set_reg(UC_X86_REG_BX, 0xFF00);
      set_reg(UC_X86_REG_CX, 0);
      return;
    case 0x33:
      if (low(UC_X86_REG_AX) == 0) set_low(UC_X86_REG_DX, 0);
      return;
    case 0x35: {
      const std::uint8_t n = low(UC_X86_REG_AX);
      set_reg(UC_X86_REG_ES, static_cast<std::uint16_t>(dos.vectors[n] >> 16));
      set_reg(UC_X86_REG_BX, static_cast<std::uint16_t>(dos.vectors[n]));
      return;
    }
    case 0x3C:
      return open_file(true, false, path(), 2);
    case 0x3D:
      return open_file(false, false, path(), low(UC_X86_REG_AX));
    case 0x3E: {
      Handle* h = handle_of(reg(UC_X86_REG_BX));
      if (h == nullptr) return fail(invalid_handle);
      close_handle(*h);
      return succeed();
    }
    case 0x3F:
      return read_handle();
    case 0x40:
      return write_handle();
    case 0x41:
      return remove_file(path());
    case 0x42:
      return seek_handle();
    case 0x43:
      return attributes(path());
    case 0x44:
      return ioctl();
    case 0x47:
      // An empty string means the root, which agrees with host_path, where relative paths start at
      // the root.
      set_low(UC_X86_REG_AX, 0);
      poke(linear(reg(UC_X86_REG_DS), reg(UC_X86_REG_SI)), "", 1);
      return succeed();
    case 0x48:
      return allocate();
    case 0x49:
      return release();
    case 0x4A:
      return resize();
    case 0x4C:
      return exit_with(low(UC_X86_REG_AX));
    case 0x4E:
      return find_first();
    case 0x4F:
      return find_next();
    case 0x56:
      return rename_file();
    case 0x57:
      return file_time();
    case 0x5A:
      return create_unique();
    case 0x5B:
      return open_file(true, true, path(), 2);
    default:
      // Ends the run instead of returning an error, so a call without an answer here shows in the
      // result and is not taken for the program's own failure.
      return unsupported("INT 21h function", ah);
  }
}

// Answers are fixed and output is dropped: text written through INT 10h does not reach the
// result's out. As nothing here depends on the input or the options, these calls need not end the
// recording.
void video_call() {
  const std::uint8_t ah = high(UC_X86_REG_AX);
  switch (ah) {
    case 0x0F:
      // AH is 80 columns and AL mode 3; clearing BH below reports page 0.
      set_reg(UC_X86_REG_AX, 0x5003);
      set_reg(UC_X86_REG_BX, static_cast<std::uint16_t>(reg(UC_X86_REG_BX) & 0x00FF));
      return;
    case 0x03:
      set_reg(UC_X86_REG_CX, 0x0607);
      set_reg(UC_X86_REG_DX, 0);
      return;
    case 0x08:
      // A blank, 20h, with attribute 07h, whatever the guest wrote before.
      set_reg(UC_X86_REG_AX, 0x0720);
      return;
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x09:
    case 0x0A:
    case 0x0E:
      return;
    default:
      return unsupported("INT 10h function", ah);
  }
}

// Stands in for the guest's interrupt table: the number alone chooses the answer. The three
// numbers that just return act as handlers with nothing to do.
void on_interrupt(uc_engine*, std::uint32_t number, void*) {
  switch (number) {
    case 0x21:
      return dos_call();
    case 0x20:
      return exit_with(0);
    case 0x10:
      return video_call();
    case 0x23:
    case 0x24:
    case 0x28:
      return;
    default:
      return unsupported("interrupt", number);
  }
}

// The guest's edges between translated blocks, as coverage that libFuzzer reads (its extra
// counters); in a build without libFuzzer the table is only written.
__attribute__((section("__libfuzzer_extra_counters"), used)) std::uint8_t guest_edges[1 << 16];
std::uint32_t previous_block = 0;

void on_block(uc_engine*, std::uint64_t address, std::uint32_t, void*) {
  const auto at = static_cast<std::uint32_t>(address);
  // The shift keeps the two directions of an edge apart: 0x8210 to 0x8220 gives index 0xC328, and
  // the way back gives 0xC300. Without it both would share a counter.
  std::uint8_t& counter = guest_edges[(at ^ (previous_block >> 1)) & 0xFFFF];
  // Stops at 255, since wrapping to 0 would make a busy edge look untouched.
  if (counter != 0xFF) ++counter;
  previous_block = at;
  // As many blocks as the budget allows may run; the start of the next one ends the run.
  if (++dos.r->blocks > dos.o->block_budget) stop(MachineResult::End::hang, "block budget spent");
}

void drop_resumes();

// The engine, made once and made again after many runs, so that what it keeps of translated
// code stays bounded.
uc_engine* engine() {
  static uc_engine* uc = nullptr;
  static unsigned runs = 0;
  if (uc != nullptr && ++runs % 2048 == 0) {
    // The saved contexts were allocated from this engine, so they are freed before it is closed.
    drop_resumes();
    uc_close(uc);
    uc = nullptr;
  }
  if (uc == nullptr) {
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) std::abort();
    if (uc_mem_map(uc, 0, memory_bytes, UC_PROT_ALL) != UC_ERR_OK) std::abort();
    uc_hook hook;
    // A begin of 1 and an end of 0, an empty range, tells Unicorn to call the hook for the whole
    // address space.
    uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), nullptr, 1, 0);
    uc_hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), nullptr, 1, 0);
  }
  return uc;
}

// Memory as the run starts is built here, then written into the engine page by page where it
// differs, so that the code translated in the run before stays valid when the program is the
// same.
std::vector<std::uint8_t> start_memory;

// Cuts what would run past the end of memory. start_memory must already have its full size of
// memory_bytes.
void poke_start(std::uint32_t at, const void* data, std::size_t n) {
  if (at < memory_bytes)
    std::memcpy(start_memory.data() + at, data, std::min<std::size_t>(n, memory_bytes - at));
}
void poke16_start(std::uint32_t at, std::uint16_t v) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
  poke_start(at, b, 2);
}

// Compares the 272 pages with what the last run left in the engine, so its stray data goes as
// well. memory must be memory_bytes long.
void load_memory(const std::vector<std::uint8_t>& memory) {
  constexpr std::size_t page = 4096;
  std::vector<std::uint8_t> current(page);
  for (std::size_t at = 0; at < memory_bytes; at += page) {
    uc_mem_read(dos.uc, at, current.data(), page);
    if (std::memcmp(current.data(), memory.data() + at, page) != 0)
      uc_mem_write(dos.uc, at, memory.data() + at, page);
  }
}

// Where a run stood at its first DOS call that reaches out of the machine (a file, the input,
// the console): up to there a program depends on nothing but the memory it starts from and the
// DOS it asks about (inward_call), so a later run from the same start memory on the same DOS
// resumes there, with that call, instead of going through the program's start-up again (its
// work area filled and its tables built store by store, which the engine makes slow).
struct Resume {
  std::vector<std::uint8_t> start;  // the start memory it came from
  std::uint16_t memory_top = 0;
  std::uint8_t dos_major = 0;
  std::uint8_t dos_minor = 0;
  std::vector<std::uint8_t> memory;  // at the call
  struct FreeContext {
    void operator()(uc_context* c) const { uc_context_free(c); }
  };
  std::unique_ptr<uc_context, FreeContext> context;  // the processor at the call, past its INT 21h
  Dos state;                                         // without the engine and the run
  std::string out;
  std::string err;
  std::uint64_t blocks = 0;
  std::uint32_t previous_block = 0;
};
std::vector<Resume> resumes;
// A record holds two copies of the 0x110000 bytes, so 64 of them take about 136 MB.
constexpr std::size_t most_resumes = 64;

void drop_resumes() {
  resumes.clear();
}

void record_resume() {
  // When the list is full, the oldest record makes way.
  if (resumes.size() >= most_resumes) resumes.erase(resumes.begin());
  Resume r;
  r.start = start_memory;
  r.memory_top = dos.o->memory_top;
  r.dos_major = dos.o->dos_major;
  r.dos_minor = dos.o->dos_minor;
  r.memory.resize(memory_bytes);
  uc_mem_read(dos.uc, 0, r.memory.data(), memory_bytes);
  uc_context* context = nullptr;
  // Without a context there is no record, and the run simply goes on.
  if (uc_context_alloc(dos.uc, &context) != UC_ERR_OK) return;
  r.context.reset(context);
  uc_context_save(dos.uc, context);
  // Opening a file is not an inward call, so the handle table holds just the standard streams here
  // and no host descriptor gets copied. The input is unread for the same reason, so the record
  // also suits a run with other input.
  r.state = dos;
  // These three point to things of the present run and would dangle later; run_dos_program fills
  // them in again when it resumes.
  r.state.uc = nullptr;
  r.state.o = nullptr;
  r.state.r = nullptr;
  r.out = dos.r->out;
  r.err = dos.r->err;
  r.blocks = dos.r->blocks;
  r.previous_block = previous_block;
  resumes.push_back(std::move(r));
}

// The end of a run: how the engine stopped, and the files the program left open closed.
MachineResult& finish(MachineResult& result, uc_err err) {
  if (!dos.stopped) {
    result.end = MachineResult::End::fault;
    std::uint32_t eip = 0;
    uc_reg_read(dos.uc, UC_X86_REG_EIP, &eip);
    char where[96];
    std::snprintf(where, sizeof where, "%s at %04X:%04X", uc_strerror(err), reg(UC_X86_REG_CS),
                  eip & 0xFFFF);
    result.detail = where;
  }
  // DOS closes what the program left open.
  for (Handle& h : dos.handles) close_handle(h);
  return result;
}

// The program's image and its command tail lie in start_memory, so comparing that covers them. The
// short fields are compared first to spare the long comparison. The pointer is good until resumes
// changes.
const Resume* resume_for(const MachineOptions& o) {
  for (const Resume& r : resumes)
    if (r.memory_top == o.memory_top && r.dos_major == o.dos_major && r.dos_minor == o.dos_minor &&
        r.start == start_memory)
      return &r;
  return nullptr;
}

// A file that cannot be opened gives an empty vector, which the caller's size test then rejects.
std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a little-endian word, or 0 where the file is too short to hold it.
std::uint16_t word_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return at + 1 < b.size() ? static_cast<std::uint16_t>(b[at] | b[at + 1] << 8) : 0;
}

}  // namespace

bool device_name(const std::string& name) {
  // An extension does not matter: "nul.txt" becomes NUL and is a device.
  std::string base = name.substr(0, name.find('.'));
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const char* const devices[] = {"CON",  "AUX",  "PRN",  "NUL",  "COM1", "COM2",
                                        "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  for (const char* d : devices)
    if (base == d) return true;
  return false;
}

const char* end_name(MachineResult::End end) {
  switch (end) {
    case MachineResult::End::exited:
      return "exited";
    case MachineResult::End::hang:
      return "hang";
    case MachineResult::End::unsupported:
      return "unsupported call";
    case MachineResult::End::fault:
      return "processor fault";
    case MachineResult::End::too_big:
      return "program too big";
    case MachineResult::End::over_budget:
      return "write budget spent";
  }
  return "?";
}

MachineResult run_dos_program(const MachineOptions& o) {
  MachineResult result;
  dos = Dos{};
  previous_block = 0;
  // May drop the recorded runs, so it has to come before resume_for hands out a pointer to one.
  dos.uc = engine();
  dos.o = &o;
  dos.r = &result;
  uc_engine* uc = dos.uc;

  start_memory.assign(memory_bytes, 0);

  const std::vector<std::uint8_t> file = read_bytes(o.program_folder + "/" + o.program_name);
  if (file.size() < 32 || file[0] != 'M' || file[1] != 'Z') {
    result.end = MachineResult::End::fault;
    result.detail = "not an MZ program";
    return result;
  }
  const std::uint16_t last = word_at(file, 2);
  const std::uint16_t pages = word_at(file, 4);
  const std::uint16_t relocations = word_at(file, 6);
  const std::uint16_t header = word_at(file, 8);
  const std::uint16_t min_extra = word_at(file, 10);
  const std::uint16_t max_extra = word_at(file, 12);
  // last is the number of bytes used in the final 512-byte page, 0 meaning a full one: 3 pages
  // with last = 100 give 1536 - 412 = 1124.
  std::size_t image_end = static_cast<std::size_t>(pages) * 512 - (last != 0 ? 512 - last : 0);
  image_end = std::min(image_end, file.size());
  const std::size_t image_start = static_cast<std::size_t>(header) * 16;
  const std::size_t image_bytes = image_end > image_start ? image_end - image_start : 0;
  const auto image_paragraphs = static_cast<std::uint32_t>((image_bytes + 15) / 16);

  // The prefix is placed so that the load image ends on a 4 KB page boundary: the program's
  // variables behind its image then share no page with its code, so that the engine's check of
  // each store against the code translated on its page finds none to look through.
  const std::uint32_t image_end_at =
      (highest_prefix_segment + 0x10u) * 16u + image_paragraphs * 16u;
  // For an image of 0x1234 bytes, 0x124 paragraphs, the end would be 0x9550. Its 0x55 paragraphs
  // past the page boundary come off 0x0821, which gives 0x07CC, and the image then ends at 0x9000.
  const auto prefix_segment =
      static_cast<std::uint16_t>(highest_prefix_segment - ((image_end_at & 0xFFF) >> 4));
  // The 1 leaves room for the prefix's arena header, so the two blocks lie end to end: a prefix at
  // 0x07CC puts the environment at 0x07AB.
  const auto environment_segment =
      static_cast<std::uint16_t>(prefix_segment - 1 - environment_paragraphs);
  const std::uint32_t available = o.memory_top - prefix_segment;
  // 0x10 paragraphs for the prefix, then the image and the extra memory the program cannot do
  // without.
  const std::uint32_t least = 0x10 + image_paragraphs + min_extra;
  if (least > available) {
    result.end = MachineResult::End::too_big;
    result.detail = "program too big to fit in memory";
    return result;
  }
  const std::uint32_t most =
      std::min<std::uint32_t>(available, 0x10 + image_paragraphs + max_extra);
  // Block 0 is the environment and block 1 the program, in address order as the list requires.
  // Taking the larger of the two sizes gives the program its minimum even when its header names a
  // smaller maximum.
  dos.blocks = {{environment_segment, environment_paragraphs},
                {prefix_segment, static_cast<std::uint16_t>(std::max(least, most))}};

  // The environment: two strings, then the count 1 and the program's path (DOS 3 and later).
  std::string environment =
      std::string("COMSPEC=Z:\\COMMAND.COM") + '\0' + "PATH=Z:\\" + '\0' + '\0';
  // The count is built with an explicit length because its second byte is zero, which would end an
  // ordinary string literal.
  if (o.dos_major >= 3) environment += std::string("\x01\x00", 2) + "D:\\" + o.program_name + '\0';
  poke_start(linear(environment_segment, 0), environment.data(), environment.size());

  // The segment prefix.
  const std::uint32_t prefix = linear(prefix_segment, 0);
  // INT 20h at the prefix's start: a program that returns to offset 0 ends there with level 0.
  const std::uint8_t exit_call[2] = {0xCD, 0x20};
  poke_start(prefix, exit_call, 2);
  // The first segment past the program's memory.
  poke16_start(prefix + 2, static_cast<std::uint16_t>(prefix_segment + dos.blocks[1].paragraphs));
  // For the guest to look at: FFh marks a closed entry. The handle calls work from dos.handles and
  // neither read nor update this table.
  std::uint8_t handle_table[20];
  std::memset(handle_table, 0xFF, sizeof handle_table);
  handle_table[0] = 0;
  handle_table[1] = 1;
  handle_table[2] = 2;
  poke_start(prefix + 0x18, handle_table, sizeof handle_table);
  poke16_start(prefix + 0x2C, o.dos_major >= 3 ? environment_segment : 0);
  // The table's size, followed by a far pointer to it at offset 18h of this same prefix.
  poke16_start(prefix + 0x32, handle_count);
  poke16_start(prefix + 0x34, 0x18);
  poke16_start(prefix + 0x36, prefix_segment);
  // INT 21h and a far return, for programs that reach DOS by a far call to offset 50h.
  const std::uint8_t dos_entry[3] = {0xCD, 0x21, 0xCB};
  poke_start(prefix + 0x50, dos_entry, 3);
  const std::string blank_fcb = std::string(1, '\0') + std::string(11, ' ');
  poke_start(prefix + 0x5C, blank_fcb.data(), blank_fcb.size());
  poke_start(prefix + 0x6C, blank_fcb.data(), blank_fcb.size());
  // The length byte, 126 characters and the carriage return fill the 128 bytes up to the prefix's
  // end. The length leaves the carriage return out.
  const std::string tail = o.tail.substr(0, 126);
  const auto tail_length = static_cast<std::uint8_t>(tail.size());
  poke_start(prefix + 0x80, &tail_length, 1);
  poke_start(prefix + 0x81, (tail + "\r").data(), tail.size() + 1);

  // The load image, relocated.
  const auto load = static_cast<std::uint16_t>(prefix_segment + 0x10);
  poke_start(linear(load, 0), file.data() + image_start, image_bytes);
  const std::uint16_t table = word_at(file, 0x18);
  // Each entry names a word, relative to the load segment, that holds a segment as if the image
  // lay at 0. With load = 0x07DC a word of 0x0010 becomes 0x07EC.
  for (std::uint16_t i = 0; i < relocations; ++i) {
    const std::uint16_t offset = word_at(file, table + 4u * i);
    const std::uint16_t segment = word_at(file, table + 4u * i + 2);
    const std::uint32_t at = linear(static_cast<std::uint16_t>(load + segment), offset);
    std::uint16_t value = static_cast<std::uint16_t>(start_memory[at] | start_memory[at + 1] << 8);
    poke16_start(at, static_cast<std::uint16_t>(value + load));
  }

  dos.handles[0].kind = Handle::Kind::input;
  dos.handles[1].kind = Handle::Kind::output;
  dos.handles[1].writable = true;
  dos.handles[2].kind = Handle::Kind::error;
  dos.handles[2].writable = true;
  dos.dta_segment = prefix_segment;
  // The default transfer area lies over the command tail, so a search that does not set its own
  // overwrites the tail.
  dos.dta_offset = 0x80;
  for (int n = 0; n < 256; ++n) dos.vectors[n] = 0xF000FF53;  // an IRET in the BIOS
  const std::uint8_t iret = 0xCF;
  // A program that fetches an old vector with function 35h and chains to it lands here, at
  // 0xFFF53, and returns.
  poke_start(linear(0xF000, 0xFF53), &iret, 1);

  if (const Resume* r = resume_for(o)) {
    load_memory(r->memory);
    uc_context_restore(uc, r->context.get());
    // The assignment below replaces the whole state, whose pointers are null in a record, so the
    // present run's result is kept aside and put back.
    MachineResult* run = dos.r;
    dos = r->state;
    dos.uc = uc;
    dos.o = &o;
    dos.r = run;
    result.out = r->out;
    result.err = r->err;
    // Counted on from the record, so the block budget covers the skipped start-up too.
    result.blocks = r->blocks;
    previous_block = r->previous_block;
    // The saved processor state is already past the INT 21h, so the call that led to the record is
    // made by hand before the engine goes on.
    dos_call();
    uc_err err = UC_ERR_OK;
    // That call may itself have ended the run, for instance with function 4Ch.
    if (!dos.stopped) {
      std::uint32_t eip = 0;
      uc_reg_read(uc, UC_X86_REG_EIP, &eip);
      err = uc_emu_start(uc, linear(reg(UC_X86_REG_CS), static_cast<std::uint16_t>(eip)),
                         0xFFFFFFFF, 0, 0);
    }
    return finish(result, err);
  }
  recording = true;
  load_memory(start_memory);
  const auto cs = static_cast<std::uint16_t>(load + word_at(file, 22));
  const std::uint16_t ip = word_at(file, 20);
  // The stack segment in the header is relative to the load segment, as the code segment is.
  set_reg(UC_X86_REG_SS, static_cast<std::uint16_t>(load + word_at(file, 14)));
  set_reg(UC_X86_REG_SP, word_at(file, 16));
  set_reg(UC_X86_REG_DS, prefix_segment);
  set_reg(UC_X86_REG_ES, prefix_segment);
  set_reg(UC_X86_REG_CS, cs);
  // The 32-bit names clear the upper halves too, which may hold values from the run before.
  for (int r : {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
                UC_X86_REG_EDI, UC_X86_REG_EBP})
    set_reg(r, 0);
  // Interrupts enabled, bit 9, and bit 1, which reads as 1 on the processor.
  std::uint32_t flags = 0x0202;
  uc_reg_write(uc, UC_X86_REG_EFLAGS, &flags);

  // The end address lies outside the mapped memory, and the zeros set no limit of time or
  // instructions, so the run ends through a hook or a fault.
  const uc_err err = uc_emu_start(uc, linear(cs, ip), 0xFFFFFFFF, 0, 0);
  // A run may end without a call that reaches outside; a later run that resumes must not find this
  // still set.
  recording = false;
  return finish(result, err);
}

}  // namespace zum::dosdiff
