// Start-up, the command tail and environment, the version, memory and the process exit, and
// what Ctrl-Break does.
#include "platform/dos/internal.h"
#include "platform/platform.h"

extern "C" {
// The program's own main, entered once the platform is set up.
[[noreturn]] void program_main();
// Called from the start-up with its argument on the stack, whatever the compiler's convention.
[[noreturn]] __attribute__((regparm(0))) void dos_start(std::uint32_t psp);
[[noreturn]] void dos_on_break();
void dos_break_handler();
void dos_critical_handler();
// From the linker script: paragraphs from the segment prefix to the end of the stack.
extern const char __program_paragraphs[];
}

namespace dos {
namespace {

constexpr std::uint8_t tail_end = 13;  // CR
constexpr std::uint16_t tail_offset = 0x80;
constexpr std::uint16_t environment_offset = 0x2C;
constexpr std::uint16_t segment_paragraphs = 0x1000;  // 64 KB
// The exit level of a run that Ctrl-Break ended.
constexpr std::uint8_t break_exit_level = 3;

struct Process {
  std::uint16_t prefix;
  std::uint16_t data_segment;
  // Where DOS puts the next block it gives out: behind the last one and its arena header.
  std::uint16_t next_block;
  std::uint8_t tail[128];
  // The environment as the programs read it: no strings (the empty one at once), the count
  // and the program's path. The strings themselves stay where DOS put them, out of reach of
  // near pointers.
  std::uint8_t environment[3 + max_path];
  std::uint8_t transfer_area[transfer_area_size];
};
Process process;

std::uint16_t data_segment() {
  std::uint16_t ds;
  asm("movw %%ds, %0" : "=r"(ds));
  return ds;
}

void set_vector(std::uint8_t number, void (*handler)()) {
  std::uint32_t ax = 0x2500u | number;
  const auto dx = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handler) & 0xFFFF);
  asm volatile("pushw %%ds\n\tpushw %%cs\n\tpopw %%ds\n\tint $0x21\n\tpopw %%ds"
               : "+a"(ax)
               : "d"(dx)
               : "memory", "cc");
}

// Paragraphs a new block may have and still lie within the data segment's 64 KB.
std::uint16_t near_room() {
  const auto end = static_cast<std::uint16_t>(process.data_segment + segment_paragraphs);
  return process.next_block < end ? static_cast<std::uint16_t>(end - process.next_block) : 0;
}

void release(std::uint16_t segment) {
  std::uint32_t ax = 0x4900, es = segment;
  asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tint $0x21\n\tpopw %%es"
               : "+a"(ax)
               : "r"(es)
               : "memory", "cc");
}

std::uint16_t program_paragraphs() {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(__program_paragraphs));
}

void copy_tail() {
  std::uint8_t count = detail::peek(process.prefix, tail_offset);
  if (count > sizeof process.tail - 1) count = sizeof process.tail - 1;
  detail::copy_from(process.prefix, tail_offset + 1, process.tail, count);
  process.tail[count] = tail_end;
}

void copy_own_path() {
  if (version().major < 3) return;  // the path is not there; the block stays empty
  const std::uint16_t environment = detail::peek_word(process.prefix, environment_offset);
  std::uint16_t at = 0;
  while (detail::peek(environment, at) != 0) {
    while (detail::peek(environment, at) != 0) ++at;
    ++at;
  }
  ++at;
  process.environment[1] = detail::peek(environment, at);
  process.environment[2] = detail::peek(environment, static_cast<std::uint16_t>(at + 1));
  at = static_cast<std::uint16_t>(at + 2);
  for (std::size_t i = 0; i < max_path - 1; ++i) {
    const std::uint8_t c = detail::peek(environment, static_cast<std::uint16_t>(at + i));
    if (c == 0) break;
    process.environment[3 + i] = c;
  }
}

}  // namespace

namespace detail {

std::uint16_t program_prefix() {
  return process.prefix;
}

}  // namespace detail

const std::uint8_t* command_tail() {
  return process.tail;
}

const std::uint8_t* environment_block() {
  return process.environment;
}

Version version() {
  detail::Registers r{0x3000, 0, 0, 0};
  detail::call_dos(r);
  return {static_cast<std::uint8_t>(r.ax), static_cast<std::uint8_t>(r.ax >> 8)};
}

void exit_process(std::uint8_t level) {
  detail::Registers r{static_cast<std::uint16_t>(0x4C00 | level), 0, 0, 0};
  detail::call_dos(r);
  __builtin_unreachable();
}

std::uint16_t reachable_paragraphs() {
  return near_room();
}

Allocation allocate(std::uint16_t paragraphs) {
  const std::uint16_t room = near_room();
  detail::Registers r{0x4800, paragraphs, 0, 0};
  if (detail::call_dos(r)) {
    return {nullptr, r.ax, r.bx};
  }
  const std::uint16_t segment = r.ax;
  if (segment <= process.data_segment || paragraphs > room ||
      segment > process.data_segment + segment_paragraphs - paragraphs) {
    release(segment);  // out of reach of near pointers
    return {nullptr, error_insufficient_memory, room};
  }
  process.next_block = static_cast<std::uint16_t>(segment + paragraphs + 1);
  const auto offset = static_cast<std::uintptr_t>(segment - process.data_segment) * 16;
  return {reinterpret_cast<std::uint8_t*>(offset), ok, 0};
}

std::uint16_t resize_program(std::uint16_t paragraphs) {
  // The block never gets smaller than the code, data and stack it holds.
  if (paragraphs < program_paragraphs()) paragraphs = program_paragraphs();
  std::uint32_t ax = 0x4A00, bx = paragraphs, es = process.prefix;
  bool carry;
  asm volatile("pushw %%es\n\tmovw %w3, %%es\n\tint $0x21\n\tpopw %%es"
               : "=@ccc"(carry), "+a"(ax), "+b"(bx)
               : "r"(es)
               : "memory");
  if (carry) return static_cast<std::uint16_t>(ax);
  process.next_block = static_cast<std::uint16_t>(process.prefix + paragraphs + 1);
  return ok;
}

}  // namespace dos

__attribute__((regparm(0))) void dos_start(std::uint32_t psp) {
  using dos::process;
  process.prefix = static_cast<std::uint16_t>(psp);
  process.data_segment = dos::data_segment();
  dos::copy_tail();
  dos::copy_own_path();
  dos::set_transfer_address(process.transfer_area);
  dos::set_vector(0x23, dos_break_handler);
  dos::set_vector(0x24, dos_critical_handler);
  dos::resize_program(0);
  program_main();
}

// The member being written goes; DOS restores both vectors from the segment prefix at exit.
void dos_on_break() {
  dos::detail::remove_created_files();
  dos::exit_process(dos::break_exit_level);
}
