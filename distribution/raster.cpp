#include "raster.h"

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace gallery {

namespace {

std::uint8_t channel(double v) {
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
    const double t = count > 1 ? static_cast<double>(i) / static_cast<double>(count) : 0.0;
    p.set_colour(first + i, {a.r + b.r * std::cos(two_pi * (c.r * t + d.r)),
                             a.g + b.g * std::cos(two_pi * (c.g * t + d.g)),
                             a.b + b.b * std::cos(two_pi * (c.b * t + d.b))});
  }
}

void ramp_palette(Picture& p, int first, int count,
                  const std::vector<std::pair<double, Rgb>>& stops) {
  for (int i = 0; i < count; ++i) {
    const double t = count > 1 ? static_cast<double>(i) / static_cast<double>(count - 1) : 0.0;
    std::size_t k = 0;
    while (k + 2 < stops.size() && t > stops[k + 1].first) ++k;
    const auto& [t0, c0] = stops[k];
    const auto& [t1, c1] = stops[std::min(k + 1, stops.size() - 1)];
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
      if ((ay <= sy) != (by <= sy)) crossings.push_back(ax + (sy - ay) * (bx - ax) / (by - ay));
    }
    std::sort(crossings.begin(), crossings.end());
    for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
      const int from = std::max(0, static_cast<int>(std::ceil(crossings[i] - 0.5)));
      const int to = std::min(p.width - 1, static_cast<int>(std::floor(crossings[i + 1] - 0.5)));
      for (int x = from; x <= to; ++x) p.at(x, y) = colour;
    }
  }
}

bool write_gif(const Picture& p, const std::string& path) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (gif == nullptr) {
    std::fprintf(stderr, "cannot create %s: %s\n", path.c_str(), GifErrorString(error));
    return false;
  }
  GifColorType colours[256];
  for (std::size_t i = 0; i < 256; ++i) {
    colours[i] = {p.palette[i][0], p.palette[i][1], p.palette[i][2]};
  }
  ColorMapObject* map = GifMakeMapObject(256, colours);
  bool ok = map != nullptr && EGifPutScreenDesc(gif, p.width, p.height, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, p.width, p.height, false, nullptr) == GIF_OK;
  std::vector<GifPixelType> row(static_cast<std::size_t>(p.width));
  for (int y = 0; ok && y < p.height; ++y) {
    const auto* src = p.pixels.data() + static_cast<std::size_t>(y) * row.size();
    std::copy(src, src + row.size(), row.begin());
    ok = EGifPutLine(gif, row.data(), p.width) == GIF_OK;
  }
  if (!ok) std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), GifErrorString(gif->Error));
  GifFreeMapObject(map);
  if (EGifCloseFile(gif, &error) != GIF_OK) {
    std::fprintf(stderr, "cannot close %s: %s\n", path.c_str(), GifErrorString(error));
    ok = false;
  }
  return ok;
}

}  // namespace gallery
