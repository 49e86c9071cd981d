// Tables that live outside the data segment. On the host a region is plain memory; on DOS it is
// a segment of up to 64 KB, reached through FS (region 0) or GS (region 1), which an encoder
// loads from the segments its caller gave it at the start of every call. g++ does not take the
// __seg_fs and __seg_gs address spaces in C++, so the DOS form reads and writes them with
// segment-prefixed moves of its own.
//
// A Table<T, R, Offset> is an array of T (1, 2 or 4 bytes, little-endian) at a fixed offset in
// region R: get and put by index.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zum::archive {

// The most one region holds: a segment.
inline constexpr std::size_t region_limit = 65536;

#if defined(ZUM_PLATFORM_DOS)

// A region as the caller gives it: the paragraph number of a DOS memory block.
struct Region {
  std::uint16_t segment = 0;
};

// Points FS at the first region and GS at the second for the rest of the call.
inline void enter_regions(Region first, Region second) {
  asm volatile("movw %0, %%fs" : : "r"(first.segment));
  asm volatile("movw %0, %%gs" : : "r"(second.segment));
}

template <int R>
inline std::uint8_t far_load8(std::uint32_t at) {
  std::uint8_t v;
  if constexpr (R == 0)
    asm volatile("movb %%fs:(%1), %0" : "=q"(v) : "r"(at));
  else
    asm volatile("movb %%gs:(%1), %0" : "=q"(v) : "r"(at));
  return v;
}
template <int R>
inline std::uint16_t far_load16(std::uint32_t at) {
  std::uint16_t v;
  if constexpr (R == 0)
    asm volatile("movw %%fs:(%1), %0" : "=r"(v) : "r"(at));
  else
    asm volatile("movw %%gs:(%1), %0" : "=r"(v) : "r"(at));
  return v;
}
template <int R>
inline std::uint32_t far_load32(std::uint32_t at) {
  std::uint32_t v;
  if constexpr (R == 0)
    asm volatile("movl %%fs:(%1), %0" : "=r"(v) : "r"(at));
  else
    asm volatile("movl %%gs:(%1), %0" : "=r"(v) : "r"(at));
  return v;
}
template <int R>
inline void far_store8(std::uint32_t at, std::uint8_t v) {
  if constexpr (R == 0)
    asm volatile("movb %1, %%fs:(%0)" : : "r"(at), "q"(v));
  else
    asm volatile("movb %1, %%gs:(%0)" : : "r"(at), "q"(v));
}
template <int R>
inline void far_store16(std::uint32_t at, std::uint16_t v) {
  if constexpr (R == 0)
    asm volatile("movw %1, %%fs:(%0)" : : "r"(at), "r"(v));
  else
    asm volatile("movw %1, %%gs:(%0)" : : "r"(at), "r"(v));
}

template <int R>
inline void far_store32(std::uint32_t at, std::uint32_t v) {
  if constexpr (R == 0)
    asm volatile("movl %1, %%fs:(%0)" : : "r"(at), "r"(v));
  else
    asm volatile("movl %1, %%gs:(%0)" : : "r"(at), "r"(v));
}

template <class T, int R, std::uint32_t Offset>
struct Table {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4, "bytes, words or doublewords");
  Region region;  // unused: the segment register holds it during a call
  T get(std::uint32_t i) const {
    if constexpr (sizeof(T) == 1)
      return static_cast<T>(far_load8<R>(Offset + i));
    else if constexpr (sizeof(T) == 2)
      return static_cast<T>(far_load16<R>(Offset + 2 * i));
    else
      return static_cast<T>(far_load32<R>(Offset + 4 * i));
  }
  void put(std::uint32_t i, T v) const {
    if constexpr (sizeof(T) == 1)
      far_store8<R>(Offset + i, static_cast<std::uint8_t>(v));
    else if constexpr (sizeof(T) == 2)
      far_store16<R>(Offset + 2 * i, static_cast<std::uint16_t>(v));
    else
      far_store32<R>(Offset + 4 * i, static_cast<std::uint32_t>(v));
  }
  // How many of the n bytes from i equal those from j (n at least 1): one string compare.
  std::uint32_t common(std::uint32_t i, std::uint32_t j, std::uint32_t n) const
      requires(sizeof(T) == 1 && R == 0) {
    std::uint32_t a = Offset + i, b = Offset + j, left = n;
    bool equal;
    asm volatile(
        "pushw %%es\n\t"
        "pushw %%fs\n\t"
        "popw %%es\n\t"
        "cld\n\t"
        "repe cmpsb %%es:(%%edi), %%fs:(%%esi)\n\t"
        "popw %%es"
        : "=@ccz"(equal), "+S"(a), "+D"(b), "+c"(left)
        :
        : "memory");
    return equal ? n - left : n - left - 1;
  }
};

#else

// A region as the caller gives it: the first byte of a block of the size the encoder states.
struct Region {
  std::uint8_t* base = nullptr;
};

inline void enter_regions(Region, Region) {}

template <class T, int R, std::uint32_t Offset>
struct Table {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4, "bytes, words or doublewords");
  Region region;
  T get(std::uint32_t i) const {
    const std::uint8_t* p = region.base + Offset + sizeof(T) * i;
    std::uint32_t v = 0;
    for (unsigned k = 0; k < sizeof(T); ++k) v |= static_cast<std::uint32_t>(p[k]) << (8 * k);
    return static_cast<T>(v);
  }
  // How many of the n bytes from i equal those from j (n at least 1).
  std::uint32_t common(std::uint32_t i, std::uint32_t j, std::uint32_t n) const
      requires(sizeof(T) == 1) {
    const std::uint8_t* a = region.base + Offset + i;
    const std::uint8_t* b = region.base + Offset + j;
    std::uint32_t k = 0;
    while (k < n && a[k] == b[k]) ++k;
    return k;
  }
  void put(std::uint32_t i, T v) const {
    std::uint8_t* p = region.base + Offset + sizeof(T) * i;
    const auto u = static_cast<std::uint32_t>(v);
    for (unsigned k = 0; k < sizeof(T); ++k) p[k] = static_cast<std::uint8_t>(u >> (8 * k));
  }
};

#endif

// Fills n entries of a table from index `from` with v.
template <class Tab, class T>
inline void fill(const Tab& t, std::uint32_t from, std::uint32_t n, T v) {
  for (std::uint32_t i = 0; i < n; ++i) t.put(from + i, v);
}

}  // namespace zum::archive
