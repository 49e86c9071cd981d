// File access for the archiver: whole-file reads, archives written through a temporary file, and
// member files written into a destination without following links and without leaving partial
// files behind.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

namespace zum::archive {

struct FileRead {
  std::vector<std::uint8_t> bytes;
  std::time_t mtime = 0;
  std::string error;  // empty on success
};
// Reads a regular file whole; max_size bounds what is accepted (checked before reading).
FileRead read_file(const std::string& path, std::uint64_t max_size = UINT64_MAX);

// Writes bytes to path through a temporary file in the same folder and a rename, so a failure
// leaves the old file (or nothing) in place. mode is applied less the umask. Returns an error
// text, empty on success.
std::string write_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes,
                              unsigned mode);

enum class Existing { overwrite, skip, fail };

enum class PlaceResult { written, exists, failed };
struct Placed {
  PlaceResult result;
  std::string error;  // for failed
};

// Writes a file named name in the folder dir, stamped with mtime. An entry already at the path
// (a symbolic link included, which is never followed) is replaced when existing is overwrite,
// else left alone and exists is returned.
Placed place_file(const std::string& dir, const std::string& name,
                  std::span<const std::uint8_t> bytes, std::time_t mtime, Existing existing);

// Whether something (a link included) stands at the path.
bool entry_exists(const std::string& path);

}  // namespace zum::archive
