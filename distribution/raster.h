// A small 256-colour raster for the gallery pictures: pixels, palette, a few drawing helpers
// and the bitmap writer. Everything is deterministic: the same calls give the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gallery {

struct Rgb {
  double r, g, b;  // 0.0 to 1.0
};

struct Picture {
  int width;
  int height;
  std::vector<std::uint8_t> pixels;
  std::array<std::array<std::uint8_t, 3>, 256> palette{};

  Picture(int w, int h)
      : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {}

  std::uint8_t& at(int x, int y) {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  void plot(int x, int y, std::uint8_t colour) {
    if (x >= 0 && y >= 0 && x < width && y < height) at(x, y) = colour;
  }
  void set_colour(int index, Rgb c);
  void fill(std::uint8_t colour);
};

// A repeatable pseudo-random sequence (xorshift32), so that every build draws the same picture.
struct Random {
  std::uint32_t state;
  explicit Random(std::uint32_t seed) : state(seed ? seed : 1u) {}
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  double unit() { return static_cast<double>(next() >> 8) / 16777216.0; }  // [0, 1)
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

// Palette entries first .. first + count - 1 from the cosine gradient a + b cos(2 pi (c t + d)).
void cosine_palette(Picture& p, int first, int count, Rgb a, Rgb b, Rgb c, Rgb d);
// Palette entries first .. first + count - 1 as a piecewise linear gradient through the stops
// (positions 0.0 to 1.0, ascending).
void ramp_palette(Picture& p, int first, int count,
                  const std::vector<std::pair<double, Rgb>>& stops);

void draw_line(Picture& p, int x0, int y0, int x1, int y1, std::uint8_t colour);
// Even-odd scanline fill of a closed polygon given by its corners.
void fill_polygon(Picture& p, const std::vector<std::pair<double, double>>& corners,
                  std::uint8_t colour);

// Writes the picture as an 8-bit BMP file; false (with a message on standard error) on failure.
bool write_bmp(const Picture& p, const std::string& path);

}  // namespace gallery
