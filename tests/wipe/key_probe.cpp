// Shows a few words in PC colours, then reads keys with read_key until q and writes their codes,
// one line, to the file named first.
#include <stdio.h>

#include "platform/host/settings.h"
#include "wipe/screen.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  dos::host::start(argc, argv);
  FILE* out = ::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  const struct {
    std::uint16_t attribute;
    const char* text;
  } words[] = {
      {0x0700, "plain"}, {0x0F00, "bright"}, {0x1E00, "yellow-on-blue"}, {0xC100, "blink"}};
  for (int i = 0; i < 4; ++i) {
    wipe::text_attribute = words[i].attribute;
    wipe::put_cells(static_cast<std::int16_t>(i), 0, words[i].text);
  }
  const char* separator = "";
  std::uint16_t key = 0;
  do {
    key = wipe::read_key();
    ::fprintf(out, "%s%u", separator, key);
    separator = " ";
  } while (key != 'q' && key != wipe::key_escape);
  ::fputc('\n', out);
  ::fclose(out);
  return 0;
}
