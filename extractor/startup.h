// The extractor's main program: command line, memory, finding its own file, the two walks over
// the archive and the process exit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extractor/words.h"
#include "platform/platform.h"

namespace zum {

// Room for the destination: with the longest member name and its NUL every output path fits in
// a path buffer.
inline constexpr std::size_t destination_size = dos::max_path - 13;

struct RunState {
  std::uint8_t overwrite_all;          // existing files are replaced without a question
  char destination[destination_size];  // empty, or ending in a separator or a colon
  std::uint8_t* work_area;
  std::uint8_t* input_buffer;
  std::uint16_t input_size;
  std::uint8_t* output_buffer;
  std::uint16_t output_size;
  dos::Handle member_handle;   // the own file as read for headers and member data
  dos::Handle comment_handle;  // the own file as read for the trailer
  const std::uint8_t* environment;
  RunMode mode;  // extract (0) unless the platform has archive words and one was given
};
extern RunState run;

// Reads a command tail (words separated by dos::tail_separator, ended by CR) into the two
// settings of the run. Between words, blanks and control characters are skipped. A switch starts
// with dos::switch_char and ends at a space, the separator or the CR (not at a tab); W or w right
// after it sets overwrite_all. Any other word, blanks inside it included, becomes the destination
// (the last word wins), with dos::path_separator appended unless it ends in '/', '\' or ':'.
void parse_command_line(const std::uint8_t* tail, std::uint8_t& overwrite_all,
                        char (&destination)[destination_size]);

struct Buffer {
  std::uint8_t* block;  // nullptr after the failure has been reported
  std::uint16_t size;
};
// A data buffer sized from the largest free block: 1/n of it less a reserve, in whole 512-byte
// steps, from 1,024 to 65,024 bytes.
Buffer allocate_buffer(std::uint16_t n);

// The size in paragraphs allocate_buffer takes, given the largest free block; 0 when too small.
std::uint16_t buffer_paragraphs(std::uint16_t largest, std::uint16_t n);

// The path by which the extractor opens its own program file, into a path buffer.
void locate_self(char (&path)[dos::max_path]);

void prescan();
void run_extraction(const char* destination);
// The run once its three blocks are taken: opens the own file at path, the pre-scan, the member
// loop.
void extract_archive(const char* path, const char* destination);

// The whole program: command line, run, process exit with the exit level.
[[noreturn]] void extractor_main();

}  // namespace zum
