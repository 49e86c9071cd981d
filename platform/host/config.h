// The Linux host: long paths, '-' for switches ('/' begins every absolute path), '/' between
// directories, and one shell argument is one word, blanks inside it included.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

namespace dos {

// Size of every path buffer.
inline constexpr std::size_t max_path = PATH_MAX;

inline constexpr std::uint8_t switch_char = '-';
// Appended to a destination that does not end in a separator or a colon.
inline constexpr char path_separator = '/';
// Between two words of the command tail: each argument the shell passed is one word.
inline constexpr std::uint8_t tail_separator = 0;
// Blanks and tabs inside one argument belong to the word.
inline constexpr bool blanks_inside_words = true;

// The decoders and the CRC keep their fast paths; a test build defines ZUM_SMALL_CODE to run the
// small forms of the DOS build here.
#if defined(ZUM_SMALL_CODE)
inline constexpr bool small_code = true;
#else
inline constexpr bool small_code = false;
#endif

// A member name with control bytes makes no file (a shell or a listing would act on them), and a
// name's control bytes are shown as the glyphs a PC screen draws for them (dos::put_glyph),
// never acted on by a terminal.
inline constexpr bool control_bytes_as_glyphs = true;

// Files carry a permission to be run, which a program unpacked here needs (DOS has none).
inline constexpr bool executable_permission = true;

// A self-extracting file also answers the words --help, --list and --test, each one whole
// argument, as users of this host expect; every other word keeps its meaning.
inline constexpr bool archive_words = true;

}  // namespace dos

namespace dos {

// The most 16-byte paragraphs the next memory block may have for the program's pointers to
// reach all of it: any block here.
inline std::uint16_t reachable_paragraphs() {
  return 0xFFFF;
}

}  // namespace dos
