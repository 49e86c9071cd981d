/*
 * Builds a palette-indexed image in memory and serialises it as a bitmap. The drawing functions
 * store one-byte palette indices in the pixels, while the gradient functions change only palette
 * entries through set_colour. Neither half reads the other, so they may be prepared in either
 * order; write_bmp then copies both into one buffer and writes it in a single call.
 */
#include "raster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace gallery {

namespace {

std::uint8_t channel(double v) {
  // Clamping comes first because gradient sums can leave 0 to 1, and the narrowing cast would
  // wrap: 1.2 gives 255, 0.5 gives 128.
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

constexpr double two_pi = 6.283185307179586;

}  // namespace

void Picture::set_colour(int index, Rgb c) {
  palette[static_cast<std::size_t>(index)] = {channel(c.r), channel(c.g), channel(c.b)};
}

void Picture::fill(std::uint8_t colour) {
  std::fill(pixels.begin(), pixels.end(), colour);
}

void cosine_palette(Picture& p, int first, int count, Rgb a, Rgb b, Rgb c, Rgb d) {
  for (int i = 0; i < count; ++i) {
    // Dividing by count leaves out t = 1, so with whole-number frequencies a cycling palette does
    // not repeat its first colour: four entries get 0, 0.25, 0.5 and 0.75.
    const double t = count > 1 ? static_cast<double>(i) / static_cast<double>(count) : 0.0;
    p.set_colour(first + i, {a.r + b.r * std::cos(two_pi * (c.r * t + d.r)),
                             a.g + b.g * std::cos(two_pi * (c.g * t + d.g)),
                             a.b + b.b * std::cos(two_pi * (c.b * t + d.b))});
  }
}

void ramp_palette(Picture& p, int first, int count,
                  const std::vector<std::pair<double, Rgb>>& stops) {
  for (int i = 0; i < count; ++i) {
    // Here the last entry must land on the final stop, hence count - 1: five entries get 0, 0.25,
    // 0.5, 0.75 and 1.
    const double t = count > 1 ? static_cast<double>(i) / static_cast<double>(count - 1) : 0.0;
    // Finds the segment holding t, stopping at the last pair. At least one stop is required; with
    // exactly one, both ends are that stop and f is 0.
    std::size_t k = 0;
    while (k + 2 < stops.size() && t > stops[k + 1].first) ++k;
    const auto& [t0, c0] = stops[k];
    const auto& [t1, c1] = stops[std::min(k + 1, stops.size() - 1)];
    // Two stops at the same position would divide by zero; the clamp holds the end colours outside
    // the stops.
    const double f = t1 > t0 ? std::clamp((t - t0) / (t1 - t0), 0.0, 1.0) : 0.0;
    p.set_colour(first + i,
                 {c0.r + (c1.r - c0.r) * f, c0.g + (c1.g - c0.g) * f, c0.b + (c1.b - c0.b) * f});
  }
}

void draw_line(Picture& p, int x0, int y0, int x1, int y1, std::uint8_t colour) {
  const int dx = std::abs(x1 - x0);
  const int dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    p.plot(x0, y0, colour);
    if (x0 == x1 && y0 == y1) break;
    // Both tests use the error from before either step, so one pass can move diagonally. From
    // (0,0) to (3,1) the pixels are (0,0), (1,0), (2,1), (3,1).
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

void fill_polygon(Picture& p, const std::vector<std::pair<double, double>>& corners,
                  std::uint8_t colour) {
  std::vector<double> crossings;
  const std::size_t n = corners.size();
  for (int y = 0; y < p.height; ++y) {
    const double sy = y + 0.5;
    crossings.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const auto [ax, ay] = corners[i];
      const auto [bx, by] = corners[(i + 1) % n];
      // The half-open test counts a corner on the scanline once where the outline passes through
      // it, and drops horizontal edges, whose by - ay would be zero.
      if ((ay <= sy) != (by <= sy)) crossings.push_back(ax + (sy - ay) * (bx - ax) / (by - ay));
    }
    std::sort(crossings.begin(), crossings.end());
    for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
      // A pixel is filled when its centre lies between the crossings: 2.0 and 5.0 give pixels 2 to
      // 4. The limits matter because at() does no bounds check.
      const int from = std::max(0, static_cast<int>(std::ceil(crossings[i] - 0.5)));
      const int to = std::min(p.width - 1, static_cast<int>(std::floor(crossings[i + 1] - 0.5)));
      for (int x = from; x <= to; ++x) p.at(x, y) = colour;
    }
  }
}

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

}  // namespace

bool write_bmp(const Picture& p, const std::string& path) {
  // An uncompressed 8-bit Windows bitmap: file header, 40-byte info header, 256 palette entries
  // (blue, green, red, 0), then the rows from the bottom up, each padded to four bytes.
  const auto width = static_cast<std::uint32_t>(p.width);
  const auto height = static_cast<std::uint32_t>(p.height);
  // Rounds up to a multiple of four: a width of 5 gives 8.
  const std::uint32_t stride = (width + 3) / 4 * 4;
  const std::uint32_t pixels_at = 14 + 40 + 256 * 4;
  const std::uint32_t file_size = pixels_at + stride * height;
  std::vector<std::uint8_t> out;
  out.reserve(file_size);
  out.push_back('B');
  out.push_back('M');
  put32(out, file_size);
  put32(out, 0);
  put32(out, pixels_at);
  put32(out, 40);
  put32(out, width);
  put32(out, height);
  put16(out, 1);  // planes
  put16(out, 8);  // bits per pixel
  put32(out, 0);  // no compression
  put32(out, stride * height);
  put32(out, 2835);  // 72 dots per inch, both ways
  put32(out, 2835);
  put32(out, 256);  // colours used
  put32(out, 0);    // all of them important
  for (const auto& c : p.palette) {
    out.push_back(c[2]);
    out.push_back(c[1]);
    out.push_back(c[0]);
    out.push_back(0);
  }
  // The test precedes the decrement, so the unsigned counter ends after row 0.
  for (std::uint32_t y = height; y-- > 0;) {
    const auto* row = p.pixels.data() + static_cast<std::size_t>(y) * width;
    out.insert(out.end(), row, row + width);
    out.insert(out.end(), stride - width, 0);
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "cannot create %s\n", path.c_str());
    return false;
  }
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose stands first so that the file is closed even after a short write, and a failed final
  // flush counts as failure.
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace gallery
