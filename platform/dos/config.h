// MS-DOS: 80-byte paths, '/' for switches, '\' between directories, and the command tail is the
// line as typed, where a blank, a tab or any other control character ends a word.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos {

// Size of every path buffer.
inline constexpr std::size_t max_path = 80;

inline constexpr std::uint8_t switch_char = '/';
// Appended to a destination that does not end in a separator or a colon.
inline constexpr char path_separator = '\\';
// The typed line has no separator of its own: a blank divides words.
inline constexpr std::uint8_t tail_separator = ' ';
inline constexpr bool blanks_inside_words = false;

// The decoders and the CRC take their small forms: the fast paths made for 64-bit hosts cost
// more code than they save time in 16-bit code.
inline constexpr bool small_code = true;

// Names go to the console as they are (dos::put_char), and to DOS, which judges them itself; no
// dos::put_glyph is needed.
inline constexpr bool control_bytes_as_glyphs = false;

// Files carry no permission to be run: every file with a program's extension is one.
inline constexpr bool executable_permission = false;

// The command line is read exactly as typed: --help, --list and --test are switches like any
// other, and do nothing.
inline constexpr bool archive_words = false;

}  // namespace dos

namespace dos {

// The most 16-byte paragraphs the next memory block may have for the program's near pointers
// to reach all of it: blocks live in the 64 KB of the data segment.
std::uint16_t reachable_paragraphs();

}  // namespace dos
