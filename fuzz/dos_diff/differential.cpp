#include "differential.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "archiver/sfx/sfx.h"
#include "dos_machine.h"

namespace zum::dosdiff {

namespace {

namespace fs = std::filesystem;

// What the emulated disk and the host's file size limit let a run write into one file.
constexpr std::uint64_t file_size_limit = 4u << 20;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& p, const void* data, std::size_t n) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The folders of one process: D: and C: of the emulated machine, and the host's two.
struct Folders {
  fs::path root;
  fs::path dos_programs;
  fs::path dos_work;
  fs::path host_programs;
  fs::path host_work;
};

const Folders& folders() {
  static const Folders f = [] {
    // In memory where the system offers a folder there (/dev/shm): both runs' files are made,
    // read and removed many times over.
    const char* base = std::getenv("TMPDIR");
    std::error_code ec;
    const std::string fallback = fs::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
    std::string pattern = (base && *base ? std::string(base) : fallback) + "/zum-dos-diff.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    Folders made{pattern, fs::path(pattern) / "d", fs::path(pattern) / "c",
                 fs::path(pattern) / "host", fs::path(pattern) / "host-work"};
    for (const fs::path& p : {made.dos_programs, made.dos_work, made.host_programs, made.host_work})
      fs::create_directories(p);
    static std::string to_remove = pattern;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(to_remove, ec);
    });
    return made;
  }();
  return f;
}

void empty_folder(const fs::path& p) {
  std::error_code ec;
  // Entries a run made read-only are opened up first, so that they can go.
  for (const auto& e : fs::recursive_directory_iterator(p, ec)) {
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  for (const auto& e : fs::directory_iterator(p, ec)) fs::remove_all(e.path(), ec);
}

struct HostRun {
  std::string out;
  int level = -1;
};

// The host's self-extracting file in cwd, as a process with the file size limit the emulated
// disk has, standard input from a file and standard output into one. The child is made with
// vfork, so that the fuzzing process's memory is not copied for it, and does nothing but system
// calls before it becomes the program; signals stay blocked until then, so that no handler of
// the fuzzing process runs in it.
HostRun run_host(const std::string& program, const fs::path& cwd,
                 const std::vector<std::string>& args, const std::string& input) {
  const fs::path in = folders().root / "stdin";
  const fs::path out = folders().root / "stdout";
  write_bytes(in, input.data(), input.size());
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  char* env[] = {nullptr};
  const struct rlimit size_limit { file_size_limit, file_size_limit };
  const struct rlimit cpu_limit { 20, 20 };
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t pid = vfork();
  if (pid == 0) {
    const int i = ::open(in.c_str(), O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (i < 0 || o < 0 || ::chdir(cwd.c_str()) != 0) _exit(126);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::close(i);
    ::close(o);
    ::setrlimit(RLIMIT_FSIZE, &size_limit);
    ::setrlimit(RLIMIT_CPU, &cpu_limit);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::execve(program.c_str(), argv.data(), env);
    _exit(127);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  HostRun r;
  int status = 0;
  // libFuzzer's timer interrupts the wait now and then; the run is waited for to its end.
  pid_t waited = -1;
  if (pid > 0) {
    do {
      waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
  }
  if (waited == pid) r.level = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = read_text(out);
  return r;
}

struct FileState {
  std::string contents;
  std::int64_t mtime;
  bool folder;
  bool operator==(const FileState&) const = default;
};

std::map<std::string, FileState> files_in(const fs::path& folder) {
  std::map<std::string, FileState> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    struct stat st;
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    const bool dir = S_ISDIR(st.st_mode);
    files[fs::relative(e.path(), folder).string()] = {dir ? "" : read_text(e.path()),
                                                      dir ? 0 : st.st_mtime, dir};
  }
  return files;
}

std::string printable(const std::string& s, std::size_t limit = 600) {
  std::string p;
  for (std::size_t i = 0; i < s.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\n') {
      p += "\\n\n";
    } else if (c >= 0x20 && c < 0x7F && c != '\\') {
      p += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      p += hex;
    }
  }
  if (s.size() > limit) p += "...";
  return p;
}

std::string file_list(const std::map<std::string, FileState>& files) {
  std::string list;
  for (const auto& [name, state] : files) {
    list += "  " + printable(name, 40) + (state.folder ? "/" : "") + " " +
            std::to_string(state.contents.size()) + " bytes, time " + std::to_string(state.mtime) +
            "\n";
  }
  return list;
}

std::uint64_t fnv(std::span<const std::uint8_t> data) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::uint8_t b : data) h = (h ^ b) * 1099511628211ull;
  return h;
}

// The archive with the choice's damage: none, a byte changed, cut short, or junk put in.
std::vector<std::uint8_t> damaged(std::span<const std::uint8_t> archive, std::uint64_t choice) {
  std::vector<std::uint8_t> a(archive.begin(), archive.end());
  const unsigned kind = (choice >> 8) & 3;
  if (a.empty() || kind == 0) return a;
  const std::size_t at = static_cast<std::size_t>((choice >> 16) % a.size());
  if (kind == 1) {
    a[at] = static_cast<std::uint8_t>(a[at] ^ (1u << ((choice >> 12) & 7)));
  } else if (kind == 2) {
    a.resize(at);
  } else {
    const std::size_t n = 1 + ((choice >> 40) % 40);
    std::vector<std::uint8_t> junk(n);
    for (std::size_t i = 0; i < n; ++i) junk[i] = static_cast<std::uint8_t>(choice >> (i % 7 * 8));
    a.insert(a.begin() + static_cast<std::ptrdiff_t>(at), junk.begin(), junk.end());
  }
  return a;
}

std::string hex(std::uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04Xh", v);
  return text;
}

// A "Could not open" line of the host whose path holds a control byte: the host refuses such a
// name before it looks at the file system, the DOS build goes on to its temporary file, so the
// two transcripts part there by design.
bool host_refused_a_control_name(const std::string& out) {
  const std::string lead = "Could not open ";
  for (std::size_t at = out.find(lead); at != std::string::npos; at = out.find(lead, at + 1)) {
    const std::size_t end = out.find("\r\n", at);
    for (std::size_t i = at + lead.size(); i < std::min(end, out.size()); ++i) {
      const auto c = static_cast<unsigned char>(out[i]);
      if (c < 0x20 || c == 0x7F) return true;
    }
  }
  return false;
}

// Whether the last part of a member name (behind its last /, \ or :) is one that DOS cannot hold
// as a file's name but reads otherwise: a wildcard, which DOS's search matches against the folder's
// files, or a character device (CON, AUX, PRN, NUL, COMn, LPTn, CLOCK$, any extension), which the
// DOS build refuses.
bool dos_reads_the_name_apart(const std::string& name) {
  const std::size_t slash = name.find_last_of("/\\:");
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  if (last.find_first_of("*?") != std::string::npos) return true;
  return device_name(last);
}

// Whether a member header the extractor could take (0x1A, a method from 1 to 11) names a file
// where the dialects part by design: a name with a control byte (which may itself hold CR LF,
// so that the transcript does not tell it apart), or one that DOS reads apart.
bool archive_may_name_apart(const std::vector<std::uint8_t>& a) {
  for (std::size_t p = 0; p + 15 <= a.size(); ++p) {
    if (a[p] != 0x1A || a[p + 1] < 1 || a[p + 1] > 11) continue;
    std::string name;
    for (std::size_t i = p + 2; i < p + 15 && a[i] != 0; ++i) {
      if (a[i] < 0x20 || a[i] == 0x7F) return true;
      name += static_cast<char>(a[i]);
    }
    if (dos_reads_the_name_apart(name)) return true;
  }
  return false;
}

// Where the two transcripts first part, the destination folder's separator aside: behind the
// destination the DOS build writes OUT\ where the host writes OUT/, where a path starts (a
// line's start, after "Could not open "); an OUT/ that both print (a comment's, a name's) is
// the same. The end of the shorter one when one is the other's start; npos when they agree.
std::size_t first_difference(const std::string& dos, const std::string& host, bool destination) {
  const std::string lead = "Could not open ";
  const std::size_t n = std::min(dos.size(), host.size());
  for (std::size_t at = 0; at < n; ++at) {
    if (dos[at] == host[at]) continue;
    if (destination && dos[at] == '\\' && host[at] == '/' && at >= 3 &&
        dos.compare(at - 3, 3, "OUT") == 0) {
      const std::size_t path = at - 3;
      if (path == 0 || dos[path - 1] == '\n' ||
          (path >= lead.size() && dos.compare(path - lead.size(), lead.size(), lead) == 0))
        continue;
    }
    return at;
  }
  return dos.size() == host.size() ? std::string::npos : n;
}

struct Step {
  bool overwrite_all;
  std::string input;
};

}  // namespace

Outcome compare_on(std::span<const std::uint8_t> input, const Programs& programs) {
  Outcome outcome;
  const Folders& f = folders();
  const std::uint64_t choice = fnv(input);
  const std::vector<std::uint8_t> archive = damaged(input, choice);
  // For a look at one input by hand: the damaged archive, and beside it (.EXE) the DOS
  // self-extracting file made from it.
  if (const char* keep = std::getenv("ZUM_DOS_DIFF_ARCHIVE"))
    write_bytes(keep, archive.data(), archive.size());

  static std::map<std::string, std::vector<std::uint8_t>> stubs;
  auto& dos_stub = stubs[programs.dos_stub];
  if (dos_stub.empty()) dos_stub = read_bytes(programs.dos_stub);
  auto& host_stub = stubs[programs.host_extractor];
  if (host_stub.empty()) host_stub = read_bytes(programs.host_extractor);
  const sfx::Image dos_image = sfx::build(dos_stub, archive, "TEST.ZUM");
  const sfx::Image host_image = sfx::build(host_stub, archive, "TEST.ZUM");
  if (!dos_image.error.empty() || !host_image.error.empty()) return outcome;
  write_bytes(f.dos_programs / "TEST.EXE", dos_image.bytes.data(), dos_image.bytes.size());
  if (const char* keep = std::getenv("ZUM_DOS_DIFF_ARCHIVE"))
    write_bytes(std::string(keep) + ".EXE", dos_image.bytes.data(), dos_image.bytes.size());
  const std::string host_program = (f.host_programs / "test-sfx").string();
  write_bytes(host_program, host_image.bytes.data(), host_image.bytes.size());
  ::chmod(host_program.c_str(), 0755);

  empty_folder(f.dos_work);
  empty_folder(f.host_work);
  const bool destination = (choice & 2) != 0;
  if (destination) {
    fs::create_directory(f.dos_work / "OUT");
    fs::create_directory(f.host_work / "OUT");
  }
  static const std::uint16_t memory_tops[8] = {0xA000, 0xA000, 0x9000, 0x6000,
                                               0x4000, 0x3000, 0x2800, 0x2400};
  std::vector<Step> steps{{(choice & 1) != 0, ""}};
  if ((choice & 4) != 0) {
    // Again over the files of the first run: the questions, answered from a pattern; the input
    // may end before the questions do.
    static const char* const answers[4] = {"YYYYYYYYYYYYYYYY", "NNNN", "YNNYNYYN", "nYyN"};
    steps.push_back({false, answers[(choice >> 24) & 3]});
  }

  outcome.compared = true;
  for (std::size_t s = 0; s < steps.size(); ++s) {
    const Step& step = steps[s];
    std::string tail;
    std::vector<std::string> args;
    if (step.overwrite_all) {
      tail += " /W";
      args.push_back("-W");
    }
    if (destination) {
      tail += " OUT\\";
      args.push_back("OUT/");
    }
    MachineOptions m;
    m.work_folder = f.dos_work.string();
    m.program_folder = f.dos_programs.string();
    m.program_name = "TEST.EXE";
    m.tail = tail;
    m.input = step.input;
    m.memory_top = memory_tops[(choice >> 3) & 7];
    if (const char* top = std::getenv("ZUM_DOS_DIFF_MEMORY_TOP"))
      m.memory_top = static_cast<std::uint16_t>(std::strtoul(top, nullptr, 16));
    m.file_size_limit = file_size_limit;
    m.write_budget = programs.write_budget;
    const MachineResult dos = run_dos_program(m);
    outcome.dos_blocks += dos.blocks;
    if (dos.end == MachineResult::End::over_budget) {
      outcome.compared = false;
      outcome.report = "not compared: the DOS run went past the write budget";
      return outcome;
    }
    const HostRun host = run_host(host_program, f.host_work, args, step.input);

    const std::string run = "run " + std::to_string(s + 1) + " (tail \"" + tail + "\", input \"" +
                            step.input + "\", memory top " + hex(m.memory_top) + "): ";
    const std::size_t parted = first_difference(dos.out, host.out, destination);
    std::string why;
    if (dos.end != MachineResult::End::exited) {
      why = std::string("the DOS run did not exit: ") + end_name(dos.end) + ", " + dos.detail;
    } else if (parted != std::string::npos) {
      why = "standard output differs";
    } else if (dos.level != host.level) {
      why = "exit level differs";
    } else if (!dos.err.empty()) {
      why = "the DOS run wrote to standard error";
    }
    const auto dos_files = files_in(f.dos_work);
    const auto host_files = files_in(f.host_work);
    if (why.empty() && dos_files != host_files) why = "the files differ";
    if (!why.empty() &&
        (host_refused_a_control_name(host.out) || archive_may_name_apart(archive))) {
      outcome.compared = false;
      outcome.report = "not compared: a member name the dialects read apart";
      return outcome;
    }
    if (!why.empty()) {
      // Both outputs from a little before the first byte where they part.
      const std::size_t at = parted != std::string::npos ? parted : dos.out.size();
      const std::size_t from = at > 300 ? at - 300 : 0;
      const std::string where = from == 0 ? "" : "(from byte " + std::to_string(from) + ") ";
      outcome.differ = true;
      outcome.report = run + why + ", from byte " + std::to_string(at) + "\n-- DOS (level " +
                       std::to_string(dos.level) + ") " + where + ":\n" +
                       printable(dos.out.substr(from), 900) + "\n" + file_list(dos_files) +
                       "-- host (level " + std::to_string(host.level) + ") " + where + ":\n" +
                       printable(host.out.substr(std::min(from, host.out.size())), 900) + "\n" +
                       file_list(host_files);
      return outcome;
    }
  }
  return outcome;
}

}  // namespace zum::dosdiff
