// Tables that live outside the data segment. On the host a region is plain memory; on DOS it is
// a segment of up to 64 KB, reached through FS (region 0) or GS (region 1), which an encoder
// loads from the segments its caller gave it at the start of every call. g++ does not take the
// __seg_fs and __seg_gs address spaces in C++, so the DOS form reads and writes them with
// segment-prefixed moves of its own.
//
// A Table<T, R, Offset> is an array of T at a fixed offset in region R: get and put by index.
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

template <class T, int R, std::uint32_t Offset>
struct Table {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2, "tables hold bytes or words");
  Region region;  // unused: the segment register holds it during a call
  T get(std::uint32_t i) const {
    if constexpr (sizeof(T) == 1)
      return static_cast<T>(far_load8<R>(Offset + i));
    else
      return static_cast<T>(far_load16<R>(Offset + 2 * i));
  }
  void put(std::uint32_t i, T v) const {
    if constexpr (sizeof(T) == 1)
      far_store8<R>(Offset + i, static_cast<std::uint8_t>(v));
    else
      far_store16<R>(Offset + 2 * i, static_cast<std::uint16_t>(v));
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
  static_assert(sizeof(T) == 1 || sizeof(T) == 2, "tables hold bytes or words");
  Region region;
  T get(std::uint32_t i) const {
    const std::uint8_t* p = region.base + Offset + sizeof(T) * i;
    if constexpr (sizeof(T) == 1)
      return static_cast<T>(*p);
    else
      return static_cast<T>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
  }
  void put(std::uint32_t i, T v) const {
    std::uint8_t* p = region.base + Offset + sizeof(T) * i;
    p[0] = static_cast<std::uint8_t>(v);
    if constexpr (sizeof(T) == 2)
      p[1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
  }
};

#endif

// Fills n entries of a table from index `from` with v.
template <class Tab, class T>
inline void fill(const Tab& t, std::uint32_t from, std::uint32_t n, T v) {
  for (std::uint32_t i = 0; i < n; ++i) t.put(from + i, v);
}

}  // namespace zum::archive
