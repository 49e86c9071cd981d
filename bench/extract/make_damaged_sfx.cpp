// Writes a self-extracting file whose archive opens with a damaged stretch: JUNK bytes of 0x1A,
// each a marker whose header is not valid, then one stored member and the end marker. The
// extractor given as STUB carries it, so that a peer build can be timed on the same bytes.
//   bench_make_damaged_sfx JUNK STUB SFX_PATH
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "archiver/sfx/sfx.h"
#include "extractor/crc16.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s JUNK STUB SFX_PATH\n", argv[0]);
    return 2;
  }
  const auto junk = static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10));
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<std::uint8_t> stub((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
  if (stub.empty()) {
    std::fprintf(stderr, "%s: cannot read the stub %s\n", argv[0], argv[2]);
    return 1;
  }
  std::vector<std::uint8_t> archive(junk, 0x1A);
  const std::uint8_t data[] = {'a', 'f', 't', 'e', 'r', '\n'};
  std::uint8_t header[29] = {0x1A, 2, 'A', 'F', 'T', 'E', 'R', '.', 'T', 'X', 'T'};
  const auto put = [&header](int at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) header[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(15, sizeof data, 4);
  put(19, 0x1641, 2);
  put(23, zum::crc16_update(0, data, sizeof data), 2);
  put(25, sizeof data, 4);
  archive.insert(archive.end(), std::begin(header), std::end(header));
  archive.insert(archive.end(), std::begin(data), std::end(data));
  for (const std::uint8_t b : {0x1A, 0x00, 0xFE, 0x00}) archive.push_back(b);

  const zum::sfx::Image image = zum::sfx::build(stub, archive, "BENCH.ZUM");
  if (!image.error.empty()) {
    std::fprintf(stderr, "%s\n", image.error.c_str());
    return 1;
  }
  std::ofstream(argv[3], std::ios::binary)
      .write(reinterpret_cast<const char*>(image.bytes.data()),
             static_cast<std::streamsize>(image.bytes.size()));
  return 0;
}
