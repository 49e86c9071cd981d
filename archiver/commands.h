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

struct AddOptions {
  archive::MethodChoice method{true, 0};  // best unless -m says otherwise
  std::optional<std::string> comment_file;
  std::map<std::uint16_t, std::string> member_comment_files;
  bool dir_records = false;
  std::optional<std::uint16_t> date;
  std::optional<std::uint16_t> time;
  std::string archive;
  std::vector<std::string> files;
};

int run_add(const AddOptions& options);
int run_list(const std::string& archive);
int run_test(const std::string& archive);
int run_extract(const std::string& archive, const std::string& dest, archive::Existing existing);
// The extractor a self-extracting file starts with: this system's, or the MS-DOS program.
enum class Stub { host, dos };
int run_sfx(const std::string& archive, const std::string& output, Stub stub);

}  // namespace zum::cli
