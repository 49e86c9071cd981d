// What each encoder states it takes (each beside its code), by method, for zum's memory budget;
// tests/archiver/encoders measures each against its encoder.
#include "archiver/encoders/encoders.h"

namespace zum::encoders {

std::uint64_t memory_need(format::Method method, std::uint64_t size, unsigned threads) {
  switch (method) {
    case format::Method::run_length:
      return method3_memory_need();
    case format::Method::lzw_width:
    case format::Method::lzw:
      return lzw_memory_need(threads);
    case format::Method::recycling_lzw:
      return method10_memory_need();
    case format::Method::tree_lz77:
      return method11_memory_need(size, threads);
    default:
      return 0;
  }
}

}  // namespace zum::encoders
