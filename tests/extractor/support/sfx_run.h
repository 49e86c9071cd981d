// Whole-program tests of the extractor: archive bytes built by hand (any header fields, damaged
// stretches, trailer records), made into a self-extracting file with the sfx builder, run in a
// fresh folder with arguments, standard input and host settings, stdout and exit code captured.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zum::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text);
std::string text_of(const Bytes& bytes);

// CRC of the archive format, by an implementation independent of the extractor's.
std::uint16_t reference_crc(const Bytes& data);

struct Member {
  std::uint8_t marker = 0x1A;
  std::uint8_t method = 2;
  std::string name;  // the raw file_name field: up to 13 bytes, NUL-padded when shorter
  Bytes data;        // the member data as it stands in the archive
  std::optional<std::uint32_t> compressed_size;  // default: data.size()
  std::optional<std::uint32_t> expanded_size;    // default: expanded, or data.size()
  std::optional<std::uint16_t> crc;              // default: CRC of expanded, or of data
  std::optional<Bytes> expanded;                 // what the member expands to, when not stored
  std::uint16_t date = 0x1641;
  std::uint16_t time = 0;
};

// A stored member with the right sizes and CRC.
Member stored(const std::string& name, const std::string& content);

class ArchiveBuilder {
 public:
  ArchiveBuilder& member(const Member& m);
  ArchiveBuilder& end_marker();  // 0x1A 0x00
  ArchiveBuilder& record(std::uint8_t type, std::uint16_t index, const Bytes& data);
  ArchiveBuilder& comment(std::uint16_t index, const std::string& text);
  ArchiveBuilder& end_record();  // 0xFE 0x00
  ArchiveBuilder& raw(const Bytes& bytes);
  ArchiveBuilder& raw(const std::string& bytes);
  const Bytes& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  Bytes bytes_;
};

// The 29-byte header of a member.
Bytes header_bytes(const Member& m);

// A temporary folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The test build of the extractor (the host settings are read from the environment).
std::string probe_path();
// Writes a self-extracting file made from the probe and the archive into folder; its path.
std::string make_sfx(const Bytes& archive, const std::string& folder,
                     const std::string& archive_name = "TEST.ZUM");

struct RunOptions {
  std::vector<std::string> args;
  std::optional<std::string> input;  // standard input bytes; /dev/null when absent
  std::string settings;              // ZUM_HOST_SETTINGS; none when empty
  // Called with the process id, often, while the program runs (for signals sent mid-run).
  std::function<void(int pid)> while_running;
  // The largest file the program may write, in bytes (as `ulimit -f` sets it); none when absent.
  std::optional<std::uint64_t> file_size_limit;
  // Where standard output goes (/dev/full, say); a file that out is read from when absent.
  std::optional<std::string> output_path;

  RunOptions& with_args(std::vector<std::string> a) {
    args = std::move(a);
    return *this;
  }
  RunOptions& with_input(std::string i) {
    input = std::move(i);
    return *this;
  }
  RunOptions& with_settings(std::string s) {
    settings = std::move(s);
    return *this;
  }
  RunOptions& with_watch(std::function<void(int pid)> w) {
    while_running = std::move(w);
    return *this;
  }
  RunOptions& with_output(std::string path) {
    output_path = std::move(path);
    return *this;
  }
  RunOptions& with_file_size_limit(std::uint64_t bytes) {
    file_size_limit = bytes;
    return *this;
  }
};
struct RunResult {
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
  int exit_code = -1;
};
// Runs program with cwd as its current folder; a run longer than 20 s is killed (exit_code -1).
// A run ended by a signal has exit_code 128 + the signal, and leaves no core file.
RunResult run_program(const std::string& program, const std::string& cwd, const RunOptions& o);

// Files: contents, presence, listings.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool exists(const std::string& path);  // any entry, links not followed
// Makes a socket entry at path that nobody listens on; false when that cannot be done.
bool make_unix_socket(const std::string& path);
// The names in a folder, sorted, separated by blanks.
std::string entry_names(const std::string& folder);
// Every entry under a folder with its kind, contents, time and mode, one line each, sorted: a
// fingerprint of a tree. Links are not followed; the entry skip (a relative path) is left out.
std::string tree_fingerprint(const std::string& folder, const std::string& skip = "");

// The console pieces of one expansion.
std::string expanding(const std::string& name);  // heading, empty bar, cursor on its first cell
std::string cells(int n);                        // filled cells
std::string backs(int n);                        // backspaces
// A whole successful expansion whose bar fills in one step.
std::string expanded_ok(const std::string& name);
inline constexpr const char* crlf = "\r\n";
inline constexpr const char* finished = "Finished. \r\n";
inline constexpr const char* bad_header = "Warning!  Encountered bad archive header!\r\n";

}  // namespace zum::testing
