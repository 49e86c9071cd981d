// The DOS and BIOS services the extractor and the screen wipe call, declared once.
//
// Each operation returns what DOS returns: a value, or a 16-bit DOS error code (0 for success);
// handles are 16-bit with -1 as the invalid one. platform/host/ implements them on a POSIX host.
// Nothing outside platform/ calls the host operating system directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/config.h"

namespace dos {

// ---------------------------------------------------------------------------------------------
// Error codes (the DOS numbering)

inline constexpr std::uint16_t ok = 0;
inline constexpr std::uint16_t error_invalid_function = 1;
inline constexpr std::uint16_t error_file_not_found = 2;
inline constexpr std::uint16_t error_path_not_found = 3;
inline constexpr std::uint16_t error_too_many_open_files = 4;
inline constexpr std::uint16_t error_access_denied = 5;
inline constexpr std::uint16_t error_invalid_handle = 6;
inline constexpr std::uint16_t error_insufficient_memory = 8;
inline constexpr std::uint16_t error_invalid_drive = 15;
inline constexpr std::uint16_t error_no_more_files = 18;
inline constexpr std::uint16_t error_write_fault = 29;
inline constexpr std::uint16_t error_read_fault = 30;
inline constexpr std::uint16_t error_general_failure = 31;

// ---------------------------------------------------------------------------------------------
// Console (INT 21h functions 02h, 01h, 07h)

// Writes one character to standard output. On a terminal bytes 0x80-0xFF appear as their code
// page 437 characters (as ASCII look-alikes when the terminal's locale is not UTF-8); redirected,
// the byte goes out unchanged.
void put_char(std::uint8_t c);

// Writes one character as the glyph a PC screen shows for it: on a terminal the control bytes
// 0x00-0x1F and 0x7F appear as their code page 437 symbols instead of acting; redirected, the
// byte goes out unchanged. Only where config.h sets `control_bytes_as_glyphs`.
void put_glyph(std::uint8_t c);

// Sends the console's further output to standard error: for a usage error, where the host's
// users look for it. Only where config.h sets `archive_words`.
void console_to_standard_error();

// Reads one key and echoes it to standard output. Returns the byte, or -1 once standard input has
// ended or is closed (callers take that as "no"; it never blocks again).
int read_key_echo();

// Reads one key without echo. An extended key (cursor keys, Home, End, PgUp, PgDn) yields 0 and
// then its scan code on the next call. Returns -1 once standard input has ended.
int read_key_raw();

// ---------------------------------------------------------------------------------------------
// Process

// The command tail: the words after the program name, ended by CR (13). Between two words stands
// `tail_separator` (config.h); where `blanks_inside_words` holds, blanks inside one word (one
// argument from the shell) are part of the word.
const std::uint8_t* command_tail();

// The environment block: NUL-terminated strings, an empty one, a 16-bit count, then the program's
// own full path, NUL-terminated (DOS 3 and later).
const std::uint8_t* environment_block();

struct Version {
  std::uint8_t major;
  std::uint8_t minor;
};
Version version();

[[noreturn]] void exit_process(std::uint8_t level);

// ---------------------------------------------------------------------------------------------
// Conventional memory in 16-byte paragraphs (INT 21h functions 48h, 4Ah)

struct Allocation {
  std::uint8_t* block;    // nullptr on failure
  std::uint16_t error;    // 0, or error_insufficient_memory
  std::uint16_t largest;  // on failure: the largest free block, in paragraphs
};
Allocation allocate(std::uint16_t paragraphs);

// Resizes the program's own block (counted from the start of its 256-byte segment prefix),
// giving the rest back to the pool. Returns an error code.
std::uint16_t resize_program(std::uint16_t paragraphs);

// ---------------------------------------------------------------------------------------------
// Files (INT 21h functions 3Ch-42h, 41h, 57h, 1Ah/2Fh, 4Eh)

using Handle = std::int16_t;
inline constexpr Handle invalid_handle = -1;

enum class Access : std::uint8_t { read = 0, write = 1, read_write = 2 };
enum class Origin : std::uint8_t { start = 0, current = 1, end = 2 };

struct HandleResult {
  Handle handle;  // invalid_handle on failure
  std::uint16_t error;
};
struct CountResult {
  std::uint16_t count;  // bytes moved
  std::uint16_t error;
};
struct SeekResult {
  std::uint32_t position;
  std::uint16_t error;
};

HandleResult open(const char* path, Access access);
// Creates a file with normal attributes, or truncates an existing one, opened for writing. A
// symbolic link that stands at the path is never followed.
HandleResult create(const char* path);
CountResult read(Handle handle, void* buffer, std::uint16_t count);
// A full disk shows as fewer bytes written than asked, with error 0.
CountResult write(Handle handle, const void* buffer, std::uint16_t count);
SeekResult seek(Handle handle, std::int32_t offset, Origin origin);
std::uint16_t close(Handle handle);

// A file that takes the name path only once it is complete: it is written under a temporary
// name in path's directory (on the host an unnamed file where the file system allows), and
// until commit the name keeps what it holds. What stands at path is judged as create judges it:
// anything but a file or a link, or a read-only file, is refused. At most one is open at a time.
HandleResult create_pending(const char* path);
// Closes the pending file and gives it its name, replacing the file or link that stands there.
// On an error code the pending file is gone and the name holds what it held.
std::uint16_t commit_pending(Handle handle);
// Closes the pending file and removes it; the name keeps what it held.
void discard_pending(Handle handle);
// Whether path names a character device of the system (CON, AUX, PRN, NUL, COM1 ...), which
// DOS answers under that name in every directory. Never on the host.
bool names_device(const char* path);
std::uint16_t remove(const char* path);
// Lets the file be run, as far as the system's defaults for new files allow; only where config.h
// sets `executable_permission`.
std::uint16_t set_executable(Handle handle);
// Stamps the file with a DOS date and time word, read as local time.
std::uint16_t set_file_time(Handle handle, std::uint16_t date, std::uint16_t time);

// The disk transfer area that find_first fills (43 bytes).
inline constexpr std::size_t transfer_area_size = 43;
void* transfer_address();
void set_transfer_address(void* area);
// Finds the first entry matching path with the attribute mask (7: normal, read-only, hidden and
// system files; never directories). Links are not followed. Fills the transfer area on success.
std::uint16_t find_first(const char* path, std::uint16_t attributes);

}  // namespace dos

// ---------------------------------------------------------------------------------------------
// Text screen, BIOS video and the console layer
//
// The 80 x 25 text screen buffer holds 2,000 cells of two bytes (character, then attribute), 160
// bytes a row. It answers at segment 0xB800 on a colour adapter and at 0xB000 on a monochrome one;
// the other segment has no memory behind it (stores are lost, loads give 0xFF bytes). Offsets are
// byte offsets into the buffer; stores past its 4,000 bytes are lost.

namespace dos {

inline constexpr std::uint16_t colour_video_segment = 0xB800;
inline constexpr std::uint16_t mono_video_segment = 0xB000;
inline constexpr std::uint16_t mono_crt_port = 0x3B4;
inline constexpr std::uint16_t screen_columns = 80;
inline constexpr std::uint16_t screen_rows = 25;
inline constexpr std::uint16_t screen_buffer_bytes = screen_columns * screen_rows * 2;

// The word at 0040:0063 of the BIOS data area: the I/O port of the active display's CRT
// controller (0x3D4 colour, 0x3B4 monochrome).
std::uint16_t bios_crt_port();

// One 16-bit store or load in the screen buffer, little-endian: character | attribute << 8.
void screen_store(std::uint16_t segment, std::uint16_t offset, std::uint16_t cell);
std::uint16_t screen_load(std::uint16_t segment, std::uint16_t offset);

// Byte copies between the screen buffer and ordinary memory.
void screen_copy_out(std::uint16_t segment, std::uint16_t offset, void* to, std::uint16_t count);
void screen_copy_in(std::uint16_t segment, std::uint16_t offset, const void* from,
                    std::uint16_t count);

// INT 10h video services, page 0. Rows and columns 0-based, row first.
struct VideoMode {
  std::uint8_t mode;     // 0-3 and 7 are text modes
  std::uint8_t columns;  // screen width in character cells
};
VideoMode bios_video_mode();                                  // function 0Fh
void bios_set_video_mode(std::uint8_t mode);                  // function 00h; clears the screen
void bios_set_cursor(std::uint8_t row, std::uint8_t column);  // function 02h
struct CursorPosition {
  std::uint8_t row;
  std::uint8_t column;
};
CursorPosition bios_cursor();  // function 03h
// Function 08h: the character and attribute under the cursor, as character | attribute << 8.
std::uint16_t bios_read_cell();
// Function 06h: scrolls the window (inclusive corners) up by lines, filling the rows that come
// in with blanks of the attribute; lines 0 blanks the whole window.
void bios_scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                    std::uint8_t bottom, std::uint8_t right);

// The console layer. Its positions are 1-based, column first.

// Ensures a text mode (anything but modes 0-3 and 7 becomes mode 3), and records the screen
// width, 25 rows, the whole screen as the window, and the attribute under the cursor with the
// blink bit cleared.
void console_start();
// Moves the cursor when column is 1 to the width and row 1 to 25; otherwise does nothing.
void move_cursor(std::int16_t column, std::int16_t row);
// Writes text to standard output: when that is the console, each character appears at once at
// the cursor, keeping the cell's attribute, and the cursor advances (past the last column to the
// next row); when it is redirected, the bytes go there, buffered in 512-byte blocks.
void print_text(const char* text);
// Blanks the console window with the recorded attribute and puts the cursor at its top left.
void clear_screen();
// One key without echo, waiting for it (INT 21h function 07h): an extended key yields 0, then
// its scan code on the next call. Once input has ended every call yields Esc (27).
std::uint8_t get_key_raw();

// The host's share of one pacing step of a screen animation: what was written to the screen is
// shown, and the step takes its real time. Nothing on DOS, where the busy-wait is the pace.
void pace_step();

}  // namespace dos
