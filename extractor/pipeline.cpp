#include "extractor/pipeline.h"

#include "extractor/archive.h"
#include "extractor/console.h"
#include "extractor/crc16.h"
#include "extractor/startup.h"
#include "format/decoders.h"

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

// A method with a width byte keeps its maximum code width in the first byte of the member data.
bool read_width_byte(MemberHeader& header, std::uint8_t highest, std::uint8_t& width) {
  const dos::CountResult got = dos::read(run.member_handle, &width, 1);
  if (got.error != dos::ok) {
    report_error(got.error);
    return false;
  }
  if (got.count == 0) {
    report_member_damaged();
    return false;
  }
  if (width > highest) {
    write_string("Packed with too many bits (");
    write_decimal(width);
    write_line(")");
    raise_exit_level(level_member_failed);
    return false;
  }
  format::store_le32(header.compressed_size, compressed_size(header) - 1);
  return true;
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
  if (wrote.count < e.output_fill) return code_short_write;
  e.output_fill = 0;
  return dos::ok;
}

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
  if (n > old) put_repeated(full_cell, static_cast<std::uint16_t>(n - old));
}

namespace {

// Output beyond the size the header states is damage, caught before any of it is written, so
// that a small archive cannot fill the disk. The output has reached the stated size, which earns
// the whole bar, whichever call of the decoder crossed it.
bool past_stated_size(std::uint16_t more) {
  const std::uint32_t stated = expanded_size(archive_state.current_header);
  if (expansion.bytes_out + more <= stated) return false;
  update_progress(stated, stated, progress_cells, expansion.cells_shown);
  put_repeated(backspace, expansion.cells_shown);
  report_member_damaged();
  return true;
}

}  // namespace

bool expand_member() {
  MemberHeader& header = archive_state.current_header;
  Expansion& e = expansion;

  write_string(testing() ? "Testing " : "Expanding ");
  write_member_name(header);
  dos::put_char(' ');
  put_repeated(empty_cell, progress_cells);
  put_repeated(backspace, progress_cells);

  e.cells_shown = 0;
  e.running_crc = 0;
  e.bytes_read = 0;
  e.bytes_out = 0;
  e.head_size = 0;

  const bool stored = header.method == format::number(format::Method::stored);
  const format::DecoderRow* decoder = stored ? nullptr : format::find_decoder(header.method);
  if (!stored && decoder == nullptr) return false;  // member extraction checks the method first
  e.write_source = stored ? run.input_buffer : run.output_buffer;
  if (!stored) {
    std::uint8_t width = 0;
    if (decoder->width_highest != 0 && !read_width_byte(header, decoder->width_highest, width))
      return false;
    decoder->init(run.work_area, width);
  }
  e.output_fill = 0;

  const std::uint32_t size = compressed_size(header);
  e.finished = 0;
  while (e.finished != 1) {
    // A new block, to the start of input_buffer, only once the current one is used up.
    e.input_offset = 0;
    const std::uint32_t unread = size - e.bytes_read;
    const std::uint16_t want =
        unread < run.input_size ? static_cast<std::uint16_t>(unread) : run.input_size;
    const dos::CountResult got = dos::read(run.member_handle, run.input_buffer, want);
    if (got.error != dos::ok) {
      report_error(got.error);
      return false;
    }
    e.bytes_read += got.count;
    e.block_left = got.count;
    e.last = (got.count == 0 || e.bytes_read == size) ? 1 : 0;

    for (;;) {
      std::uint16_t produced = 0;
      std::uint16_t consumed = 0;
      const std::uint8_t* produced_at = nullptr;
      if (stored) {
        if (past_stated_size(e.block_left)) return false;
        e.output_fill = e.block_left;
        const std::uint16_t code = flush_output();
        if (code != dos::ok) {
          report_error(code);
          return false;
        }
        produced = e.block_left;
        consumed = e.block_left;
        produced_at = run.input_buffer;
        e.finished = static_cast<std::uint8_t>(e.last);
      } else {
        std::uint16_t room = static_cast<std::uint16_t>(run.output_size - e.output_fill);
        if (room <= flush_threshold) {
          const std::uint16_t code = flush_output();
          if (code != dos::ok) {
            report_error(code);
            return false;
          }
          room = run.output_size;
        }
        if (room > room_per_call) room = room_per_call;
        std::uint8_t* out = run.output_buffer + e.output_fill;
        std::uint16_t in_count = e.block_left;
        std::uint16_t out_count = room;
        e.finished = decoder->expand(run.input_buffer + e.input_offset, in_count, out, out_count,
                                     run.work_area, e.last);
        produced = out_count;
        consumed = in_count;
        produced_at = out;
        if (past_stated_size(produced)) return false;
        e.output_fill = static_cast<std::uint16_t>(e.output_fill + produced);
        e.input_offset = static_cast<std::uint16_t>(e.input_offset + consumed);
      }
      if constexpr (dos::executable_permission) {
        for (std::uint16_t i = 0; i < produced && e.head_size < sizeof e.head; ++i)
          e.head[e.head_size++] = produced_at[i];
      }
      e.running_crc = crc16_update(e.running_crc, produced_at, produced);
      e.bytes_out += produced;
      update_progress(e.bytes_out, expanded_size(header), progress_cells, e.cells_shown);

      if (e.finished == 1) break;
      e.block_left = static_cast<std::uint16_t>(e.block_left - consumed);
      if (e.block_left == 0) break;
    }
  }

  put_repeated(backspace, e.cells_shown);
  if (e.running_crc != header_crc(header)) {
    report_member_damaged();
    return false;
  }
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
