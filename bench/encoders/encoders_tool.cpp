// Encodes a file with one of the streaming encoders, reading it in pieces of 16 KB and writing
// through 4 KB of room, as the DOS archiver will: the stream goes to standard output.
//   bench_encoders_tool METHOD FILE [DEPTH [NICE [PARSE]]]
// METHOD: 3, 8, 8:WIDTH, 9, 10, 11, 11s (surveyed); for method 11 the search depth, the nice
// length and the real parse (optimal or lazy) other than the defaults.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "archive/encoders/encoders.h"

namespace {

using namespace zum::archive;

constexpr std::size_t piece_size = 16384;
constexpr std::size_t room_size = 4096;

struct Output {
  std::uint8_t room[room_size];
  void put(std::size_t n) {
    if (n != 0 && std::fwrite(room, 1, n, stdout) != n) {
      std::perror("write");
      std::exit(1);
    }
  }
};

template <class Encoder>
void pump(Encoder& enc, std::FILE* in, Output& out) {
  static std::uint8_t piece[piece_size];
  for (;;) {
    const std::size_t n = std::fread(piece, 1, piece_size, in);
    for (std::size_t done = 0; done < n;) {
      const FeedResult r = enc.feed(piece + done, n - done, out.room, room_size);
      out.put(r.written);
      done += r.taken;
    }
    if (n < piece_size) break;
  }
  for (;;) {
    const FinishResult r = enc.finish(out.room, room_size);
    out.put(r.written);
    if (r.done) break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 6) {
    std::fprintf(stderr, "usage: bench_encoders_tool METHOD FILE [DEPTH [NICE [PARSE]]]\n");
    return 2;
  }
  const std::string method = argv[1];
  std::FILE* in = std::fopen(argv[2], "rb");
  if (in == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  auto first = std::make_unique<std::uint8_t[]>(region_limit);
  auto second = std::make_unique<std::uint8_t[]>(region_limit);
  const Region a{first.get()}, b{second.get()};
  Output out;
  if (method == "3") {
    Method3Encoder enc;
    enc.begin();
    pump(enc, in, out);
  } else if (method == "9" || method.rfind("8", 0) == 0) {
    LzwEncoder enc;
    const bool m8 = method[0] == '8';
    const unsigned width =
        method.size() > 2 ? static_cast<unsigned>(std::atoi(method.c_str() + 2)) : 12;
    if (!enc.begin(a, {m8, m8 ? width : 13})) {
      std::fprintf(stderr, "width must be 9 to 13\n");
      return 2;
    }
    pump(enc, in, out);
  } else if (method == "10") {
    Method10Encoder enc;
    enc.begin(a);
    pump(enc, in, out);
  } else if (method == "11" || method == "11s") {
    Method11Encoder enc;
    Method11Options options;
    if (argc > 3) options.depth = static_cast<unsigned>(std::atoi(argv[3]));
    if (argc > 4) options.nice = static_cast<unsigned>(std::atoi(argv[4]));
    if (argc > 5) options.optimal = std::strcmp(argv[5], "lazy") != 0;
    enc.begin(a, b, options);
    if (method == "11s") {
      static std::uint8_t piece[piece_size];
      for (std::size_t n; (n = std::fread(piece, 1, piece_size, in)) != 0;) enc.survey(piece, n);
      enc.end_survey();
      std::rewind(in);
    }
    pump(enc, in, out);
  } else {
    std::fprintf(stderr, "unknown method %s\n", argv[1]);
    return 2;
  }
  std::fclose(in);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
