// What zum says when an exception escapes: its message, without the name of its type. The
// C++ library's own handler names the type through the demangler, which would be the largest
// single part of the program.
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  static bool entered = false;
  if (!entered) {
    entered = true;
    if (const std::exception_ptr escaped = std::current_exception()) {
      try {
        std::rethrow_exception(escaped);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "zum: internal error: %s\n", e.what());
      } catch (...) {
        std::fputs("zum: internal error\n", stderr);
      }
    }
  }
  std::abort();
}

}  // namespace __gnu_cxx
