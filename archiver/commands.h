// The archiver's commands, each given its parsed options; each returns the exit status.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archiver/files.h"
#include "archiver/writer.h"

namespace zum::cli {

inline constexpr int exit_ok = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

// What every command is told about its output.
struct Verbosity {
  bool quiet = false;    // errors only
  bool verbose = false;  // also what was left as it was
};

struct AddOptions {
  Verbosity say;
  archive::MethodChoice method{true, format::Method::stored,
                               true};  // best unless -m says otherwise
  std::optional<std::string> comment_file;
  std::map<std::uint16_t, std::string> member_comment_files;
  bool dir_records = false;
  std::optional<std::uint16_t> date;
  std::optional<std::uint16_t> time;
  bool only_newer = false;    // u: a member is replaced only by a newer file
  bool strict_names = false;  // refuse names that are not DOS 8.3 names, and clashes
  bool strict = false;        // stop at the first file that cannot be added
  unsigned jobs = 1;          // files packed at once
  bool wait = true;           // wait for another zum changing the archive (else fail at once)
  std::string archive;        // "-": standard output
  std::vector<std::string> files;
};

// The archive and the member names or wildcards a command works on (all members when none).
struct Selection {
  std::string archive;  // "-": standard input
  std::vector<std::string> patterns;
};

struct ExtractOptions {
  Verbosity say;
  archive::Existing existing = archive::Existing::fail;
  std::string dest = ".";
  bool dest_given = false;  // -d was given
  bool to_stdout = false;
  Selection selection;
};

int run_add(const AddOptions& options);
// wait: for another zum changing the archive (else fail at once).
int run_delete(const Verbosity& say, const Selection& selection, bool wait);
int run_list(const Verbosity& say, const Selection& selection);
// jobs: members tested at once.
int run_test(const Verbosity& say, const Selection& selection, unsigned jobs);
int run_extract(const ExtractOptions& options);
// The extractor a self-extracting file starts with: this system's, or the MS-DOS program.
enum class Stub { host, dos };
int run_sfx(const std::string& archive, const std::string& output, Stub stub);

}  // namespace zum::cli
