// The few functions the compiler calls on its own (block copies and fills, the 64-bit bit
// count), as the freestanding programs have no C library.
#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* to, const void* from, std::size_t count) {
  void* d = to;
  asm volatile("rep movsb" : "+D"(d), "+S"(from), "+c"(count) : : "memory");
  return to;
}

void* memmove(void* to, const void* from, std::size_t count) {
  if (to <= from) return memcpy(to, from, count);
  auto* d = static_cast<std::uint8_t*>(to) + count - 1;
  const auto* s = static_cast<const std::uint8_t*>(from) + count - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
  return to;
}

void* memset(void* to, int value, std::size_t count) {
  void* d = to;
  asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
  return to;
}

int __ctzdi2(std::uint64_t value) {
  const auto low = static_cast<std::uint32_t>(value);
  if (low != 0) return __builtin_ctz(low);
  return 32 + __builtin_ctz(static_cast<std::uint32_t>(value >> 32));
}

}  // extern "C"
