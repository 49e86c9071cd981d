// In the static zum, the C library's sscanf is this small scanner: the library calls it only to
// read the TZ variable, and its own scanner would bring the whole of scanf and the
// floating-point readers into the program.
#include <cstdarg>

#include "archiver/scan.h"

extern "C" int __isoc99_sscanf(const char* text, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int stored = zum::scan_fields(text, format, args);
  va_end(args);
  return stored;
}
