// A fuzz target built like every other, with undefined behaviour on purpose: the input "overflow"
// overflows a signed addition. Its run on that input must fail, which shows that the targets'
// flags make a sanitizer report a finding instead of a line in a log.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char trigger[] = "overflow";
  if (size == sizeof trigger - 1 && std::memcmp(data, trigger, size) == 0) {
    volatile int largest = INT_MAX;
    volatile int sum = largest + static_cast<int>(size);
    (void)sum;
  }
  return 0;
}
