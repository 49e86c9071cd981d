/*
 * Builds the texts that commands share and writes lines for them. Errors and failed statuses end
 * in put_line(), which passes the text through archive::shown() before printing it. The other
 * functions only return strings and leave the printing to their caller.
 */
#include "archiver/commands/messages.h"

#include "archiver/format.h"
#include "archiver/names.h"

namespace zum::cli {

void put_line(std::FILE* to, const std::string& text) {
  std::fprintf(to, "%s\n", archive::shown(text).c_str());
}

void error(const std::string& text) {
  put_line(stderr, "zum: " + text);
}

int report(const Status& status) {
  for (const std::string& line : status.lines()) error(line);
  return exit_failure;
}

// Measures the name as it will be shown but returns it unconverted, since put_line() converts it
// later. A name wider than width is not cut.
std::string padded(const std::string& name, std::size_t width) {
  const std::size_t columns = archive::shown_width(archive::shown(name));
  return name + std::string(columns < width ? width - columns : 0, ' ');
}

// Rounds down, so 2 of 3 gives 66%; a total of zero counts as complete.
std::string percent(std::uint64_t done, std::uint64_t total) {
  return std::to_string(total == 0 ? 100 : done * 100 / total) + "%";
}

std::string stamp_text(std::uint16_t date, std::uint16_t time) {
  const archive::DosStamp st = archive::decode_stamp(date, time);
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", st.year, st.month, st.day,
                st.hour, st.minute, st.second);
  return text;
}

std::string local_time_text(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::to_string(t) + " seconds after 1970";
  char text[64];
  // The year is widened before 1900 is added, so that the sum cannot overflow an int.
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d",
                static_cast<long long>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return text;
}

std::string plural(std::size_t n, const std::string& word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string shown_path(const std::string& path) {
  return path == "-" ? "standard input" : path;
}

std::string changed(const std::string& path) {
  return path + ": changed while it was being added";
}

}  // namespace zum::cli
