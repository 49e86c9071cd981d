// Code page 437 as Unicode: how the PC's character set looks on a UTF-8 terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dos::host {

// Bytes 0x80-0xFF as characters (the console's translation on a UTF-8 terminal).
inline constexpr char32_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// The glyph a text-screen cell shows for each of the 256 character codes. Unlike console output,
// where 0x01-0x1F are control bytes, a cell draws them as the PC's symbols; 0 shows as a blank.
inline constexpr std::array<char32_t, 256> cp437_glyphs = [] {
  std::array<char32_t, 256> t{};
  constexpr char32_t low[32] = {
      0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
      0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
      0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
      0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
  };
  for (int i = 0; i < 32; ++i) t[i] = low[i];
  for (int i = 32; i < 127; ++i) t[i] = static_cast<char32_t>(i);
  t[127] = 0x2302;
  for (int i = 0; i < 128; ++i) t[128 + i] = cp437_high[i];
  return t;
}();

static_assert(cp437_high[0xB0 - 0x80] == 0x2591 && cp437_high[0xDB - 0x80] == 0x2588);
static_assert(cp437_high[0xC9 - 0x80] == 0x2554 && cp437_high[0xFF - 0x80] == 0x00A0);
static_assert(cp437_glyphs[0x01] == 0x263A && cp437_glyphs[0x7F] == 0x2302);
static_assert(cp437_glyphs['A'] == U'A' && cp437_glyphs[0xCD] == 0x2550);

// The same glyphs as one ASCII byte each, for a terminal that cannot show them: box lines as
// '+', '-' and '|', shades and blocks as '.', ':' and '#', letters without their accents. One
// byte a glyph, so that backspaces over a drawn bar still land where they should.
inline constexpr std::array<char, 256> cp437_ascii = [] {
  std::array<char, 256> t{};
  constexpr char low[33] = " @@*****#o#oodd*><|!PS-|^v><L-^v";
  for (int i = 0; i < 32; ++i) t[i] = low[i];
  for (int i = 32; i < 127; ++i) t[i] = static_cast<char>(i);
  t[127] = '^';
  constexpr char high[129] =
      "CueaaaaceeeiiiAA"   // 80
      "EaAooouuyOUcLYPf"   // 90
      "aiounNao?--%%!<>"   // A0
      ".:#|++++++|+++++"   // B0
      "++++-++++++++-++"   // C0
      "+++++++++++#####"   // D0
      "aBGnEoutOOOd8one"   // E0
      "=+><()/~o..vn2# ";  // F0
  for (int i = 0; i < 128; ++i) t[128 + i] = high[i];
  return t;
}();

static_assert(cp437_ascii[0xB0] == '.' && cp437_ascii[0xDB] == '#' && cp437_ascii[0xC9] == '+');
static_assert(cp437_ascii[0xCD] == '-' && cp437_ascii[0xBA] == '|' && cp437_ascii[0x10] == '>');
static_assert(cp437_ascii[0x1F] == 'v' && cp437_ascii[0x11] == '<' && cp437_ascii[0x1E] == '^');
static_assert(cp437_ascii[0xC4] == '-' && cp437_ascii[0xD9] == '+' && cp437_ascii[0xDF] == '#');

// Encodes one character as UTF-8 into out (room for 4 bytes); returns the number of bytes.
constexpr std::size_t utf8_encode(char32_t c, std::uint8_t* out) {
  if (c < 0x80) {
    out[0] = static_cast<std::uint8_t>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
    out[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
    out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
  out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace dos::host
