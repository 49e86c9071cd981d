/*
 * Builds archive bytes, joins them to an extractor and runs the outcome as a child process,
 * handing back what it printed and how it ended. An ArchiveBuilder appends to one byte vector in
 * call order and checks nothing, so damaged or misordered archives can be made as readily as sound
 * ones. Those bytes go through make_sfx, which writes an executable, and its path goes to
 * run_program. The remaining functions inspect the folder that a run leaves behind, or spell out
 * the console text expected from it.
 */
#include "support/sfx_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/crc.hpp>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "archiver/sfx/sfx.h"

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace zum::testing {

namespace fs = std::filesystem;

Bytes bytes_of(const std::string& text) {
  return Bytes(text.begin(), text.end());
}
std::string text_of(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::uint16_t reference_crc(const Bytes& data) {
  boost::crc_16_type crc;
  crc.process_bytes(data.data(), data.size());
  return static_cast<std::uint16_t>(crc.checksum());
}

namespace {

// Low byte first: 0x1641 is written as 41 16.
void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

Member stored(const std::string& name, const std::string& content) {
  Member m;
  m.name = name;
  m.data = bytes_of(content);
  return m;
}

Bytes header_bytes(const Member& m) {
  Bytes h;
  h.push_back(m.marker);
  h.push_back(m.method);
  // The field is always 13 bytes: "A.TXT" is followed by eight zeros, a 13-character name has no
  // NUL, and a longer one is cut.
  for (std::size_t i = 0; i < 13; ++i) {
    h.push_back(i < m.name.size() ? static_cast<std::uint8_t>(m.name[i]) : 0);
  }
  // The CRC and expanded size describe the unpacked content, the compressed size the bytes in the
  // archive; for a stored member both are data. A value set in the Member overrides the computed
  // one, which is how a test gets a header that contradicts its data.
  const Bytes& expanded = m.expanded ? *m.expanded : m.data;
  put32(h, m.compressed_size.value_or(static_cast<std::uint32_t>(m.data.size())));
  put16(h, m.date);
  put16(h, m.time);
  put16(h, m.crc.value_or(reference_crc(expanded)));
  put32(h, m.expanded_size.value_or(static_cast<std::uint32_t>(expanded.size())));
  return h;
}

ArchiveBuilder& ArchiveBuilder::member(const Member& m) {
  const Bytes h = header_bytes(m);
  bytes_.insert(bytes_.end(), h.begin(), h.end());
  bytes_.insert(bytes_.end(), m.data.begin(), m.data.end());
  return *this;
}

ArchiveBuilder& ArchiveBuilder::end_marker() {
  return raw(Bytes{0x1A, 0x00});
}

// An 8-byte head comes before the data: 0xFE, type, 16-bit index, 32-bit length. A comment "ab"
// with index 0 becomes FE 01 00 00 02 00 00 00 61 62.
ArchiveBuilder& ArchiveBuilder::record(std::uint8_t type, std::uint16_t index, const Bytes& data) {
  bytes_.push_back(0xFE);
  bytes_.push_back(type);
  put16(bytes_, index);
  put32(bytes_, static_cast<std::uint32_t>(data.size()));
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  return *this;
}

ArchiveBuilder& ArchiveBuilder::comment(std::uint16_t index, const std::string& text) {
  return record(1, index, bytes_of(text));
}

ArchiveBuilder& ArchiveBuilder::end_record() {
  return raw(Bytes{0xFE, 0x00});
}

ArchiveBuilder& ArchiveBuilder::raw(const Bytes& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

ArchiveBuilder& ArchiveBuilder::raw(const std::string& bytes) {
  return raw(bytes_of(bytes));
}

// An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so it needs the string's own
// writable buffer, and path_ is taken only afterwards.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zum-test.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Folders made read-only by a test are opened up again first.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // The permissions are added before the iterator advances, because advancing is what opens this
    // folder. Links are passed over, since changing permissions through one would alter its
    // target.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(path_, ec);
}

std::string probe_path() {
  return ZUM_PROBE_PATH;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool make_unix_socket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  // The path must leave room for the closing NUL that strcpy writes, so a length equal to the
  // array size is refused too.
  if (fd < 0 || path.size() >= sizeof address.sun_path) {
    if (fd >= 0) close(fd);
    return false;
  }
  std::strcpy(address.sun_path, path.c_str());
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);  // the entry stays
  return bound;
}

std::string make_sfx(const Bytes& archive, const std::string& folder,
                     const std::string& archive_name) {
  const std::string probe = read_file(probe_path());
  const Bytes extractor(probe.begin(), probe.end());
  const sfx::Image image = sfx::build(extractor, archive, archive_name);
  if (!image.error.empty()) throw std::runtime_error(image.error);
  // The file name is fixed, so a second call with the same folder replaces the first program.
  const std::string path = folder + "/test-sfx";
  write_file(path, text_of(image.bytes));
  // A file created through a stream has no execute permission, and execve would refuse it.
  chmod(path.c_str(), 0755);
  return path;
}

RunResult run_program(const std::string& program, const std::string& cwd, const RunOptions& o) {
  // Output is captured in files, so a child that prints a lot never blocks on a full pipe. The
  // folder goes when this function returns, so results must be read before that.
  TempDir io;
  const std::string in_path = io / "stdin";
  const std::string out_path = o.output_path.value_or(io / "stdout");
  const std::string err_path = io / "stderr";
  if (o.input) write_file(in_path, *o.input);

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // 18 is the length of the prefix including "=". An inherited setting is dropped, so that empty
    // settings really mean none.
    if (std::strncmp(*e, "ZUM_HOST_SETTINGS=", 18) != 0) env.emplace_back(*e);
  }
  if (!o.settings.empty()) env.push_back("ZUM_HOST_SETTINGS=" + o.settings);
  // These pointers, like those in argv, point into the strings of env and args, which must not
  // change or grow from here on. Both arrays are finished before the fork and end in a null
  // pointer, as execve requires.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{program};
  args.insert(args.end(), o.args.begin(), o.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(o.input ? in_path.c_str() : "/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The files are opened before chdir, so a relative output_path is resolved against the
    // caller's folder, but a relative program against cwd. Exit code 127 stands for any failure to
    // get the program started.
    if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    const struct rlimit no_core { 0, 0 };
    setrlimit(RLIMIT_CORE, &no_core);
    // The limit survives execve and also covers standard output and standard error when they go to
    // regular files.
    if (o.file_size_limit) {
      const struct rlimit size { *o.file_size_limit, *o.file_size_limit };
      if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(127);
    }
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  RunResult result;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    // WNOHANG returns 0 while the child runs. An ended child keeps its process id until it is
    // collected here, so a signal sent from while_running cannot reach an unrelated process.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Collects the killed child, so that no zombie stays behind. The result keeps the output
      // written so far, while err stays empty.
      waitpid(pid, &status, 0);
      if (!o.output_path) result.out = read_file(out_path);
      return result;
    }
    // A watcher is called about every 100 microseconds, to catch short moments of a run; without
    // one, a slower poll is enough.
    if (o.while_running) {
      o.while_running(pid);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  if (!o.output_path) result.out = read_file(out_path);
  result.err = read_file(err_path);
  // A program ended by SIGTERM (15) gives 143.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string entry_names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so sorting is what makes the result comparable with a fixed
  // string.
  std::sort(names.begin(), names.end());
  std::string all;
  for (const auto& n : names) all += (all.empty() ? "" : " ") + n;
  return all;
}

namespace {

// Control bytes and the backslash escaped, so that one entry is one line.
std::string escaped(const std::string& text) {
  // A newline becomes \x0a and a backslash \x5c, so a literal "\x0a" in a name cannot be mistaken
  // for an escaped newline. The unsigned value matters: as a negative char, bytes from 0x80 up
  // would pass for control bytes.
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '\\') {
      out += "\\x";
      out += digits[u >> 4];
      out += digits[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string tree_fingerprint(const std::string& folder, const std::string& skip) {
  std::vector<std::string> lines;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string relative = p.lexically_relative(folder).string();
    if (!skip.empty() && relative == skip) {
      // When the skipped entry is a folder, this leaves out everything below it as well.
      it.disable_recursion_pending();
      continue;
    }
    std::string line = escaped(relative);
    struct stat st;
    lstat(p.c_str(), &st);
    // lstat describes the link itself, so a link shows its target text, even when that target is
    // absent.
    if (S_ISLNK(st.st_mode)) {
      line += " -> " + escaped(fs::read_symlink(p).string());
    } else if (S_ISDIR(st.st_mode)) {
      line += "/";
    } else {
      // Time and mode appear only here, not for folders or links. The time is in whole seconds and
      // the mode is decimal: 0644 shows as 420.
      line += " = " + escaped(read_file(p.string())) + " @" + std::to_string(st.st_mtime) +
              " mode " + std::to_string(st.st_mode & 07777);
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

// The ten backspaces put the cursor back on the first of the ten bar cells, where the filled cells
// are then drawn.
std::string expanding(const std::string& name) {
  return "Expanding " + name + " " + std::string(10, '\xB0') + std::string(10, '\b');
}
// n must not be negative: the cast would turn it into a huge length.
std::string cells(int n) {
  return std::string(static_cast<std::size_t>(n), '\xDB');
}
std::string backs(int n) {
  return std::string(static_cast<std::size_t>(n), '\b');
}
// "Finished. " is ten characters, blank included, so after the ten backspaces it covers the filled
// bar exactly.
std::string expanded_ok(const std::string& name) {
  return expanding(name) + cells(10) + backs(10) + finished;
}

}  // namespace zum::testing
