#include "extractor/startup.h"

#include "extractor/archive.h"
#include "extractor/console.h"
#include "extractor/decoders/block_decoder.h"
#include "extractor/extract.h"
#include "extractor/words.h"
#include "format/byte_order.h"
#include "format/self_record.h"

namespace zum {

RunState run;

// Patched by the sfx builder in every self-extracting file: where the archive begins, and the
// name of the archive file for a system that cannot tell a program its own path. Read through
// volatile so that the compiler keeps the values of this build out of the code.
extern volatile format::SelfRecord self_record;
volatile format::SelfRecord self_record = {
    {format::self_signature[0], format::self_signature[1], format::self_signature[2],
     format::self_signature[3], format::self_signature[4], format::self_signature[5],
     format::self_signature[6], format::self_signature[7], format::self_signature[8],
     format::self_signature[9], format::self_signature[10], format::self_signature[11],
     format::self_signature[12], format::self_signature[13], format::self_signature[14],
     format::self_signature[15]},
    {0, 0, 0, 0},
    {0},
};

namespace {

constexpr std::uint8_t tail_end = 13;  // CR
constexpr std::uint16_t program_paragraphs = 1024;
constexpr std::uint16_t paragraph = 16;
constexpr std::uint16_t work_area_paragraphs = (work_area_size + 15) / paragraph;
static_assert(work_area_paragraphs == 2514);

// Free memory left untaken beyond each buffer, and the buffer limits, in paragraphs.
constexpr std::uint16_t buffer_reserve = 375;
constexpr std::uint16_t buffer_step = 32;
constexpr std::uint16_t buffer_smallest = 64;
constexpr std::uint16_t buffer_largest = 4064;

bool ends_destination(std::uint8_t c) {
  return c == '/' || c == '\\' || c == ':';
}

std::uint32_t archive_offset() {
  std::uint8_t field[4];
  for (int i = 0; i < 4; ++i) field[i] = self_record.archive_offset[i];
  return format::load_le32(field);
}

void move_to(dos::Handle handle, std::uint32_t position) {
  dos::seek(handle, static_cast<std::int32_t>(position), dos::Origin::start);
}

}  // namespace

void parse_command_line(const std::uint8_t* tail, std::uint8_t& overwrite_all,
                        char (&destination)[destination_size]) {
  overwrite_all = 0;
  std::size_t length = 0;
  const std::uint8_t* p = tail;
  while (*p != tail_end) {
    if (*p <= ' ') {  // the separator between words, blanks and control characters
      ++p;
      continue;
    }
    if (*p == dos::switch_char) {
      ++p;
      if (*p == 'W' || *p == 'w') overwrite_all = 1;
      // A switch ends at a space, the separator or the CR; a tab does not end it.
      while (*p != ' ' && *p != dos::tail_separator && *p != tail_end) ++p;
      continue;
    }
    // A word is the characters above 32, and on a platform whose arguments are words the blanks
    // inside one argument; any other control character ends it, as the separator and the CR do.
    // The last word wins. What does not fit, with a separator and the NUL, is dropped.
    length = 0;
    static_assert(dos::tail_separator <= ' ' && tail_end < ' ');
    for (; *p > ' ' || (dos::blanks_inside_words && (*p == ' ' || *p == '\t')); ++p) {
      if (length < destination_size - 2) destination[length++] = static_cast<char>(*p);
    }
    if (!ends_destination(static_cast<std::uint8_t>(destination[length - 1]))) {
      destination[length++] = dos::path_separator;
    }
  }
  destination[length] = '\0';
}

std::uint16_t buffer_paragraphs(std::uint16_t largest, std::uint16_t n) {
  const std::uint16_t q = largest / n;
  if (q < buffer_reserve) return 0;
  std::uint16_t p = static_cast<std::uint16_t>((q - buffer_reserve) / buffer_step * buffer_step);
  if (p < buffer_smallest) return 0;
  if (p > buffer_largest) p = buffer_largest;
  return p;
}

Buffer allocate_buffer(std::uint16_t n) {
  const dos::Allocation probe = dos::allocate(0xFFFF);  // refused: tells the largest free block
  std::uint16_t p = buffer_paragraphs(probe.block ? 0xFFFF : probe.largest, n);
  // Where the program reaches only part of memory, the buffer takes its share of that part.
  const std::uint16_t share = dos::reachable_paragraphs() / n / buffer_step * buffer_step;
  if (p > share) p = share < buffer_smallest ? 0 : share;
  if (p == 0) {
    report_no_memory();
    return {nullptr, 0};
  }
  const dos::Allocation block = dos::allocate(p);
  if (block.block == nullptr) {
    report_no_memory();
    return {nullptr, 0};
  }
  return {block.block, static_cast<std::uint16_t>(p * paragraph)};
}

void locate_self(char (&path)[dos::max_path]) {
  std::size_t length = 0;
  if (dos::version().major < 3) {
    while (length < format::stored_name_size && self_record.stored_name[length] != '\0') {
      path[length] = self_record.stored_name[length];
      ++length;
    }
  } else {
    const std::uint8_t* p = run.environment;
    while (*p != 0) {  // the environment strings, up to the empty one
      while (*p != 0) ++p;
      ++p;
    }
    p += 1 + 2;  // the empty string's NUL, then the 16-bit count
    while (*p != 0 && length < dos::max_path - 1) path[length++] = static_cast<char>(*p++);
  }
  path[length] = '\0';
}

void prescan() {
  archive_state.quiet = 1;
  while (read_member_header() == HeaderResult::member_found) {
    move_to(run.member_handle,
            archive_state.mark_position + 28 + compressed_size(archive_state.current_header));
  }
  archive_state.quiet = 0;
  run.comment_handle = run.member_handle;
  move_to(run.comment_handle, archive_state.mark_position + 1);
  archive_state.member_counter = 0;
  next_comment_record();
  show_pending_comment();
}

void run_extraction(const char* destination) {
  const dos::Allocation work = dos::allocate(work_area_paragraphs);
  if (work.block == nullptr) {
    report_no_memory();
    return;
  }
  run.work_area = work.block;
  const Buffer input = allocate_buffer(2);
  if (input.block == nullptr) return;
  run.input_buffer = input.block;
  run.input_size = input.size;
  const Buffer output = allocate_buffer(1);
  if (output.block == nullptr) return;
  run.output_buffer = output.block;
  run.output_size = output.size;

  char path[dos::max_path];
  locate_self(path);
  extract_archive(path, destination);
}

namespace {

// One member of the walk: extracted, or listed or tested where the platform has those words.
void take_member(const char* destination) {
  if constexpr (dos::archive_words) {
    if (run.mode == RunMode::list) return list_member();
    if (run.mode == RunMode::test) return test_member();
  }
  extract_member(destination);
}

void walk_members(const char* destination) {
  std::uint32_t position = archive_offset();
  for (;;) {
    move_to(run.member_handle, position);
    if (read_member_header() == HeaderResult::archive_end) return;
    show_pending_comment();
    // Taken before the member is extracted, so it holds whatever the extraction reads.
    position = dos::seek(run.member_handle, 0, dos::Origin::current).position +
               compressed_size(archive_state.current_header);
    take_member(destination);
    if (exit_level() >= level_no_memory) return;
  }
}

}  // namespace

void extract_archive(const char* path, const char* destination) {
  run.member_handle = open_read(path);
  if (run.member_handle == dos::invalid_handle) return;
  move_to(run.member_handle, archive_offset());
  prescan();

  run.member_handle = open_read(path);
  if (run.member_handle == dos::invalid_handle) return;
  if constexpr (dos::archive_words) {
    if (run.mode == RunMode::list) list_heading();
  }
  walk_members(destination);
  if constexpr (dos::archive_words) {
    if (run.mode == RunMode::list) list_totals();
  }
}

void extractor_main() {
  run.environment = dos::environment_block();
  parse_command_line(dos::command_tail(), run.overwrite_all, run.destination);
  if constexpr (dos::archive_words) {
    run.mode = mode_from_words(dos::command_tail());
    if (run.mode == RunMode::help || run.mode == RunMode::unknown_word) {
      char path[dos::max_path];
      locate_self(path);
      if (run.mode == RunMode::help) {
        show_usage(path);
        dos::exit_process(0);
      }
      // Nothing is unpacked for a mistyped word: the usage goes where errors go.
      dos::console_to_standard_error();
      char word[64];
      unknown_word(dos::command_tail(), word);
      write_string("Unknown option ");
      write_name(word);
      write_line("");
      show_usage(path);
      dos::exit_process(level_wrong_usage);
    }
  }
  dos::resize_program(program_paragraphs);
  reset_exit_level();
  run_extraction(run.destination);
  dos::exit_process(exit_level());
}

}  // namespace zum
