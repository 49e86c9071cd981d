// The words a self-extracting file answers where its platform's users expect them (config.h,
// `archive_words`): --help shows how to use it, --list shows the members, --test expands every
// member without writing it and checks its CRC. Each word is one whole word of the command tail.
#pragma once

#include <cstdint>

namespace zum {

enum class RunMode : std::uint8_t { extract, help, list, test, unknown_word };

// The mode the first of the words on the command tail asks for (--help, -h and -? ask for help);
// extract when none is there; unknown_word when any word begins with "--" and is none of them,
// since a mistyped word must not unpack everything where the user stands.
RunMode mode_from_words(const std::uint8_t* tail);

// The first word of the tail that begins with "--" and is no word of ours, NUL-terminated into
// word (cut to fit); false when there is none.
bool unknown_word(const std::uint8_t* tail, char (&word)[64]);

// The usage text; own_path names the program.
void show_usage(const char* own_path);

// The listing: a heading before the first member, one line per member (its comment, if any, is
// shown before it by the run), and the totals at the end.
void list_heading();
void list_member();
void list_totals();

// The test of one member: the method check of extraction, then the expansion with nothing written.
void test_member();

}  // namespace zum
