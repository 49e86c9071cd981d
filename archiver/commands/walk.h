// Walking the files and folders given to a or u: what can be added, in name order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "archiver/files.h"

namespace zum::cli {

// A file to be added, found by its name or inside a folder.
struct InputFile {
  std::string path;
  std::string base;  // its last name component
  std::uint64_t size = 0;
  std::time_t mtime = 0;
  std::string member;   // the member name it goes in under
  bool mapped = false;  // the member name was made up
};

// The files named and the files in the folders named, folders walked in name order. What cannot
// be added is reported and counted; with strict the walk stops there.
struct Collector {
  const archive::OutputTarget* archive = nullptr;
  bool strict = false;
  std::vector<InputFile> files;
  std::size_t failures = 0;
  bool unreadable = false;  // a folder could not be read to its end: the walk stopped

  // Takes the file, or walks the folder, at path (named: given on the command line). False once
  // the walk must stop.
  bool add(const std::string& path, bool named);

 private:
  bool skip(const std::string& message);
  bool add_folder(const std::string& path);
};

}  // namespace zum::cli
