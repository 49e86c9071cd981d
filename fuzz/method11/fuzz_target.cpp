// libFuzzer entry for the method-11 decoder and encoder.
#include <cstddef>
#include <cstdint>

#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zum::fuzz::check_method11(data, size);
  return 0;
}
