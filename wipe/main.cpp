// The screen wipe on the host. It takes no arguments: every word is passed over, except that the
// exact words --help and --version (the first of them given) print their text on standard
// output and end the program, before the screen is touched: with status 0, or 1 when the text
// could not be written.
#include <cstddef>
#include <cstdint>

#include "platform/host/start.h"
#include "platform/platform.h"
#include "wipe/wipe.h"

namespace {

constexpr dos::Handle standard_output = 1;

std::size_t length(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

bool same(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// Whether all of text went out; once a write has failed, nothing more is tried.
bool written = true;

void put(const char* text) {
  std::size_t left = length(text);
  while (written && left > 0) {
    const auto count = static_cast<std::uint16_t>(left < 0x4000 ? left : 0x4000);
    const dos::CountResult r = dos::write(standard_output, text, count);
    if (r.error != 0 || r.count == 0) written = false;
    text += r.count;
    left -= r.count;
  }
}

// The name the program was started by, without its folder (the package installs it under
// another name than the build's).
const char* own_name(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/') name = p + 1;
  }
  return *name != '\0' ? name : "wipe";
}

void show_usage(const char* name) {
  put("Usage: ");
  put(name);
  put("\n"
      "Clears the 80-column, 25-row text screen with an animation of a few\n"
      "seconds: an arrow runs round the screen in a shrinking spiral and erases\n"
      "what it passes, six double-lined boxes grow out of the centre, and the\n"
      "screen is cleared in the colours it had under the cursor. It takes no\n"
      "arguments, reads no keys and writes no files; run it in a terminal of at\n"
      "least 80 columns and 25 lines.\n"
      "  --help     show this text\n"
      "  --version  show the version\n");
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (same(argv[i], "--help")) {
      show_usage(own_name(argc > 0 && argv[0] != nullptr ? argv[0] : ""));
      return written ? 0 : 1;
    }
    if (same(argv[i], "--version")) {
      put("wipe (zum) " ZUM_VERSION "\n");
      return written ? 0 : 1;
    }
  }
  dos::host::start(argc, argv);
  wipe::run();
  return 0;
}
