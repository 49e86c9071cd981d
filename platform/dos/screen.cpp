// The text screen buffer, the BIOS data word and video services, and the console layer.
#include "platform/dos/internal.h"
#include "platform/platform.h"

namespace dos {
namespace {

using detail::Registers;

constexpr std::uint16_t bios_data_segment = 0x40;
constexpr std::uint16_t crt_port_offset = 0x63;

// INT 10h, page 0. Some BIOSes change BP in the scroll call.
Registers call_video(Registers r) {
  std::uint32_t ax = r.ax, bx = r.bx, cx = r.cx, dx = r.dx;
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
               :
               : "esi", "edi", "memory", "cc");
  return {static_cast<std::uint16_t>(ax), static_cast<std::uint16_t>(bx),
          static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(dx)};
}

struct Console {
  std::uint8_t columns;
  std::uint8_t attribute;
};
Console console;

}  // namespace

std::uint16_t bios_crt_port() {
  return detail::peek_word(bios_data_segment, crt_port_offset);
}

void screen_store(std::uint16_t segment, std::uint16_t offset, std::uint16_t cell) {
  detail::poke_word(segment, offset, cell);
}

std::uint16_t screen_load(std::uint16_t segment, std::uint16_t offset) {
  return detail::peek_word(segment, offset);
}

void screen_copy_out(std::uint16_t segment, std::uint16_t offset, void* to, std::uint16_t count) {
  detail::copy_from(segment, offset, to, count);
}

void screen_copy_in(std::uint16_t segment, std::uint16_t offset, const void* from,
                    std::uint16_t count) {
  const auto* in = static_cast<const std::uint8_t*>(from);
  // Word stores, a byte at the end when count is odd.
  std::uint16_t i = 0;
  for (; i + 1 < count; i = static_cast<std::uint16_t>(i + 2)) {
    detail::poke_word(segment, static_cast<std::uint16_t>(offset + i),
                      static_cast<std::uint16_t>(in[i] | in[i + 1] << 8));
  }
  if (i < count) {
    const std::uint16_t at = static_cast<std::uint16_t>(offset + i);
    detail::poke_word(segment, at,
                      static_cast<std::uint16_t>(in[i] | (detail::peek(segment, at + 1) << 8)));
  }
}

VideoMode bios_video_mode() {
  const Registers r = call_video({0x0F00, 0, 0, 0});
  return {static_cast<std::uint8_t>(r.ax), static_cast<std::uint8_t>(r.ax >> 8)};
}

void bios_set_video_mode(std::uint8_t mode) {
  call_video({mode, 0, 0, 0});
}

void bios_set_cursor(std::uint8_t row, std::uint8_t column) {
  call_video({0x0200, 0, 0, static_cast<std::uint16_t>(row << 8 | column)});
}

CursorPosition bios_cursor() {
  const Registers r = call_video({0x0300, 0, 0, 0});
  return {static_cast<std::uint8_t>(r.dx >> 8), static_cast<std::uint8_t>(r.dx)};
}

std::uint16_t bios_read_cell() {
  return call_video({0x0800, 0, 0, 0}).ax;
}

void bios_scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                    std::uint8_t bottom, std::uint8_t right) {
  call_video({static_cast<std::uint16_t>(0x0600 | lines),
              static_cast<std::uint16_t>(attribute << 8),
              static_cast<std::uint16_t>(top << 8 | left),
              static_cast<std::uint16_t>(bottom << 8 | right)});
}

void console_start() {
  const VideoMode video = bios_video_mode();
  if (video.mode > 3 && video.mode != 7) bios_set_video_mode(3);
  console.columns = bios_video_mode().columns;
  console.attribute = static_cast<std::uint8_t>((bios_read_cell() >> 8) & 0x7F);
}

void move_cursor(std::int16_t column, std::int16_t row) {
  if (column < 1 || column > console.columns || row < 1 || row > screen_rows) return;
  bios_set_cursor(static_cast<std::uint8_t>(row - 1), static_cast<std::uint8_t>(column - 1));
}

// DOS shows the text at the cursor when standard output is the console, through the BIOS,
// which leaves each cell's attribute as it was; redirected, the bytes go to the file.
void print_text(const char* text) {
  std::uint16_t length = 0;
  while (text[length] != '\0') ++length;
  write(1, text, length);
}

#if defined(ZUM_DOS_SCREEN_DUMP)
// The test build of the wipe leaves what the screen holds before its final clear in SCREEN.DMP
// of the current folder: 4,000 bytes, then the segment they were read from (the one the BIOS
// word names), little-endian.
void dump_screen() {
  const HandleResult file = create("SCREEN.DMP");
  if (file.error != ok) return;
  const std::uint16_t segment =
      bios_crt_port() == mono_crt_port ? mono_video_segment : colour_video_segment;
  std::uint8_t row[screen_columns * 2];
  for (std::uint16_t offset = 0; offset < screen_buffer_bytes; offset += sizeof row) {
    screen_copy_out(segment, offset, row, sizeof row);
    write(file.handle, row, sizeof row);
  }
  write(file.handle, &segment, sizeof segment);
  close(file.handle);
}
#endif

void clear_screen() {
#if defined(ZUM_DOS_SCREEN_DUMP)
  dump_screen();
#endif
  bios_scroll_up(0, console.attribute, 0, 0, screen_rows - 1,
                 static_cast<std::uint8_t>(console.columns - 1));
  bios_set_cursor(0, 0);
}

std::uint8_t get_key_raw() {
  const int key = read_key_raw();
  return key < 0 ? 27 : static_cast<std::uint8_t>(key);
}

// The busy-wait is the pace on DOS.
void pace_step() {}

}  // namespace dos
