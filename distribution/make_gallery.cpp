// Draws the pictures that GALLERY carries.
//
//   make_gallery OUTDIR NAME.BMP...
//
// Each name selects one picture; unknown names are an error. The same build always writes the
// same bytes: no clock, no environment, a fixed pseudo-random sequence per picture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "raster.h"

namespace gallery {
namespace {

constexpr double pi = 3.141592653589793;

// Escape-time iteration of z -> z^2 + c (or the burning-ship variant) from z0. Result: the
// smooth iteration count, or -1 when the orbit stays bounded for max_iter steps.
double escape(double zr, double zi, double cr, double ci, int max_iter, bool ship = false) {
  for (int n = 0; n < max_iter; ++n) {
    const double rr = zr * zr;
    const double ii = zi * zi;
    // The limit is on the squared modulus, so the orbit counts as escaped beyond |z| = 256. At
    // that point log2 |z| is 8 and nu is 3, which makes the result n - 2. The large radius keeps
    // the fractional count smooth from one step to the next.
    if (rr + ii > 65536.0) {
      const double nu = std::log2(0.5 * std::log2(rr + ii));
      // A start that is already outside gives a negative count at n = 0; clamping it to 0 keeps it
      // apart from the -1 that means bounded.
      return std::max(0.0, n + 1 - nu);
    }
    if (ship) {
      zi = std::fabs(2.0 * zr * zi) + ci;
    } else {
      zi = 2.0 * zr * zi + ci;
    }
    // zi is updated first because it needs the old zr; rr and ii were saved above, so zr can then
    // be overwritten.
    zr = rr - ii + cr;
  }
  return -1.0;
}

// Palette index 1..255 cycling with the smooth count; 0 stays for the bounded set.
std::uint8_t band(double mu, double scale) {
  if (mu < 0) return 0;
  // With scale 3, a count of 100 gives 300 % 255 = 45 and so index 46, while 85 gives 255 % 255 =
  // 0 and index 1. The remainder is at most 254, so index 0 is never hit.
  return static_cast<std::uint8_t>(1 + static_cast<long>(mu * scale) % 255);
}

// Callers pass 0 and 256 for the whole table, or 1 and 255 where index 0 has a background colour
// of its own.
void rainbow(Picture& p, int first, int count) {
  cosine_palette(p, first, count, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {1, 1, 1}, {0.0, 0.33, 0.67});
}

// A Mandelbrot view centred on (cx, cy), width w in the complex plane.
Picture mandelbrot(int width, int height, double cx, double cy, double w, int max_iter,
                   double scale) {
  Picture p(width, height);
  p.set_colour(0, {0, 0, 0});
  // The first and last stops are the same colour, so the wrap in band from 255 back to 1 leaves no
  // visible seam.
  ramp_palette(p, 1, 255,
               {{0.0, {0.0, 0.03, 0.2}},
                {0.2, {0.1, 0.4, 0.8}},
                {0.4, {0.95, 0.95, 1.0}},
                {0.6, {1.0, 0.7, 0.0}},
                {0.8, {0.4, 0.1, 0.0}},
                {1.0, {0.0, 0.03, 0.2}}});
  // One step serves both axes, so w fixes the height too: 3.2 across 640 pixels is 0.005 a pixel,
  // and 480 rows then cover 2.4.
  const double step = w / width;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double cr = cx + (x - width / 2.0) * step;
      // Rows count downwards while the imaginary axis points up, hence the minus.
      const double ci = cy - (y - height / 2.0) * step;
      p.at(x, y) = band(escape(0, 0, cr, ci, max_iter), scale);
    }
  }
  return p;
}

// Here c is the same for the whole picture and the pixel supplies the starting point z0, the
// reverse of mandelbrot. The view is centred on the origin. Stops that begin and end in one colour
// hide the wrap in band.
Picture julia(int width, int height, double cr, double ci, double w, int max_iter, double scale,
              const std::vector<std::pair<double, Rgb>>& stops) {
  Picture p(width, height);
  p.set_colour(0, {0.02, 0.02, 0.06});
  ramp_palette(p, 1, 255, stops);
  const double step = w / width;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double zr = (x - width / 2.0) * step;
      const double zi = -(y - height / 2.0) * step;
      p.at(x, y) = band(escape(zr, zi, cr, ci, max_iter), scale);
    }
  }
  return p;
}

Picture burning_ship() {
  Picture p(320, 200);
  p.set_colour(0, {0, 0, 0});
  ramp_palette(p, 1, 255,
               {{0.0, {0.05, 0.0, 0.0}},
                {0.3, {0.6, 0.1, 0.0}},
                {0.6, {1.0, 0.6, 0.1}},
                {0.85, {1.0, 0.95, 0.6}},
                {1.0, {1.0, 1.0, 1.0}}});
  const double cx = -1.762, cy = -0.028, w = 0.09;
  const double step = w / 320;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const double cr = cx + (x - 160) * step;
      // Unlike in mandelbrot, the imaginary part grows downwards here, which puts the ship upright
      // on the screen.
      const double ci = cy + (y - 100) * step;
      const double mu = escape(0, 0, cr, ci, 400, true);
      // This palette does not cycle: a count of 10 gives index 61, and from about 42.4 up
      // everything stays at 255, the white end.
      p.at(x, y) = mu < 0 ? 0 : static_cast<std::uint8_t>(1 + std::min(254.0, mu * 6.0));
    }
  }
  return p;
}

// Newton's method on z^3 = 1: the basin of each root in its own hue, darker the slower.
Picture newton() {
  Picture p(320, 200);
  p.set_colour(0, {0, 0, 0});
  const Rgb hues[3] = {{1.0, 0.35, 0.2}, {0.25, 0.85, 0.35}, {0.3, 0.45, 1.0}};
  // Each root owns 85 consecutive entries, 1..85, 86..170 and 171..255, running from 15 percent
  // brightness to full. Index 0 is kept for points that reach no root.
  for (int k = 0; k < 3; ++k) {
    for (int s = 0; s < 85; ++s) {
      const double f = 0.15 + 0.85 * s / 84.0;
      p.set_colour(1 + k * 85 + s, {hues[k].r * f, hues[k].g * f, hues[k].b * f});
    }
  }
  const double roots[3][2] = {{1, 0}, {-0.5, 0.8660254037844386}, {-0.5, -0.8660254037844386}};
  const double step = 4.0 / 320;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      double zr = (x - 160) * step;
      double zi = -(y - 100) * step;
      std::uint8_t colour = 0;
      // A non-zero colour ends the search, so a point that comes near no root within 60 steps
      // stays 0.
      for (int n = 0; n < 60 && colour == 0; ++n) {
        for (int k = 0; k < 3; ++k) {
          const double dr = zr - roots[k][0];
          const double di = zi - roots[k][1];
          if (dr * dr + di * di < 1e-6) {
            // Arriving at n = 0 gives the brightest entry of the root's band, 85 for the first
            // root. Each further step costs 4 entries, and from n = 21 on the darkest one, 1 for
            // the first root, is used.
            colour = static_cast<std::uint8_t>(1 + k * 85 + 84 - std::min(84, n * 4));
          }
        }
        // z - (z^3 - 1) / (3 z^2) = (2 z^3 + 1) / (3 z^2)
        const double r2 = zr * zr - zi * zi;
        const double i2 = 2 * zr * zi;
        const double r3 = r2 * zr - i2 * zi;
        const double i3 = r2 * zi + i2 * zr;
        const double nr = 2 * r3 + 1, ni = 2 * i3;
        const double dr = 3 * r2, di = 3 * i2;
        const double dd = dr * dr + di * di;
        // The derivative is zero at the origin, which is exactly pixel (160, 100). Without this
        // exit the division below would produce NaN; the pixel keeps colour 0.
        if (dd == 0) break;
        // Complex division: numerator times the conjugate of the denominator, over the
        // denominator's squared modulus.
        zr = (nr * dr + ni * di) / dd;
        zi = (ni * dr - nr * di) / dd;
      }
      p.at(x, y) = colour;
    }
  }
  return p;
}

// The Lyapunov exponent of the logistic map with the rate alternating by the sequence AB.
Picture lyapunov() {
  Picture p(320, 200);
  // The table is split at 128: the lower half shows negative exponents, where the map settles, and
  // the upper half positive ones, where it is chaotic.
  ramp_palette(p, 0, 128,
               {{0.0, {1.0, 0.95, 0.55}}, {0.5, {0.95, 0.6, 0.05}}, {1.0, {0.25, 0.08, 0.0}}});
  ramp_palette(p, 128, 128, {{0.0, {0.0, 0.0, 0.0}}, {1.0, {0.2, 0.45, 0.9}}});
  const char* sequence = "AB";
  const std::size_t length = std::strlen(sequence);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // The rate a runs from 2 at the left towards 4 at the right, and b from 4 at the top down
      // towards 2. Rates up to 4 keep v within 0..1.
      const double a = 2.0 + 2.0 * x / 320.0;
      const double b = 4.0 - 2.0 * y / 200.0;
      double v = 0.5, sum = 0;
      const int warm = 50, count = 250;
      for (int n = 0; n < warm + count; ++n) {
        const double r = sequence[static_cast<std::size_t>(n) % length] == 'A' ? a : b;
        v = r * v * (1 - v);
        // The first 50 steps only let v settle and are not counted. The tiny addend keeps the
        // logarithm finite when v is 0.5 and the slope is zero.
        if (n >= warm) sum += std::log(std::fabs(r * (1 - 2 * v)) + 1e-12);
      }
      const double l = sum / count;
      if (l < 0) {
        // Both branches cap at 127, so neither can leave its half of the palette. The caps are
        // reached at about l = -1.41 here and l = 0.635 below.
        p.at(x, y) = static_cast<std::uint8_t>(std::min(127.0, -l * 90.0));
      } else {
        p.at(x, y) = static_cast<std::uint8_t>(128 + std::min(127.0, l * 200.0));
      }
    }
  }
  return p;
}

// Diamond-square height field, coloured with a cycling palette.
Picture plasma() {
  // 2^9 + 1, so that step halves evenly from 512 to 2 and each midpoint falls on a grid point.
  constexpr int size = 513;
  std::vector<double> h(size * size);
  auto at = [&](int x, int y) -> double& { return h[static_cast<std::size_t>(y * size + x)]; };
  Random rng(0x5eed1991u);
  at(0, 0) = at(size - 1, 0) = at(0, size - 1) = at(size - 1, size - 1) = 0.5;
  double spread = 0.5;
  // Each round first sets the centres of the squares and then the midpoints of their edges. The
  // second pass reads the centres just written, so the two cannot be swapped. The random part
  // shrinks to 55 percent from round to round.
  for (int step = size - 1; step > 1; step /= 2, spread *= 0.55) {
    const int half = step / 2;
    for (int y = half; y < size; y += step) {
      for (int x = half; x < size; x += step) {
        at(x, y) = (at(x - half, y - half) + at(x + half, y - half) + at(x - half, y + half) +
                    at(x + half, y + half)) /
                       4 +
                   (rng.unit() - 0.5) * spread;
      }
    }
    for (int y = 0; y < size; y += half) {
      // Even rows of the half grid hold corners, so their new points start at half; odd rows hold
      // centres, so theirs start at 0.
      for (int x = (y / half) % 2 == 0 ? half : 0; x < size; x += step) {
        double sum = 0;
        int n = 0;
        // A point on the border has three neighbours instead of four. Counting them in n keeps the
        // average right there.
        if (x >= half) sum += at(x - half, y), ++n;
        if (x + half < size) sum += at(x + half, y), ++n;
        if (y >= half) sum += at(x, y - half), ++n;
        if (y + half < size) sum += at(x, y + half), ++n;
        at(x, y) = sum / n + (rng.unit() - 0.5) * spread;
      }
    }
  }
  Picture p(320, 200);
  rainbow(p, 0, 256);
  // The range is taken over just the 320 by 200 corner that is shown, so the picture uses all of
  // its colours whatever the rest of the field holds.
  double lo = 1e9, hi = -1e9;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) lo = std::min(lo, at(x, y)), hi = std::max(hi, at(x, y));
  }
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const double t = (at(x, y) - lo) / (hi - lo);
      // The height runs through the palette twice: t = 0.25 gives 127, t = 0.5 gives 255, and t =
      // 1 gives 511 % 256 = 255 again.
      p.at(x, y) = static_cast<std::uint8_t>(static_cast<int>(t * 511.0) % 256);
    }
  }
  return p;
}

// Interfering sine waves.
Picture waves() {
  Picture p(320, 200);
  cosine_palette(p, 0, 256, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {1.0, 1.0, 0.5}, {0.8, 0.9, 0.3});
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const double dx = x - 160.0, dy = y - 100.0;
      const double v = std::sin(x / 16.0) + std::sin(y / 11.0) + std::sin((x + y) / 23.0) +
                       std::sin(std::sqrt(dx * dx + dy * dy) / 9.0);
      // The four sines add up to between -4 and 4, which maps to 0..256; the mask turns a possible
      // 256 into 0.
      p.at(x, y) = static_cast<std::uint8_t>(static_cast<int>((v + 4.0) * 32.0) & 255);
    }
  }
  return p;
}

// Pascal's triangle modulo 2: the odd binomial coefficients.
Picture sierpinski() {
  Picture p(512, 256);
  ramp_palette(p, 1, 128, {{0.0, {1.0, 1.0, 0.6}}, {0.5, {1.0, 0.5, 0.2}}, {1.0, {0.8, 0.1, 0.4}}});
  ramp_palette(p, 129, 127, {{0.0, {0.0, 0.02, 0.1}}, {1.0, {0.05, 0.1, 0.3}}});
  for (int r = 0; r < 256; ++r) {
    for (int x = 0; x < 512; ++x) {
      // Entries are two pixels wide and row r starts at x = 256 - r, so each row moves half an
      // entry to the left and the triangle stays centred.
      const int shifted = x - (256 - r);
      const int c = shifted / 2;
      // The sign has to be tested on shifted, not on c: -1 / 2 is 0 in integer division and would
      // pass as the first entry.
      const bool inside = shifted >= 0 && c <= r;
      // By Lucas' theorem C(r, c) is odd exactly when each set bit of c is also set in r. For r =
      // 5, c = 1 passes (the value is 5), and c = 2 fails (the value is 10).
      const bool odd = inside && (c & r) == c;
      // Odd entries go from index 1 in the top row to 128 in the bottom one, the background from
      // 255 down to 129, so the two ramps never mix.
      p.at(x, r) = static_cast<std::uint8_t>(odd ? 1 + r * 127 / 255 : 129 + (255 - r) * 126 / 255);
    }
  }
  return p;
}

// The carpet of five levels, each level's holes in its own colour.
Picture carpet() {
  // 486 is 2 * 3^5: five levels of thirds, each smallest cell drawn as 2 by 2 pixels.
  Picture p(486, 486);
  const Rgb holes[5] = {
      {0.05, 0.05, 0.2}, {0.1, 0.2, 0.5}, {0.2, 0.45, 0.75}, {0.5, 0.75, 0.9}, {0.9, 0.95, 1.0}};
  for (int i = 0; i < 5; ++i) p.set_colour(1 + i, holes[i]);
  ramp_palette(p, 16, 240,
               {{0.0, {0.9, 0.3, 0.1}}, {0.5, {0.95, 0.75, 0.2}}, {1.0, {0.5, 0.15, 0.35}}});
  for (int y = 0; y < 486; ++y) {
    for (int x = 0; x < 486; ++x) {
      int u = x / 2, v = y / 2, level = 0;
      for (int l = 1; l <= 5 && level == 0; ++l) {
        // The loop looks at one base-3 digit of u and v at a time, finest first, and a cell is a
        // hole where both are 1. It stops at the first hit, so the smallest hole wins: the centre,
        // u = v = 121, has only ones as digits and gets level 5, not 1.
        if (u % 3 == 1 && v % 3 == 1) level = 6 - l;
        u /= 3;
        v /= 3;
      }
      // x + y is at most 970, so solid cells use 16..255 and stay clear of the hole colours 1..5.
      p.at(x, y) = static_cast<std::uint8_t>(level ? level : 16 + (x + y) * 239 / 970);
    }
  }
  return p;
}

// The fern of four affine maps, drawn by the chaos game as a density.
Picture fern() {
  Picture p(320, 400);
  ramp_palette(p, 0, 256,
               {{0.0, {0.02, 0.04, 0.02}},
                {0.25, {0.05, 0.3, 0.05}},
                {0.7, {0.3, 0.8, 0.2}},
                {1.0, {0.9, 1.0, 0.7}}});
  std::vector<int> hits(320 * 400);
  Random rng(0xfe4e1991u);
  double x = 0, y = 0;
  for (int n = 0; n < 600000; ++n) {
    // The four maps are chosen with weights of 1, 85, 7 and 7 percent. The order and number of
    // draws fix the picture, so an extra call to rng would change it.
    const int r = rng.below(100);
    double nx, ny;
    if (r < 1) {
      nx = 0;
      ny = 0.16 * y;
    } else if (r < 86) {
      nx = 0.85 * x + 0.04 * y;
      ny = -0.04 * x + 0.85 * y + 1.6;
    } else if (r < 93) {
      nx = 0.2 * x - 0.26 * y;
      ny = 0.23 * x + 0.22 * y + 1.6;
    } else {
      nx = -0.15 * x + 0.28 * y;
      ny = 0.26 * x + 0.24 * y + 0.44;
    }
    x = nx;
    y = ny;
    const int px = static_cast<int>(160 + x * 38);
    // The fern's y points up, so it is subtracted from a foot line at row 390.
    const int py = static_cast<int>(390 - y * 38);
    if (px >= 0 && px < 320 && py >= 0 && py < 400) ++hits[static_cast<std::size_t>(py * 320 + px)];
  }
  const int top = *std::max_element(hits.begin(), hits.end());
  for (std::size_t i = 0; i < hits.size(); ++i) {
    // The logarithm keeps thinly hit pixels visible beside the densest ones; log1p maps a count of
    // 0 to index 0. The index of hits is used for pixels directly, so both must run row by row
    // with the same width.
    p.pixels[i] = static_cast<std::uint8_t>(255.0 * std::log1p(hits[i]) / std::log1p(top));
  }
  return p;
}

// The dragon curve of 2^13 unit steps, coloured along its length.
Picture dragon() {
  Picture p(320, 200);
  p.set_colour(0, {0.03, 0.03, 0.08});
  rainbow(p, 1, 255);
  constexpr int steps = 1 << 12;
  std::vector<std::pair<int, int>> pts{{0, 0}};
  int dir = 0;
  const int dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
  for (int i = 1; i <= steps; ++i) {
    pts.push_back({pts.back().first + dx[dir], pts.back().second + dy[dir]});
    // The turn after step i: right when the bit above the lowest set bit of i is 0.
    const int turn_left = ((i & -i) << 1 & i) != 0;
    // Adding 3 modulo 4 is a step back by one that never makes dir negative, so it stays a valid
    // index into dx and dy.
    dir = (dir + (turn_left ? 1 : 3)) % 4;
  }
  int minx = 0, maxx = 0, miny = 0, maxy = 0;
  for (auto [x, y] : pts) {
    minx = std::min(minx, x), maxx = std::max(maxx, x);
    miny = std::min(miny, y), maxy = std::max(maxy, y);
  }
  // The smaller factor fits the curve into 304 by 184, which leaves at least 8 pixels on each
  // side; ox and oy then centre it.
  const double scale = std::min(304.0 / (maxx - minx), 184.0 / (maxy - miny));
  const double ox = (320 - (maxx - minx) * scale) / 2 - minx * scale;
  const double oy = (200 - (maxy - miny) * scale) / 2 - miny * scale;
  const auto at = [&](std::size_t i, bool vertical) {
    return static_cast<int>(
        std::lround(vertical ? oy + pts[i].second * scale : ox + pts[i].first * scale));
  };
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    // i stays below pts.size(), so the index runs from 1 to 255 and never reaches the background's
    // 0.
    const auto colour = static_cast<std::uint8_t>(1 + i * 255 / pts.size());
    draw_line(p, at(i, false), at(i, true), at(i + 1, false), at(i + 1, true), colour);
  }
  return p;
}

// Returns the outline as a closed polygon without repeating the first point. Each pass turns every
// edge into four, so there are 3 * 4^depth points: 768 at depth 4.
std::vector<std::pair<double, double>> koch_flake(double cx, double cy, double radius, double angle,
                                                  int depth) {
  std::vector<std::pair<double, double>> pts;
  for (int k = 0; k < 3; ++k) {
    // The angle falls from corner to corner, so the corners run clockwise on the screen. The bumps
    // below point outwards only in this order; reversed, they would cut into the flake.
    const double a = angle - k * 2 * pi / 3;
    pts.push_back({cx + radius * std::cos(a), cy - radius * std::sin(a)});
  }
  for (int d = 0; d < depth; ++d) {
    std::vector<std::pair<double, double>> next;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const auto [ax, ay] = pts[i];
      const auto [bx, by] = pts[(i + 1) % pts.size()];
      const double ux = (bx - ax) / 3, uy = (by - ay) / 3;
      // The outward bump: the middle third turned by 60 degrees (clockwise on screen).
      const double px = ax + ux + (ux * 0.5 + uy * 0.8660254037844386);
      const double py = ay + uy + (uy * 0.5 - ux * 0.8660254037844386);
      // The end point b is left out because the next edge adds it as its own start.
      next.push_back({ax, ay});
      next.push_back({ax + ux, ay + uy});
      next.push_back({px, py});
      next.push_back({ax + 2 * ux, ay + 2 * uy});
    }
    pts = std::move(next);
  }
  return pts;
}

// Snowflakes within snowflakes, each turned against the one around it.
Picture koch() {
  Picture p(320, 200);
  // Indices 0..63 are the background glow and 64..70 the seven flakes.
  ramp_palette(p, 0, 64, {{0.0, {0.1, 0.1, 0.3}}, {1.0, {0.0, 0.0, 0.05}}});
  const Rgb flakes[7] = {{0.75, 0.9, 1.0}, {0.15, 0.3, 0.7}, {0.95, 0.95, 1.0}, {0.3, 0.2, 0.6},
                         {0.8, 0.85, 1.0}, {0.5, 0.2, 0.5},  {1.0, 0.9, 0.7}};
  for (int i = 0; i < 7; ++i) p.set_colour(64 + i, flakes[i]);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const double r = std::hypot(x - 160.0, y - 100.0);
      p.at(x, y) = static_cast<std::uint8_t>(std::min(63.0, r / 3.0));
    }
  }
  double radius = 92;
  // The largest flake comes first, since each later one is painted over it. The radius goes from
  // 92 down to about 8, and each flake is turned 30 degrees further than the last.
  for (int level = 0; level < 7; ++level) {
    fill_polygon(p, koch_flake(160, 100, radius, pi / 2 + level * pi / 6, 4),
                 static_cast<std::uint8_t>(64 + level));
    radius /= 1.5;
  }
  return p;
}

// Quarter-circle tiles in random orientation make winding paths.
Picture truchet() {
  Picture p(320, 200);
  p.set_colour(0, {0.05, 0.05, 0.12});
  cosine_palette(p, 1, 255, {0.6, 0.5, 0.5}, {0.4, 0.4, 0.5}, {1.0, 1.0, 1.0}, {0.0, 0.15, 0.3});
  constexpr int tile = 20;
  Random rng(0x7c4e7u);
  std::vector<int> flip(16 * 10);
  for (int& f : flip) f = rng.below(2);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int u = x % tile, v = y % tile;
      const bool f = flip[static_cast<std::size_t>((y / tile) * 16 + x / tile)] != 0;
      // The flag picks which pair of opposite corners holds the two arc centres: top left and
      // bottom right when it is clear, the other two when it is set.
      const double cx1 = 0, cy1 = f ? tile : 0, cx2 = tile, cy2 = f ? 0 : tile;
      const double d1 = std::hypot(u + 0.5 - cx1, v + 0.5 - cy1);
      const double d2 = std::hypot(u + 0.5 - cx2, v + 0.5 - cy2);
      // Both arcs have a radius of half a tile, so they meet the tile's sides at their middles.
      // That is why the paths join up whichever way the neighbouring tiles are turned.
      const double e = std::min(std::fabs(d1 - tile / 2.0), std::fabs(d2 - tile / 2.0));
      p.at(x, y) = e < 3.0 ? static_cast<std::uint8_t>(1 + (x + y * 2) * 254 / 719) : 0;
    }
  }
  return p;
}

// A maze cut by a depth-first walk, its corridors coloured by the distance from the entrance.
Picture maze() {
  // 79 by 49 cells of 4 pixels take 316 by 196, which fits the picture with a margin of 2.
  constexpr int cols = 79, rows = 49, cell = 4;
  Picture p(320, 200);
  p.set_colour(0, {0.02, 0.02, 0.05});
  rainbow(p, 1, 255);
  std::vector<std::uint8_t> open(cols * rows);  // bit 0: east wall gone, bit 1: south wall gone
  std::vector<int> visited(cols * rows, 0);
  Random rng(0x3a2e1991u);
  std::vector<int> stack{0};
  visited[0] = 1;
  // A depth-first walk with its own stack instead of recursion. A wall is opened only towards an
  // unvisited cell, so the open walls form a tree: each cell can be reached, and by one path only.
  while (!stack.empty()) {
    const int c = stack.back();
    const int cx = c % cols, cy = c / cols;
    int choices[4], n = 0;
    if (cx + 1 < cols && !visited[static_cast<std::size_t>(c + 1)]) choices[n++] = c + 1;
    if (cx > 0 && !visited[static_cast<std::size_t>(c - 1)]) choices[n++] = c - 1;
    if (cy + 1 < rows && !visited[static_cast<std::size_t>(c + cols)]) choices[n++] = c + cols;
    if (cy > 0 && !visited[static_cast<std::size_t>(c - cols)]) choices[n++] = c - cols;
    if (n == 0) {
      stack.pop_back();
      continue;
    }
    const int next = choices[rng.below(n)];
    if (next == c + 1) open[static_cast<std::size_t>(c)] |= 1;
    // A wall is recorded in the cell to its west or north, so a move west or north sets the bit in
    // the cell that is entered.
    if (next == c - 1) open[static_cast<std::size_t>(next)] |= 1;
    if (next == c + cols) open[static_cast<std::size_t>(c)] |= 2;
    if (next == c - cols) open[static_cast<std::size_t>(next)] |= 2;
    visited[static_cast<std::size_t>(next)] = 1;
    stack.push_back(next);
  }
  // Distances by a breadth-first walk through the open walls.
  std::vector<int> dist(cols * rows, -1);
  std::vector<int> queue{0};
  dist[0] = 0;
  // An index is used, not an iterator, because go appends to queue during the loop and may make it
  // reallocate.
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const int c = queue[q];
    const auto go = [&](int to) {
      if (dist[static_cast<std::size_t>(to)] < 0) {
        dist[static_cast<std::size_t>(to)] = dist[static_cast<std::size_t>(c)] + 1;
        queue.push_back(to);
      }
    };
    if (open[static_cast<std::size_t>(c)] & 1) go(c + 1);
    if (open[static_cast<std::size_t>(c)] & 2) go(c + cols);
    // The column test comes first: c - 1 would otherwise be the last cell of the row above, or -1
    // for cell 0.
    if (c % cols > 0 && (open[static_cast<std::size_t>(c - 1)] & 1)) go(c - 1);
    if (c >= cols && (open[static_cast<std::size_t>(c - cols)] & 2)) go(c - cols);
  }
  const int far = *std::max_element(dist.begin(), dist.end());
  for (int c = 0; c < cols * rows; ++c) {
    const auto colour =
        static_cast<std::uint8_t>(1 + dist[static_cast<std::size_t>(c)] * 254 / far);
    const int x0 = 2 + (c % cols) * cell, y0 = 2 + (c / cols) * cell;
    // A cell is 3 pixels of corridor and 1 of wall; an open wall is painted over by letting the
    // corridor run the full 4 pixels.
    const int w = (open[static_cast<std::size_t>(c)] & 1) ? cell : cell - 1;
    const int h = (open[static_cast<std::size_t>(c)] & 2) ? cell : cell - 1;
    for (int y = 0; y < cell - 1; ++y) {
      for (int x = 0; x < w; ++x) p.plot(x0 + x, y0 + y, colour);
    }
    // Paints the wall row below the cell, and runs only when the south wall is open. It is 3
    // pixels wide, so the corner post stays dark.
    for (int y = cell - 1; y < h; ++y) {
      for (int x = 0; x < cell - 1; ++x) p.plot(x0 + x, y0 + y, colour);
    }
  }
  return p;
}

// Cells of the nearest of 36 seeds, shaded by the distance to the seed, with dark borders.
Picture voronoi() {
  constexpr int seeds = 36;
  Picture p(320, 200);
  p.set_colour(0, {0.1, 0.08, 0.12});
  double sx[seeds], sy[seeds];
  Random rng(0x0b0e1991u);
  for (int i = 0; i < seeds; ++i) {
    sx[i] = rng.unit() * 320;
    sy[i] = rng.unit() * 200;
    const double hue = rng.unit();
    for (int s = 0; s < 7; ++s) {
      const double f = 1.0 - s * 0.08;
      // Each seed owns 7 entries from full brightness down to 52 percent. The 36 seeds use 1..252,
      // which leaves little room: a 37th would need indices up to 259.
      p.set_colour(1 + i * 7 + s, {(0.65 + 0.3 * std::cos(2 * pi * hue)) * f,
                                   (0.65 + 0.3 * std::cos(2 * pi * (hue + 0.33))) * f,
                                   (0.65 + 0.3 * std::cos(2 * pi * (hue + 0.67))) * f});
    }
  }
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      double d1 = 1e9, d2 = 1e9;
      int best = 0;
      for (int i = 0; i < seeds; ++i) {
        const double d = std::hypot(x - sx[i], y - sy[i]);
        if (d < d1) {
          // The old nearest distance has to move to d2 before d1 is replaced.
          d2 = d1, d1 = d, best = i;
        } else if (d < d2) {
          d2 = d;
        }
      }
      const int shade = std::min(6, static_cast<int>(d1 / 10));
      // Where the two nearest seeds are almost equally far, the pixel lies on a border; d1 below 2
      // marks the seed itself. The shade gets darker every 10 pixels and stops at the seventh
      // entry, so it cannot run into the next seed's colours.
      p.at(x, y) = d2 - d1 < 1.5 || d1 < 2.0 ? 0 : static_cast<std::uint8_t>(1 + best * 7 + shade);
    }
  }
  return p;
}

// Density of the orbit of x' = sin(a y) + c cos(a x), y' = sin(b x) + d cos(b y).
Picture attractor() {
  Picture p(320, 200);
  ramp_palette(p, 0, 256,
               {{0.0, {0.0, 0.0, 0.02}},
                {0.3, {0.05, 0.1, 0.4}},
                {0.6, {0.1, 0.6, 0.8}},
                {0.85, {0.7, 0.95, 1.0}},
                {1.0, {1.0, 1.0, 1.0}}});
  const double a = -1.4, b = 1.6, c = 1.0, d = 0.7;
  std::vector<int> hits(320 * 200);
  double x = 0.1, y = 0.1;
  for (int n = 0; n < 1500000; ++n) {
    // nx and ny are both computed from the old point; writing x at once would feed the new value
    // into ny and give a different orbit.
    const double nx = std::sin(a * y) + c * std::cos(a * x);
    const double ny = std::sin(b * x) + d * std::cos(b * y);
    x = nx;
    y = ny;
    const int px = static_cast<int>(160 + x * 46);
    const int py = static_cast<int>(100 - y * 52);
    // The first points are skipped while the orbit settles. With these constants |x| is at most 2
    // and |y| at most 1.7, so every point lands inside; the range test matters once the constants
    // or scales change.
    if (n > 100 && px >= 0 && px < 320 && py >= 0 && py < 200) {
      ++hits[static_cast<std::size_t>(py * 320 + px)];
    }
  }
  const int top = *std::max_element(hits.begin(), hits.end());
  for (std::size_t i = 0; i < hits.size(); ++i) {
    p.pixels[i] = static_cast<std::uint8_t>(255.0 * std::log1p(hits[i]) / std::log1p(top));
  }
  return p;
}

// The two wings of the convection system, left in blue, right in amber, brighter where dense.
Picture lorenz() {
  Picture p(320, 200);
  p.set_colour(0, {0, 0, 0});
  ramp_palette(p, 1, 127, {{0.0, {0.0, 0.05, 0.2}}, {1.0, {0.6, 0.85, 1.0}}});
  ramp_palette(p, 128, 128, {{0.0, {0.2, 0.05, 0.0}}, {1.0, {1.0, 0.85, 0.4}}});
  std::vector<int> hits(320 * 200);
  std::vector<int> side(320 * 200);
  double x = 1, y = 1, z = 1;
  const double dt = 0.002;
  for (int n = 0; n < 400000; ++n) {
    const double dx = 10 * (y - x), dy = x * (28 - z) - y, dz = x * y - 8.0 / 3.0 * z;
    // The three slopes were all taken at the old point above, so the order of these additions does
    // not matter.
    x += dx * dt, y += dy * dt, z += dz * dt;
    const int px = static_cast<int>(160 + x * 5.5);
    const int py = static_cast<int>(196 - z * 3.8);
    if (px >= 0 && px < 320 && py >= 0 && py < 200) {
      ++hits[static_cast<std::size_t>(py * 320 + px)];
      // Each visit votes for its side, and the sign of the sum picks the palette half later; a tie
      // counts as right.
      side[static_cast<std::size_t>(py * 320 + px)] += x < 0 ? -1 : 1;
    }
  }
  const int top = *std::max_element(hits.begin(), hits.end());
  for (std::size_t i = 0; i < hits.size(); ++i) {
    // An unvisited pixel has a side of 0 and would otherwise be painted with 128, the dark end of
    // the amber half.
    if (hits[i] == 0) continue;
    const int level = static_cast<int>(126.0 * std::log1p(hits[i]) / std::log1p(top));
    p.pixels[i] = static_cast<std::uint8_t>(side[i] < 0 ? 1 + level : 128 + level);
  }
  return p;
}

// A chequered tunnel seen from inside, fading into the distance.
Picture tunnel() {
  Picture p(320, 200);
  ramp_palette(p, 0, 128, {{0.0, {0.0, 0.0, 0.0}}, {1.0, {1.0, 0.55, 0.15}}});
  ramp_palette(p, 128, 128, {{0.0, {0.0, 0.0, 0.0}}, {1.0, {0.2, 0.3, 0.9}}});
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // The half pixel puts the centre between pixels, so r is never 0 and 640 / r stays finite.
      const double dx = x - 160 + 0.5, dy = y - 100 + 0.5;
      const double r = std::hypot(dx, dy);
      // The angle is cut into 24 sectors. The number must be even, or two sectors of the same
      // parity would meet where atan2 jumps from pi to -pi.
      const double u = (std::atan2(dy, dx) / (2 * pi) + 0.5) * 24;
      // Dividing by r makes the rings narrower towards the middle, which gives the impression of
      // depth.
      const double v = 640.0 / r;
      const int check = (static_cast<int>(std::floor(u)) + static_cast<int>(std::floor(v))) & 1;
      const int shade = static_cast<int>(std::min(127.0, r * 127.0 / 190.0));
      p.at(x, y) = static_cast<std::uint8_t>(check * 128 + shade);
    }
  }
  return p;
}

// Two sets of rings laid over one another.
Picture moire() {
  Picture p(320, 200);
  ramp_palette(p, 0, 256,
               {{0.0, {0.1, 0.0, 0.2}},
                {0.4, {0.6, 0.1, 0.5}},
                {0.75, {1.0, 0.6, 0.7}},
                {1.0, {1.0, 1.0, 0.95}}});
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const double d1 = std::hypot(x - 110.0, y - 85.0);
      const double d2 = std::hypot(x - 215.0, y - 115.0);
      const double v = 0.5 + 0.25 * (std::cos(d1 * 0.55) + std::cos(d2 * 0.55));
      // v lies between 0 and 1, so v * 256 can be exactly 256; the cap keeps that from wrapping to
      // 0.
      p.at(x, y) = static_cast<std::uint8_t>(std::min(255.0, v * 256.0));
    }
  }
  return p;
}

// One-dimensional midpoint displacement: a ridge line of width+1 heights.
std::vector<double> ridge(int width, double rough, Random& rng) {
  std::vector<double> h(static_cast<std::size_t>(width) + 1, 0.0);
  double spread = 1.0;
  // The two ends stay 0 and width has to be a power of two, as with the 512 that sunset passes;
  // otherwise the halved steps would miss some points.
  for (int step = width; step > 1; step /= 2, spread *= rough) {
    for (int x = step / 2; x < width; x += step) {
      h[static_cast<std::size_t>(x)] =
          (h[static_cast<std::size_t>(x - step / 2)] + h[static_cast<std::size_t>(x + step / 2)]) /
              2 +
          (rng.unit() - 0.5) * spread;
    }
  }
  return h;
}

// A sun going down behind three ranges of hills, mirrored in rippled water.
Picture sunset() {
  constexpr int horizon = 140;
  Picture p(320, 200);
  // Indices 0..99 are sky, 100..119 sun and 120..122 hills; 128..255 repeat the lower half darker
  // for the water.
  ramp_palette(p, 0, 100,
               {{0.0, {0.1, 0.05, 0.3}},
                {0.5, {0.6, 0.15, 0.45}},
                {0.8, {0.95, 0.4, 0.3}},
                {1.0, {1.0, 0.75, 0.35}}});
  ramp_palette(p, 100, 20, {{0.0, {1.0, 0.95, 0.5}}, {1.0, {1.0, 0.35, 0.45}}});
  const Rgb hills[3] = {{0.35, 0.15, 0.4}, {0.22, 0.08, 0.3}, {0.1, 0.03, 0.15}};
  for (int i = 0; i < 3; ++i) p.set_colour(120 + i, hills[i]);
  // This copies finished entries, so it has to follow all settings of colours below 128.
  for (int i = 0; i < 128; ++i) {
    const auto& c = p.palette[static_cast<std::size_t>(i)];
    p.palette[static_cast<std::size_t>(128 + i)] = {static_cast<std::uint8_t>(c[0] * 3 / 5),
                                                    static_cast<std::uint8_t>(c[1] * 3 / 5),
                                                    static_cast<std::uint8_t>(c[2] * 7 / 10)};
  }
  for (int y = 0; y < horizon; ++y) {
    for (int x = 0; x < 320; ++x) p.at(x, y) = static_cast<std::uint8_t>(y * 99 / (horizon - 1));
  }
  const double sx = 160, sy = 96, sr = 42;
  for (int y = 0; y < horizon; ++y) {
    // Dark gaps cross the lower half of the sun and widen downwards: from 7 to 13 rows below the
    // middle only one row in nine is left out, from 35 to 41 it is five in nine.
    const bool gap = y > sy && static_cast<int>(y - sy) % 9 >= 9 - static_cast<int>(y - sy) / 7;
    for (int x = 0; x < 320; ++x) {
      if (!gap && std::hypot(x - sx, y - sy) < sr) {
        p.at(x, y) = static_cast<std::uint8_t>(
            100 + std::clamp((y - (sy - sr)) / (2 * sr), 0.0, 0.999) * 20);
      }
    }
  }
  Random rng(0x50ae1991u);
  const double heights[3] = {34, 26, 16};
  const double base[3] = {14, 7, 2};
  // The ranges are painted from back to front, each over the one before. All draw from one rng, so
  // a change to one ridge changes those after it.
  for (int layer = 0; layer < 3; ++layer) {
    const std::vector<double> h = ridge(512, 0.6, rng);
    for (int x = 0; x < 320; ++x) {
      const int top =
          horizon - static_cast<int>(base[layer] +
                                     (h[static_cast<std::size_t>(x + 96)] + 0.5) * heights[layer]);
      for (int y = std::max(0, top); y < horizon; ++y) {
        p.at(x, y) = static_cast<std::uint8_t>(120 + layer);
      }
    }
  }
  for (int y = horizon; y < 200; ++y) {
    const int depth = y - horizon;
    const int shift = static_cast<int>(std::lround((1 + depth * 0.08) * std::sin(depth * 0.9)));
    // The row just below the horizon mirrors the one just above it, and row 199 mirrors row 80.
    // Only finished rows are read, so this must come after the hills.
    const int src = horizon - 1 - depth;
    for (int x = 0; x < 320; ++x) {
      const int from = std::clamp(x + shift, 0, 319);
      // Pixels above the horizon are all below 128, so adding 128 picks the darker copy of the
      // same colour.
      p.at(x, y) = static_cast<std::uint8_t>(128 + p.at(from, src) % 128);
    }
  }
  return p;
}

// draw is a plain function pointer, so the table can hold only functions and lambdas without
// captures. Pictures with parameters are wrapped in such lambdas.
struct Entry {
  const char* name;
  Picture (*draw)();
};

// The name is both what the command line must match, case included, and the file name written to
// the output directory.
const Entry pictures[] = {
    {"MANDEL.BMP", [] { return mandelbrot(640, 480, -0.65, 0.0, 3.2, 512, 3.0); }},
    {"SEAHORSE.BMP", [] { return mandelbrot(320, 200, -0.7453, 0.1127, 0.0065, 800, 2.0); }},
    {"JULIA.BMP",
     [] {
       return julia(640, 480, -0.8, 0.156, 3.3, 400, 3.0,
                    {{0.0, {0.0, 0.0, 0.0}},
                     {0.1, {0.3, 0.0, 0.3}},
                     {0.3, {0.9, 0.2, 0.3}},
                     {0.5, {1.0, 0.8, 0.3}},
                     {0.7, {1.0, 1.0, 0.9}},
                     {1.0, {0.0, 0.0, 0.0}}});
     }},
    {"RABBIT.BMP",
     [] {
       return julia(320, 200, -0.123, 0.745, 3.2, 300, 6.0,
                    {{0.0, {0.0, 0.1, 0.05}},
                     {0.3, {0.1, 0.6, 0.4}},
                     {0.6, {0.9, 1.0, 0.6}},
                     {1.0, {0.0, 0.1, 0.05}}});
     }},
    {"SPIRAL.BMP",
     [] {
       return julia(320, 200, -0.7269, 0.1889, 3.0, 400, 5.0,
                    {{0.0, {0.05, 0.0, 0.15}},
                     {0.25, {0.5, 0.2, 0.8}},
                     {0.5, {1.0, 0.9, 1.0}},
                     {0.75, {0.9, 0.4, 0.1}},
                     {1.0, {0.05, 0.0, 0.15}}});
     }},
    {"SHIP.BMP", burning_ship},
    {"NEWTON.BMP", newton},
    {"LYAPUNOV.BMP", lyapunov},
    {"PLASMA.BMP", plasma},
    {"WAVES.BMP", waves},
    {"SIERPIN.BMP", sierpinski},
    {"CARPET.BMP", carpet},
    {"FERN.BMP", fern},
    {"DRAGON.BMP", dragon},
    {"KOCH.BMP", koch},
    {"TRUCHET.BMP", truchet},
    {"MAZE.BMP", maze},
    {"VORONOI.BMP", voronoi},
    {"ATTRACT.BMP", attractor},
    {"LORENZ.BMP", lorenz},
    {"TUNNEL.BMP", tunnel},
    {"MOIRE.BMP", moire},
    {"SUNSET.BMP", sunset},
};

}  // namespace
}  // namespace gallery

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_gallery OUTDIR NAME.BMP...\n");
    return 2;
  }
  const std::string dir = argv[1];
  for (int i = 2; i < argc; ++i) {
    const gallery::Entry* found = nullptr;
    for (const auto& e : gallery::pictures) {
      if (std::strcmp(e.name, argv[i]) == 0) found = &e;
    }
    if (found == nullptr) {
      std::fprintf(stderr, "make_gallery: no picture named %s\n", argv[i]);
      // Names are looked up one at a time, so pictures named before an unknown one have already
      // been written. The exit code is 2 here and 1 when writing fails.
      return 2;
    }
    if (!gallery::write_bmp(found->draw(), dir + "/" + found->name)) return 1;
  }
  return 0;
}
