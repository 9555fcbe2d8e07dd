// SPDX-License-Identifier: GPL-3.0-or-later
#include "pixels/colour_math.h"

#include <cmath>

namespace quiltra {

// Turns a pixel's stored channels into numbers that can be compared: a weighted brightness for the
// threshold test, and a position in OKLab whose squared distances rank how near two colours are.
// The two paths are separate: luminance works on the encoded values at either depth, while
// oklab_of takes 8-bit channels and linearises them first.
double luminance(pixel_rgba colour, int depth) {
  const double max = channel_max(depth);
  return 0.2126 * (rgba_red(colour) / max) + 0.7152 * (rgba_green(colour) / max) +
         0.0722 * (rgba_blue(colour) / max);
}

bool threshold_solid(pixel_rgba colour, int depth, double threshold, bool invert) {
  // Tested before the inversion, so that invert cannot turn a mostly transparent pixel solid.
  if (mostly_transparent(colour, depth)) return false;
  return (luminance(colour, depth) < threshold) != invert;
}

namespace {

double linear(uint32_t channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

oklab oklab_of(uint32_t rgb) {
  const double r = linear(rgb >> 16 & 0xFF);
  const double g = linear(rgb >> 8 & 0xFF);
  const double b = linear(rgb & 0xFF);
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

double oklab_distance(const oklab& x, const oklab& y) {
  // No square root: it would not change which of two distances is smaller.
  const double dl = x.l - y.l;
  const double da = x.a - y.a;
  const double db = x.b - y.b;
  return dl * dl + da * da + db * db;
}

}  // namespace quiltra
