// Every line zum writes for a person: results, messages, listings, and the texts more than one
// command says.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "archiver/commands.h"
#include "archiver/status.h"

namespace zum::cli {

// A line to `to`, the names of the host in it shown in one way everywhere.
void put_line(std::FILE* to, const std::string& text);
// "zum: text" on standard error.
void error(const std::string& text);
// Says each line of a failed status as error() does; returns exit_failure.
int report(const Status& status);

// Result lines: to standard output, or to standard error when standard output carries data.
struct Results {
  std::FILE* to = stdout;
  Verbosity say;
  void line(const std::string& text) const {
    if (!say.quiet) put_line(to, text);
  }
  void detail(const std::string& text) const {
    if (say.verbose && !say.quiet) put_line(to, text);
  }
};

// A name followed by the blanks that make it take width columns once shown.
std::string padded(const std::string& name, std::size_t width);
std::string percent(std::uint64_t done, std::uint64_t total);
// A DOS stamp as l lists it: 1991-02-01 11:17:56.
std::string stamp_text(std::uint16_t date, std::uint16_t time);
// A file time in local time, in the same form, whatever its year.
std::string local_time_text(std::time_t t);
std::string plural(std::size_t n, const std::string& word);
// An archive path as messages name it ("-" is standard input).
std::string shown_path(const std::string& path);
// A file that is not what it was when it was found.
std::string changed(const std::string& path);

}  // namespace zum::cli
