// Console output, error reporting and the exit level of the extractor.
//
// Every text the extractor shows goes through here, one character at a time to standard output.
// Failures are reported where they happen; callers only learn that they failed.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace zum {

// The process return code: 0 everything was done, 1 a member failed its check or was not
// extracted (other than by the user's no), a damaged header was met or the archive ended before
// its end marker, 2 out of memory, 7 a platform or disk error was reported. It only rises.
inline constexpr std::uint8_t level_member_failed = 1;
inline constexpr std::uint8_t level_no_memory = 2;
inline constexpr std::uint8_t level_wrong_usage = 2;  // on a host with words: an unknown one
inline constexpr std::uint8_t level_disk_error = 7;

std::uint8_t exit_level();
void reset_exit_level();  // before the run only
void raise_exit_level(std::uint8_t level);

// Code the pipeline reports when the platform wrote fewer bytes than asked.
inline constexpr std::uint16_t code_short_write = 101;

// One entry of the error-message table; the last one (code 0) matches every code.
struct ErrorMessage {
  std::uint8_t code;
  const char* text;
};
inline constexpr ErrorMessage error_messages[] = {
    {15, "Invalid drive"},
    {100, "Disk read error"},
    {code_short_write, "Disk full or write error"},
    {0, "Disk Error"},
};

// The text report_error shows for a code; only its low 8 bits take part.
const char* error_text(std::uint16_t code);

// Unsigned decimal, no leading zeros: digits and a NUL into a buffer of 11 bytes.
inline constexpr std::uint16_t decimal_digits_max = 10;
void format_decimal(std::uint32_t value, char (&digits)[decimal_digits_max + 1]);

void write_string(const char* text);
void write_line(const char* text);
// A path or a member name: as write_string, but where the platform says so a control byte in it
// is shown as its glyph on a terminal instead of reaching it as a control.
void write_name(const char* text);
void write_name_char(std::uint8_t c);
// Comment text, up to its NUL: as write_string, but where the platform says so the control
// bytes other than CR, LF and tab are shown as their glyphs on a terminal, so that a comment
// cannot act on the terminal (set its title, clear it).
void write_comment(const char* text);
void write_decimal(std::uint32_t value);

void report_error(std::uint16_t code);
void report_no_memory();

// The line "Could not open " and the path; the exit level rises to 1: something asked for was
// not done.
void report_could_not_open(const char* path);

// Open an existing file for reading, or create one for writing that takes its name only when it
// is committed (dos::create_pending). On failure the failure is reported and
// dos::invalid_handle comes back.
dos::Handle open_read(const char* path);
dos::Handle create_file(const char* path);

// Writes " [Y/N]:", reads echoed keys until one of Y y N n, then CR LF. 1 for yes, 0 for no; the
// end of standard input answers no.
std::uint8_t ask_yes_no();

}  // namespace zum
