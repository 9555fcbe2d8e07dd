// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What one pixel's colour decides: its luminance against a threshold, its
// 8-bit colour, and where that colour lies in OKLab for merging colours.
#include <cstdint>

#include "common/row_consumer.h"

namespace quiltra {

// The largest channel value of a depth (8 or 16 bits).
constexpr uint32_t channel_max(int depth) { return depth == 16 ? 0xFFFF : 0xFF; }

// 0.2126 R + 0.7152 G + 0.0722 B of the sRGB-encoded values over their
// maximum, as they are stored (no linearisation).
double luminance(pixel_rgba colour, int depth);

// Alpha below half its maximum: such a pixel is background under a
// threshold, whatever its colour.
constexpr bool mostly_transparent(pixel_rgba colour, int depth) {
  return 2 * rgba_alpha(colour) < channel_max(depth);
}

// --threshold=T: solid when the luminance is below T (inverted: at or above
// it), and never when mostly transparent.
bool threshold_solid(pixel_rgba colour, int depth, double threshold, bool invert);

// The key today's rule compares: the colour, every fully transparent pixel
// one colour.
constexpr pixel_rgba comparison_key(pixel_rgba colour) {
  return rgba_alpha(colour) == 0 ? 0 : colour;
}

// The colour as 0xRRGGBB, each channel rounded to the nearest 8-bit value
// (a 16-bit v becomes v / 257, rounded); alpha plays no part.
constexpr uint32_t colour_rgb8(pixel_rgba colour, int depth) {
  auto eight = [depth](uint32_t v) { return depth == 16 ? (v + 128) / 257 : v; };
  return eight(rgba_red(colour)) << 16 | eight(rgba_green(colour)) << 8 | eight(rgba_blue(colour));
}

struct oklab {
  double l;
  double a;
  double b;
};

// Björn Ottosson's OKLab of an 8-bit sRGB colour (0xRRGGBB), from its linear
// sRGB values, in double precision.
oklab oklab_of(uint32_t rgb);

// The squared distance of two colours in OKLab.
double oklab_distance(const oklab& x, const oklab& y);

}  // namespace quiltra
