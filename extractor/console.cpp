/*
 * Turns text, numbers and error codes into console output and keeps the process's exit level in
 * one shared variable. The reporting functions print a line and also move that level, so a caller
 * that gets back an invalid handle has nothing left to report. Both file openers pass through one
 * check that chooses between naming the path and printing a disk error text.
 */
#include "extractor/console.h"

namespace zum {

namespace {

std::uint8_t level = 0;

constexpr char line_end[] = "\r\n";

// Codes below this one mean the file or its path is not there or not allowed: the user is told
// which path failed rather than a disk error.
constexpr std::uint16_t first_disk_error = 6;

// An ok code with an invalid handle still counts as a failure. Code 5 names the path and raises
// the level to 1; code 6 goes to report_error, which sets it to 7.
dos::Handle report_open_failure(dos::HandleResult result, const char* path) {
  if (result.error == dos::ok && result.handle != dos::invalid_handle) return result.handle;
  if (result.error < first_disk_error) {
    report_could_not_open(path);
  } else {
    report_error(result.error);
  }
  return dos::invalid_handle;
}

}  // namespace

std::uint8_t exit_level() {
  return level;
}

void reset_exit_level() {
  level = 0;
}

void raise_exit_level(std::uint8_t new_level) {
  if (level < new_level) level = new_level;
}

// The entry with code 0 ends the search, so the table must keep it last. Code 0x010F is cut to 15
// and gives "Invalid drive"; 6 has no entry and gives "Disk Error".
const char* error_text(std::uint16_t code) {
  const auto low = static_cast<std::uint8_t>(code & 0xFF);
  const ErrorMessage* entry = error_messages;
  while (entry->code != low && entry->code != 0) ++entry;
  return entry->text;
}

void format_decimal(std::uint32_t value, char (&digits)[decimal_digits_max + 1]) {
  std::uint16_t count = 0;
  // Digits come out lowest first, 120 as "021", and are reversed below. Testing after the first
  // pass lets 0 give "0" and keeps count - 1 from wrapping.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  digits[count] = '\0';
  for (std::uint16_t i = 0, j = count - 1; i < j; ++i, --j) {
    const char c = digits[i];
    digits[i] = digits[j];
    digits[j] = c;
  }
}

void write_string(const char* text) {
  for (; *text != '\0'; ++text) dos::put_char(static_cast<std::uint8_t>(*text));
}

void write_line(const char* text) {
  write_string(text);
  write_string(line_end);
}

void write_name_char(std::uint8_t c) {
  if constexpr (dos::control_bytes_as_glyphs) {
    dos::put_glyph(c);
  } else {
    dos::put_char(c);
  }
}

void write_name(const char* text) {
  if constexpr (!dos::control_bytes_as_glyphs) {
    write_string(text);
  } else {
    for (; *text != '\0'; ++text) write_name_char(static_cast<std::uint8_t>(*text));
  }
}

void write_comment(const char* text) {
  if constexpr (!dos::control_bytes_as_glyphs) {
    write_string(text);
  } else {
    for (; *text != '\0'; ++text) {
      const auto c = static_cast<std::uint8_t>(*text);
      if (c == '\r' || c == '\n' || c == '\t') {
        dos::put_char(c);
      } else {
        write_name_char(c);
      }
    }
  }
}

void write_decimal(std::uint32_t value) {
  char digits[decimal_digits_max + 1];
  format_decimal(value, digits);
  write_string(digits);
}

void report_could_not_open(const char* path) {
  raise_exit_level(level_member_failed);
  write_string("Could not open ");
  if constexpr (dos::control_bytes_as_glyphs) {
    write_name(path);
    write_string(line_end);
  } else {
    write_line(path);
  }
}

void report_error(std::uint16_t code) {
  // Assigned without a comparison, since 7 is the highest of the level constants.
  level = level_disk_error;
  write_line(error_text(code));
}

void report_no_memory() {
  write_line("Insufficient Memory");
  raise_exit_level(level_no_memory);
}

dos::Handle open_read(const char* path) {
  return report_open_failure(dos::open(path, dos::Access::read), path);
}

dos::Handle create_file(const char* path) {
  return report_open_failure(dos::create_pending(path), path);
}

std::uint8_t ask_yes_no() {
  write_string(" [Y/N]:");
  std::uint8_t answer = 0;
  // Other keys are echoed but ignored, and the wait goes on.
  for (;;) {
    const int key = dos::read_key_echo();
    if (key < 0 || key == 'N' || key == 'n') break;  // an ended input is a no
    if (key == 'Y' || key == 'y') {
      answer = 1;
      break;
    }
  }
  write_string(line_end);
  return answer;
}

}  // namespace zum
