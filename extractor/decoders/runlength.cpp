// Method 3: the 0x90 run-length scheme.
//
//   b (not 0x90)   the byte b, which becomes last_plain_byte
//   0x90 0x00      the byte 0x90 (last_plain_byte unchanged)
//   0x90 n         n - 1 more copies of last_plain_byte
//
// The state lives in three words of static data; init clears the escape and the owed run and
// leaves last_plain_byte as the previous member left it.
#include "extractor/decoders/runlength.h"

namespace zum::runlength {
namespace {

constexpr std::uint8_t escape = 0x90;

struct State {
  std::uint16_t escape_pending;
  std::uint16_t last_plain_byte;
  std::uint16_t run_left;
};

State state;

}  // namespace

void init() {
  state.escape_pending = 0;
  state.run_left = 0;
}

std::uint8_t expand(const std::uint8_t* in, std::uint16_t& inCount, std::uint8_t* out,
                    std::uint16_t& outCount, std::uint16_t last) {
  const std::uint8_t* const in_start = in;
  std::uint8_t* const out_start = out;
  const std::uint8_t* const in_end = in + inCount;
  std::uint8_t* const out_end = out + outCount;
  State s = state;
  const auto plain = static_cast<std::uint8_t>(s.last_plain_byte);

  // A run owed from the previous call goes out before any new input is taken.
  if (s.run_left != 0) {
    std::uint16_t n = s.run_left;
    if (n > out_end - out) n = static_cast<std::uint16_t>(out_end - out);
    for (std::uint16_t i = 0; i < n; ++i) *out++ = plain;
    s.run_left = static_cast<std::uint16_t>(s.run_left - n);
  }

  while (out != out_end && in != in_end) {
    const std::uint8_t b = *in++;
    if (s.escape_pending != 0) {
      s.escape_pending = 0;
      if (b == 0) {
        *out++ = escape;
      } else {
        std::uint16_t owed = static_cast<std::uint16_t>(b - 1);
        std::uint16_t n = owed;
        if (n > out_end - out) n = static_cast<std::uint16_t>(out_end - out);
        const auto repeat = static_cast<std::uint8_t>(s.last_plain_byte);
        for (std::uint16_t i = 0; i < n; ++i) *out++ = repeat;
        s.run_left = static_cast<std::uint16_t>(owed - n);
      }
    } else if (b == escape) {
      s.escape_pending = 1;
    } else {
      *out++ = b;
      s.last_plain_byte = b;
    }
  }

  const bool all_taken = in == in_end;
  inCount = static_cast<std::uint16_t>(in - in_start);
  outCount = static_cast<std::uint16_t>(out - out_start);
  state = s;
  return (all_taken && last != 0 && s.run_left == 0) ? 1 : 0;
}

}  // namespace zum::runlength
