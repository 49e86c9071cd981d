// The method-10 decoder driven as the pipeline drives it (blocks of 32 KB, 4,096 bytes of room a
// call), and the encoder, on 8 MB of text-like and binary-like data.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "archiver/encoders/encoders.h"
#include "extractor/decoders/block_decoder.h"
#include "extractor/decoders/method10.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Built on the first call and shared by both benchmarks. The constant seed gives each run the same
// bytes. The first loop adds whole words and can run a few bytes past 6,000,000, but the second
// adds single bytes, so the total is exactly 8,000,000.
const Bytes& sample() {
  static const Bytes data = [] {
    static const char* const words[] = {
        "int ", "return ", "struct ", "const ",  "std::",   "uint8_t", "(", ") ",
        "{\n",  "}\n",     "  ",      "member ", "header ", "size",    "; "};
    std::mt19937 rng(1);
    Bytes out;
    while (out.size() < 6'000'000) {
      const std::string w = words[rng() % std::size(words)];
      out.insert(out.end(), w.begin(), w.end());
    }
    // Binary-like: small values, repeated records, some noise.
    while (out.size() < 8'000'000) {
      const std::uint32_t r = rng();
      out.push_back(static_cast<std::uint8_t>(r % 7 == 0 ? r >> 8 : r % 16));
    }
    return out;
  }();
  return data;
}

void BM_Method10Decode(benchmark::State& state) {
  const Bytes& data = sample();
  const Bytes stream = zum::encoders::encode_method10(data);
  Bytes work(zum::work_area_size);
  Bytes out(4096);
  for (auto _ : state) {
    // Every expand call of a pass gets this same work area, so it has to be set up again before
    // the stream is decoded from its start.
    zum::method10::init(work.data());
    std::size_t pos = 0;
    std::size_t produced = 0;
    std::uint8_t finished = 0;
    while (finished != 1) {
      const std::size_t block = std::min<std::size_t>(32768, stream.size() - pos);
      const std::uint16_t last = pos + block == stream.size() ? 1 : 0;
      std::size_t offset = 0;
      // The body runs at least once even for an empty block. When the input is used up but the
      // decoder has not finished, it is called again with no input and last set.
      do {
        // Both counts go in as limits and come back as amounts: bytes offered then bytes taken,
        // room then bytes written. They must therefore be set afresh before each call.
        auto in_count = static_cast<std::uint16_t>(block - offset);
        std::uint16_t out_count = 4096;
        finished = zum::method10::expand(stream.data() + pos + offset, in_count, out.data(),
                                         out_count, work.data(), last);
        offset += in_count;
        produced += out_count;
        benchmark::DoNotOptimize(out.data());
      } while (finished != 1 && offset < block);
      pos += block;
    }
    if (produced != data.size()) state.SkipWithError("wrong length");
  }
  // The rate counts expanded bytes, not stream bytes, so it compares directly with the encoder's.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Method10Decode)->Unit(benchmark::kMillisecond);

void BM_Method10Encode(benchmark::State& state) {
  const Bytes& data = sample();
  for (auto _ : state) benchmark::DoNotOptimize(zum::encoders::encode_method10(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Method10Encode)->Unit(benchmark::kMillisecond);

}  // namespace
