// The extractor's whole-program transcript cases as one table, for every build of it: each case
// is an archive, the files in the current folder before the run, the command line and standard
// input, and what must come of it: standard output byte for byte, the exit level and the files
// afterwards. The transcripts do not depend on the sizes of the buffers, which differ between
// the builds.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/sfx_run.h"

namespace zum::testing {

// What the command line and paths look like where a build runs.
struct Dialect {
  char switch_char;  // '-' on the host, '/' on DOS
  char separator;    // between folder and name
  // Folder names as they are written on the command line and stored in the file system.
  std::string folder(const std::string& upper_case_name) const;
};
Dialect host_dialect();
Dialect dos_dialect();

struct TranscriptCase {
  std::string name{};  // a test name: letters, digits and underscores
  ArchiveBuilder archive{};
  std::map<std::string, std::string> files_before{};  // path (with '/') -> contents
  std::vector<std::string> folders_before{};
  std::vector<std::string> args{};
  std::optional<std::string> input{};
  std::string out{};
  int level = 0;
  std::map<std::string, std::string> files_after{};  // every file of the folder afterwards
};

std::vector<TranscriptCase> transcript_cases(const Dialect& d);
// Test output names a case by its name.
void PrintTo(const TranscriptCase& c, std::ostream* os);

// Every file under folder, path (with '/') -> contents.
std::map<std::string, std::string> files_in(const std::string& folder);

}  // namespace zum::testing
