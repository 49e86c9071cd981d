/*
 * Expands one archive member from its file to the output while drawing a progress bar. The shared
 * drive loop calls back into a small set of steps that read input, offer room, and account for or
 * write the output. Decoded bytes gather in the output buffer and go out when its room runs short,
 * whereas stored bytes go straight from the input buffer. Both paths share one global state, which
 * is reset at the start of each member. The caller must set the output handle first, and a false
 * result can leave part of the member already written.
 */
#include "extractor/pipeline.h"

#include "extractor/archive.h"
#include "extractor/console.h"
#include "extractor/crc16.h"
#include "extractor/startup.h"
#include "format/drive.h"

namespace zum {

Expansion expansion;
dos::Handle output_handle = dos::invalid_handle;

namespace {

constexpr std::uint8_t empty_cell = 0xB0;
constexpr std::uint8_t full_cell = 0xDB;
constexpr std::uint8_t backspace = 8;

void put_repeated(std::uint8_t c, std::uint16_t count) {
  for (std::uint16_t i = 0; i < count; ++i) dos::put_char(c);
}

void report_member_damaged() {
  write_line("CRC mismatch, file damaged.");
  raise_exit_level(level_member_failed);
}

}  // namespace

std::uint16_t write_member_name(const MemberHeader& header) {
  std::uint16_t length = 0;
  for (; length < file_name_size && header.file_name[length] != '\0'; ++length) {
    write_name_char(static_cast<std::uint8_t>(header.file_name[length]));
  }
  return length;
}

namespace {

// The test of a member expands it without writing it.
bool testing() {
  return dos::archive_words && run.mode == RunMode::test;
}

}  // namespace

// Call this after the member is expanded and before the next one starts. The size tests matter
// because a new member resets head_size but not the bytes in head, so a short member would
// otherwise be judged by its predecessor's bytes.
bool expanded_program() {
  const Expansion& e = expansion;
  if (e.head_size >= 2 && e.head[0] == '#' && e.head[1] == '!') return true;
  return e.head_size == 4 && e.head[0] == 0x7F && e.head[1] == 'E' && e.head[2] == 'L' &&
         e.head[3] == 'F';
}

std::uint16_t flush_output() {
  Expansion& e = expansion;
  if (testing()) {
    e.output_fill = 0;
    return dos::ok;
  }
  const dos::CountResult wrote = dos::write(output_handle, e.write_source, e.output_fill);
  if (wrote.error != dos::ok) {
    e.output_fill = 0;
    return wrote.error;
  }
  // A write can succeed and still take fewer bytes than asked, as on a full disk. output_fill then
  // keeps its value, unlike on the error path.
  if (wrote.count < e.output_fill) return code_short_write;
  e.output_fill = 0;
  return dos::ok;
}

// Halving keeps done * cells within 32 bits. For 100,000 of 200,000 bytes and 10 cells, two
// halvings give 25,000 and 50,000, so 5 cells are due. A total of zero, given or reached by
// halving, counts as complete and avoids the division.
std::uint16_t progress_due(std::uint32_t done, std::uint32_t total, std::uint16_t cells) {
  while ((done >> 16) != 0 || (total >> 16) != 0) {
    done >>= 1;
    total >>= 1;
  }
  if (total == 0) return cells;
  const std::uint32_t n = done * cells / total;
  return n > cells ? cells : static_cast<std::uint16_t>(n);
}

void update_progress(std::uint32_t done, std::uint32_t total, std::uint16_t cells,
                     std::uint16_t& cells_shown) {
  const std::uint16_t n = progress_due(done, total, cells);
  const std::uint16_t old = cells_shown;
  cells_shown = n;
  // Only the difference is drawn, since the cursor already stands after the cells shown: going
  // from 3 to 5 prints two.
  if (n > old) put_repeated(full_cell, static_cast<std::uint16_t>(n - old));
}

namespace {

// The extractor's steps of the drive: blocks read from the member's file, output gathered in
// output_buffer and written when its room runs short (a stored block is written from
// input_buffer as it is), the bar moved after every piece.
struct Steps {
  static constexpr bool checked = false;
  static constexpr bool stored_size_first = false;
  std::uint16_t error;  // of the step that failed

  bool read(std::uint8_t* into, std::uint16_t want, std::uint16_t& got) {
    const dos::CountResult r = dos::read(run.member_handle, into, want);
    error = r.error;
    got = r.count;
    return r.error == dos::ok;
  }
  std::uint8_t* room(std::uint16_t& size) {
    Expansion& e = expansion;
    size = static_cast<std::uint16_t>(run.output_size - e.output_fill);
    // With a 1,024-byte buffer, a fill of 524 leaves 500 and triggers the write; the whole buffer
    // is then free again.
    if (size <= flush_threshold) {
      error = flush_output();
      if (error != dos::ok) return nullptr;
      size = run.output_size;
    }
    return run.output_buffer + e.output_fill;
  }
  bool take(const std::uint8_t* bytes, std::uint16_t n, std::uint32_t produced) {
    expansion.output_fill = static_cast<std::uint16_t>(expansion.output_fill + n);
    shown(bytes, n, produced);
    return true;
  }
  bool pass(const std::uint8_t* bytes, std::uint16_t n, std::uint32_t produced) {
    // flush_output writes from write_source, not from bytes, so bytes must be the start of
    // input_buffer here.
    expansion.output_fill = n;
    error = flush_output();
    if (error != dos::ok) return false;
    shown(bytes, n, produced);
    return true;
  }
  void block_done(std::uint32_t) {}

  static void shown(const std::uint8_t* bytes, std::uint16_t n, std::uint32_t produced) {
    Expansion& e = expansion;
    if constexpr (dos::executable_permission) {
      // Pieces may be shorter than four bytes, so head fills across calls.
      for (std::uint16_t i = 0; i < n && e.head_size < sizeof e.head; ++i)
        e.head[e.head_size++] = bytes[i];
    }
    update_progress(produced, expanded_size(archive_state.current_header), progress_cells,
                    e.cells_shown);
  }
};

}  // namespace

bool expand_member() {
  const MemberHeader& header = archive_state.current_header;
  Expansion& e = expansion;

  write_string(testing() ? "Testing " : "Expanding ");
  write_member_name(header);
  dos::put_char(' ');
  put_repeated(empty_cell, progress_cells);
  // Brings the cursor back to the first empty cell, so full cells overwrite the bar from the left.
  put_repeated(backspace, progress_cells);

  e.cells_shown = 0;
  e.head_size = 0;
  e.output_fill = 0;

  const bool stored = header.method == format::number(format::Method::stored);
  const format::DecoderRow* decoder = stored ? nullptr : format::find_decoder(header.method);
  if (!stored && decoder == nullptr) return false;  // member extraction checks the method first
  e.write_source = stored ? run.input_buffer : run.output_buffer;

  Steps steps;
  const format::Driven d = format::drive({decoder, compressed_size(header), expanded_size(header),
                                          run.work_area, run.input_buffer, run.input_size},
                                         steps);
  switch (d.stop) {
    case format::Stop::overrun:
      // The output has reached the stated size, which earns the whole bar, whichever call of
      // the decoder crossed it.
      update_progress(expanded_size(header), expanded_size(header), progress_cells, e.cells_shown);
      [[fallthrough]];
    case format::Stop::finished:
      // One backspace per full cell returns the cursor to the bar's start, where the result text
      // replaces it.
      put_repeated(backspace, e.cells_shown);
      if (d.stop == format::Stop::finished && d.crc == header_crc(header)) break;
      [[fallthrough]];
    case format::Stop::width_missing:
      report_member_damaged();
      return false;
    case format::Stop::too_wide:
      write_string("Packed with too many bits (");
      write_decimal(d.width);
      write_line(")");
      raise_exit_level(level_member_failed);
      return false;
    default:  // a read or a write failed
      report_error(steps.error);
      return false;
  }
  // The last gathered bytes are written after the CRC has matched, and a failure here still fails
  // the member.
  const std::uint16_t code = flush_output();
  if (code != dos::ok) {
    report_error(code);
    return false;
  }
  // Ten characters either way, to cover the bar.
  write_line(testing() ? "Tested OK." : "Finished. ");
  return true;
}

}  // namespace zum
