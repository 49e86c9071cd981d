// zum-sfx-with-stub STUB ARCHIVE OUTPUT: a self-extracting file of ARCHIVE behind the extractor
// program STUB (any build of it), whatever the archive holds; for the benchmarks, which put the
// same archive behind two DOS extractors.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "archiver/sfx/sfx.h"

namespace {

std::vector<std::uint8_t> read_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zum-sfx-with-stub STUB ARCHIVE OUTPUT\n");
    return 2;
  }
  const std::vector<std::uint8_t> stub = read_bytes(argv[1]);
  const std::vector<std::uint8_t> archive = read_bytes(argv[2]);
  const zum::sfx::Image image = zum::sfx::build(stub, archive, argv[2]);
  if (!image.error.empty()) {
    std::fprintf(stderr, "zum-sfx-with-stub: %s\n", image.error.c_str());
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.bytes.data()),
            static_cast<std::streamsize>(image.bytes.size()));
  return out ? 0 : 1;
}
