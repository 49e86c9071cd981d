// Encodes a file into method-11 member data, or expands member data the way the extractor's
// pipeline calls the decoder (blocks of up to 65,024 bytes, room of 4,096), timing either.
//   bench_method11_tool encode IN OUT [--level N] [--threads N]
//   bench_method11_tool decode IN OUT
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "archiver/encoders/encoders.h"
#include "extractor/decoders/block_decoder.h"
#include "extractor/decoders/method11.h"

namespace {

// Read at its exact size, so that the tool's peak memory is the input once plus the coder's.
std::vector<std::uint8_t> read_file(const char* path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(std::max<std::streamoff>(f.tellg(), 0)));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return data;
}

void write_file(const char* path, const std::vector<std::uint8_t>& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::vector<std::uint8_t> expand_all(const std::vector<std::uint8_t>& data) {
  constexpr std::size_t block = 65024;
  std::vector<std::uint8_t> work(zum::work_area_size);
  std::vector<std::uint8_t> out;
  out.reserve(data.size() * 4);
  std::uint8_t room_buffer[4096];
  zum::method11::init(work.data());
  std::size_t pos = 0;
  for (;;) {
    std::size_t end = std::min(data.size(), (pos / block + 1) * block);
    auto in_count = static_cast<std::uint16_t>(end - pos);
    std::uint16_t out_count = sizeof room_buffer;
    std::uint16_t last = end == data.size() ? 1 : 0;
    std::uint8_t finished = zum::method11::expand(data.data() + pos, in_count, room_buffer,
                                                  out_count, work.data(), last);
    out.insert(out.end(), room_buffer, room_buffer + out_count);
    pos += in_count;
    if (finished == 1) return out;
  }
}

}  // namespace

int main(int argc, char** argv) {
  zum::encoders::Method11Options options;
  for (int i = 4; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--level") == 0) {
      options.level = static_cast<unsigned>(std::atoi(argv[i + 1]));
    } else if (std::strcmp(argv[i], "--threads") == 0) {
      options.threads = static_cast<unsigned>(std::atoi(argv[i + 1]));
    } else {
      argc = 0;
    }
  }
  if (argc < 4 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: %s encode|decode IN OUT [--level N] [--threads N]\n", argv[0]);
    return 2;
  }
  auto input = read_file(argv[2]);
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> output;
  if (std::strcmp(argv[1], "encode") == 0) {
    output = zum::encoders::encode_method11(input, options);
  } else {
    output = expand_all(input);
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::size_t raw = std::strcmp(argv[1], "encode") == 0 ? input.size() : output.size();
  std::fprintf(stderr, "%s %zu -> %zu bytes in %.3f s (%.1f MB/s of expanded data)\n", argv[1],
               input.size(), output.size(), s, raw / s / 1e6);
  write_file(argv[3], output);
  return 0;
}
