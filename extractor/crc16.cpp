#include "extractor/crc16.h"

#include <array>

#include "platform/config.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define ZUM_CRC16_CLMUL 1
#endif

namespace zum {

namespace {

constexpr std::uint16_t reflected_polynomial = 0xA001;
constexpr int slices = 16;

using Table = std::array<std::array<std::uint16_t, 256>, slices>;

// Slice 0 is the byte-at-a-time table; slice k advances a byte through k further zero bytes, so
// that sixteen bytes fold into the CRC with sixteen lookups and no dependency between them.
constexpr void fill_tables(Table& t) {
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? (crc >> 1) ^ reflected_polynomial : crc >> 1;
    t[0][i] = static_cast<std::uint16_t>(crc);
  }
  for (int k = 1; k < slices; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      const std::uint16_t prev = t[k - 1][i];
      t[k][i] = static_cast<std::uint16_t>((prev >> 8) ^ t[0][prev & 0xFF]);
    }
  }
}

constexpr std::uint16_t update_bytewise(const Table& t, std::uint16_t crc, const std::uint8_t* data,
                                        std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    crc = static_cast<std::uint16_t>((crc >> 8) ^ t[0][(crc ^ data[i]) & 0xFF]);
  }
  return crc;
}

// The tables as the compiler works them out, for the checks; the program computes its own copy
// on first use, which costs less than 8 KB of program file.
constexpr Table reference_tables = [] {
  Table t{};
  fill_tables(t);
  return t;
}();

static_assert(reference_tables[0][0x00] == 0x0000);
static_assert(reference_tables[0][0x01] == 0xC0C1);
static_assert(reference_tables[0][0x02] == 0xC181);
static_assert(reference_tables[0][0x80] == 0xA001);
static_assert(reference_tables[0][0xFF] == 0x4040);

constexpr std::uint8_t check_input[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
static_assert(update_bytewise(reference_tables, 0, check_input, sizeof check_input) == 0xBB3D);

Table computed_tables;

const Table& filled_tables() {
  [[maybe_unused]] static const bool filled = (fill_tables(computed_tables), true);
  return computed_tables;
}

std::uint16_t update_bytewise(std::uint16_t crc, const std::uint8_t* data, std::size_t length) {
  return update_bytewise(filled_tables(), crc, data, length);
}

#ifdef ZUM_CRC16_CLMUL

// Folding with carry-less multiplication. A 16-byte block loaded little-endian holds the message
// bits in stream order, bit j standing for x^(127-j): the bit-reflected form of the CRC. The
// accumulator A = H x^64 + L is carried over D further bits as H (x^(D+64) mod P) + L (x^D mod P);
// a product of two reflected 64-bit values comes out multiplied by x, so the constants are taken
// one power lower. What is left is a 16-byte message whose CRC the table finishes.

constexpr std::uint32_t polynomial = 0x18005;  // x^16 + x^15 + x^2 + 1

constexpr std::uint16_t x_power_mod(unsigned n) {
  std::uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= polynomial;
  }
  return static_cast<std::uint16_t>(r);
}

// A polynomial of degree below 16 as a reflected 64-bit operand: x^d at bit 63 - d.
constexpr std::uint64_t reflected64(std::uint16_t p) {
  std::uint64_t r = 0;
  for (int d = 0; d < 16; ++d) {
    if (p & (1u << d)) r |= std::uint64_t{1} << (63 - d);
  }
  return r;
}

constexpr std::uint64_t fold_high(unsigned distance) {
  return reflected64(x_power_mod(distance + 63));
}
constexpr std::uint64_t fold_low(unsigned distance) {
  return reflected64(x_power_mod(distance - 1));
}

static_assert(x_power_mod(16) == 0x8005);
static_assert(x_power_mod(17) == ((0x8005u << 1) ^ 0x18005u));

constexpr std::size_t clmul_min_length = 128;

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i a, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(a, constants, 0x00),
                       _mm_clmulepi64_si128(a, constants, 0x11));
}

__attribute__((target("pclmul,sse2"))) std::uint16_t update_clmul(std::uint16_t crc,
                                                                  const std::uint8_t* data,
                                                                  std::size_t length) {
  const auto load = [](const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  // Low lane: the constant for the high half H; high lane: for L.
  const __m128i by512 =
      _mm_set_epi64x(static_cast<long long>(fold_low(512)), static_cast<long long>(fold_high(512)));
  const __m128i by128 =
      _mm_set_epi64x(static_cast<long long>(fold_low(128)), static_cast<long long>(fold_high(128)));

  __m128i a0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(crc));
  __m128i a1 = load(data + 16);
  __m128i a2 = load(data + 32);
  __m128i a3 = load(data + 48);
  data += 64;
  length -= 64;
  while (length >= 64) {
    a0 = _mm_xor_si128(fold(a0, by512), load(data));
    a1 = _mm_xor_si128(fold(a1, by512), load(data + 16));
    a2 = _mm_xor_si128(fold(a2, by512), load(data + 32));
    a3 = _mm_xor_si128(fold(a3, by512), load(data + 48));
    data += 64;
    length -= 64;
  }
  a1 = _mm_xor_si128(a1, fold(a0, by128));
  a2 = _mm_xor_si128(a2, fold(a1, by128));
  a3 = _mm_xor_si128(a3, fold(a2, by128));
  while (length >= 16) {
    a3 = _mm_xor_si128(fold(a3, by128), load(data));
    data += 16;
    length -= 16;
  }
  std::uint8_t rest[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), a3);
  return update_bytewise(update_bytewise(0, rest, sizeof rest), data, length);
}

// Asked of the processor itself (leaf 1: ECX bit 1 carry-less multiply, EDX bit 26 SSE2), so
// that no run-time support library is needed for the answer.
bool clmul_available() {
  static const bool available = [] {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (ecx & bit_PCLMUL) != 0 && (edx & bit_SSE2) != 0;
  }();
  return available;
}

#endif

// The small form: the byte-at-a-time table alone, computed into zeroed data at the first call.
std::uint16_t update_small(std::uint16_t crc, const std::uint8_t* data, std::size_t length) {
  static std::uint16_t table[256];
  if (table[1] == 0) {
    for (unsigned i = 0; i < 256; ++i) {
      unsigned c = i;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ reflected_polynomial : c >> 1;
      table[i] = static_cast<std::uint16_t>(c);
    }
  }
  for (std::size_t i = 0; i < length; ++i) {
    crc = static_cast<std::uint16_t>((crc >> 8) ^ table[(crc ^ data[i]) & 0xFF]);
  }
  return crc;
}

}  // namespace

std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* data, std::size_t length) {
  if (dos::small_code) return update_small(crc, data, length);
#ifdef ZUM_CRC16_CLMUL
  if (length >= clmul_min_length && clmul_available()) return update_clmul(crc, data, length);
#endif
  const Table& tables = filled_tables();
  while (length >= slices) {
    const unsigned low = (crc ^ data[0]) & 0xFF;
    const unsigned high = ((crc >> 8) ^ data[1]) & 0xFF;
    unsigned folded = tables[15][low] ^ tables[14][high];
    for (int k = 2; k < slices; ++k) folded ^= tables[slices - 1 - k][data[k]];
    crc = static_cast<std::uint16_t>(folded);
    data += slices;
    length -= slices;
  }
  return update_bytewise(crc, data, length);
}

}  // namespace zum
