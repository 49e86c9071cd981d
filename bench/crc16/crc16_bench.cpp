// CRC-16 throughput: the project's CRC against a byte-at-a-time table over the same data.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "extractor/crc16.h"

namespace {

// Each entry is the CRC of one byte, worked low bit first. Entry 128 shifts down to 1 in seven
// steps, and the eighth gives 0xA001.
std::array<std::uint16_t, 256> bytewise_table() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    t[i] = static_cast<std::uint16_t>(crc);
  }
  return t;
}

const std::array<std::uint16_t, 256> table = bytewise_table();

std::uint16_t crc_bytewise(std::uint16_t crc, const std::uint8_t* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    // The low byte of the CRC and the data byte pick the entry, and the high byte moves down.
    crc = static_cast<std::uint16_t>((crc >> 8) ^ table[(crc ^ data[i]) & 0xFF]);
  }
  return crc;
}

const std::vector<std::uint8_t>& data() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(65024);  // the largest output buffer
    // The fixed seed gives both benchmarks the same bytes on every run.
    std::mt19937 rng(1);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
  }();
  return bytes;
}

// Compares both routines over the whole buffer and aborts on a difference, so that no speed is
// reported for unequal results.
void check_same() {
  const auto& d = data();
  if (zum::crc16_update(0, d.data(), d.size()) != crc_bytewise(0, d.data(), d.size())) {
    std::abort();
  }
}

void BM_Crc16(benchmark::State& state) {
  // Done before the loop, so the check is not timed.
  check_same();
  const auto& d = data();
  const auto n = static_cast<std::size_t>(state.range(0));
  // Without DoNotOptimize the unused result could let the call be removed.
  for (auto _ : state) benchmark::DoNotOptimize(zum::crc16_update(0, d.data(), n));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_Crc16Bytewise(benchmark::State& state) {
  const auto& d = data();
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(crc_bytewise(0, d.data(), n));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// Lengths must not exceed the 65024 bytes that data() holds.
BENCHMARK(BM_Crc16)->Arg(4096)->Arg(65024);
BENCHMARK(BM_Crc16Bytewise)->Arg(4096)->Arg(65024);

}  // namespace
