// Writes a self-extracting file (the shipped extractor) holding one stored member of the given
// size, and the member's bytes as a plain file for comparison.
//   bench_make_stored_sfx SIZE SFX_PATH PLAIN_PATH
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

#include "archiver/sfx/sfx.h"
#include "extractor/crc16.h"
#include "extractor/extractor_image.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SIZE SFX_PATH PLAIN_PATH\n", argv[0]);
    return 2;
  }
  const auto size = static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10));
  std::vector<std::uint8_t> data(size);
  std::mt19937 rng(7);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());

  // The 29-byte header, the data, the end marker and the end record.
  std::uint8_t header[29] = {0x1A, 2, 'B', 'I', 'G', '.', 'D', 'A', 'T'};
  const auto put = [&header](int at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) header[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(15, static_cast<std::uint32_t>(size), 4);
  put(19, 0x1641, 2);
  put(21, 0, 2);
  put(23, zum::crc16_update(0, data.data(), data.size()), 2);
  put(25, static_cast<std::uint32_t>(size), 4);
  const std::uint8_t tail[4] = {0x1A, 0x00, 0xFE, 0x00};
  std::vector<std::uint8_t> archive(sizeof header + size + sizeof tail);
  std::copy(std::begin(header), std::end(header), archive.begin());
  std::copy(data.begin(), data.end(), archive.begin() + sizeof header);
  std::copy(std::begin(tail), std::end(tail), archive.end() - sizeof tail);

  const zum::sfx::Image image = zum::sfx::build(zum::extractor_image(), archive, "BENCH.ZUM");
  if (!image.error.empty()) {
    std::fprintf(stderr, "%s\n", image.error.c_str());
    return 1;
  }
  std::ofstream(argv[2], std::ios::binary)
      .write(reinterpret_cast<const char*>(image.bytes.data()),
             static_cast<std::streamsize>(image.bytes.size()));
  std::ofstream(argv[3], std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return 0;
}
