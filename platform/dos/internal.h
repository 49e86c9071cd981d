// What the DOS implementation files share among themselves; not for the programs.
#pragma once

#include <cstdint>

namespace dos::detail {

// The registers an INT 21h call takes and returns (the low 16 bits of each).
struct Registers {
  std::uint16_t ax;
  std::uint16_t bx;
  std::uint16_t cx;
  std::uint16_t dx;
};

// INT 21h with DS = ES = the data segment. Returns the carry flag: set when the call failed,
// with the DOS error code in ax.
inline bool call_dos(Registers& r) {
  bool carry;
  std::uint32_t ax = r.ax, bx = r.bx, cx = r.cx, dx = r.dx;
  asm volatile("int $0x21"
               : "=@ccc"(carry), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
               :
               : "esi", "edi", "memory");
  r = {static_cast<std::uint16_t>(ax), static_cast<std::uint16_t>(bx),
       static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(dx)};
  return carry;
}

// The 16-bit offset of a near pointer, as DS:DX takes it.
inline std::uint16_t near_offset(const void* p) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

// One byte or word at segment:offset, through FS (the compiled code never uses FS).
inline std::uint8_t peek(std::uint16_t segment, std::uint16_t offset) {
  std::uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(value)
               : "r"(static_cast<std::uint32_t>(segment)), "r"(static_cast<std::uint32_t>(offset))
               : "memory");
  return value;
}
inline std::uint16_t peek_word(std::uint16_t segment, std::uint16_t offset) {
  std::uint16_t value;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
               : "=r"(value)
               : "r"(static_cast<std::uint32_t>(segment)), "r"(static_cast<std::uint32_t>(offset))
               : "memory");
  return value;
}
// count bytes from segment:offset to a near buffer.
inline void copy_from(std::uint16_t segment, std::uint16_t offset, void* to, std::uint16_t count) {
  std::uint32_t si = offset, di = reinterpret_cast<std::uintptr_t>(to), cx = count;
  asm volatile("movw %w3, %%fs\n\trep movsb %%fs:(%%esi), %%es:(%%edi)"
               : "+S"(si), "+D"(di), "+c"(cx)
               : "r"(static_cast<std::uint32_t>(segment))
               : "memory");
}
inline void poke_word(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
  asm volatile("movw %w0, %%fs\n\tmovw %w2, %%fs:(%1)"
               :
               : "r"(static_cast<std::uint32_t>(segment)), "r"(static_cast<std::uint32_t>(offset)),
                 "r"(value)
               : "memory");
}

// The segment prefix of the running program.
std::uint16_t program_prefix();

// The file create() made last, while it is not closed, so that Ctrl-Break can remove it.
void note_created(std::int16_t handle, const char* path);
void note_closed(std::int16_t handle);
void remove_created_files();

}  // namespace dos::detail
