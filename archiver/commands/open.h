// Opening an archive: the file, where the archive begins in it, the walk of its members, the
// one check of whether a command may use it, and the members a selection names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "archiver/commands.h"
#include "archiver/files.h"
#include "archiver/reader.h"
#include "archiver/status.h"

namespace zum::cli {

// The archive file, read in blocks, and walked; where the archive begins in it.
struct Opened {
  archive::ArchiveFile file;
  std::size_t offset = 0;
  std::string stored_name;  // of a self-extracting file
  bool self_extracting = false;
  archive::ArchiveView view;
};

// Opens and walks the archive at path (a plain archive, or the one behind a self-extracting
// file's extractor); fails only when the file cannot be read.
Status open_archive(const std::string& path, Opened& o);

// What a command does with an archive, which decides what it accepts and what a refusal says
// happens instead: reading takes any ZUM archive, damaged or self-extracting; changing it and
// making a self-extracting file of it take only a whole plain one.
enum class Use { read, change, make_sfx };
Status check_archive(const std::string& path, const Opened& o, Use use);

// open_archive, then check_archive for reading.
Status load(const std::string& path, Opened& o);

// Each damage report of the walk, as an error.
void report_damage(const std::string& path, const archive::ArchiveView& v);

// The members a selection names, in archive order; each pattern that matches none is reported.
struct Chosen {
  std::vector<const archive::MemberEntry*> members;
  std::size_t unmatched = 0;
};
Chosen choose(const archive::ArchiveView& v, const Selection& s, bool dest_given = false);

}  // namespace zum::cli
