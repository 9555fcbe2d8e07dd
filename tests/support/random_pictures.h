// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Random pictures for the property tests of scenes and meshes. Header-only,
// so that the fuzz target can share it.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace quiltra_test {

struct pixel_picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // colour indices, row by row
};

// Noise of a random density, random rectangles, or both, in up to four
// colours on a random background; now and then a larger, sparse picture,
// so that the finest quadtree cells can hold four shapes.
inline pixel_picture random_picture(std::mt19937& rng) {
  auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const bool large = below(7) == 0;
  pixel_picture p;
  p.width = large ? 32 + below(65) : 1 + below(40);
  p.height = large ? 32 + below(65) : 1 + below(40);
  p.pixels.assign(static_cast<size_t>(p.width * p.height), static_cast<uint8_t>(below(4)));
  const int mode = below(3);
  if (mode != 1) {
    const double densities[] = {0.02, 0.1, 0.3, 0.6, 0.95};
    const double density = large ? densities[below(3)] : densities[below(5)];
    std::bernoulli_distribution solid(density);
    for (uint8_t& pixel : p.pixels) {
      if (solid(rng)) pixel = static_cast<uint8_t>(below(4));
    }
  }
  if (mode != 0) {
    for (int n = below(8); n > 0; --n) {
      const int x0 = below(p.width);
      const int y0 = below(p.height);
      const int x1 = std::min(p.width, x0 + 1 + below(8));
      const int y1 = std::min(p.height, y0 + 1 + below(8));
      const auto colour = static_cast<uint8_t>(below(4));
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) p.pixels[static_cast<size_t>(y * p.width + x)] = colour;
      }
    }
  }
  return p;
}

}  // namespace quiltra_test
