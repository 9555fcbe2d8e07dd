// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Regions of a picture found plainly, by a flood fill of the tests' own,
// and the despeckle rule applied to them: what the pixel stage's despeckle
// is checked against.
#include <string>
#include <utility>
#include <vector>

namespace quiltra_test {

using text_grid = std::vector<std::string>;  // '#' solid, '.' background

// The regions of one kind of pixel, joined through their sides, each as
// its pixels (x, y).
inline std::vector<std::vector<std::pair<int, int>>> plain_regions(const text_grid& g, char kind) {
  const int h = static_cast<int>(g.size());
  const int w = h == 0 ? 0 : static_cast<int>(g[0].size());
  std::vector<std::vector<bool>> seen(h, std::vector<bool>(w, false));
  std::vector<std::vector<std::pair<int, int>>> found;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (g[y][x] != kind || seen[y][x]) continue;
      std::vector<std::pair<int, int>> region{{x, y}};
      seen[y][x] = true;
      for (size_t k = 0; k < region.size(); ++k) {
        const auto [px, py] = region[k];
        const int around[4][2] = {{px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}};
        for (const auto& n : around) {
          if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h) continue;
          if (g[n[1]][n[0]] != kind || seen[n[1]][n[0]]) continue;
          seen[n[1]][n[0]] = true;
          region.push_back({n[0], n[1]});
        }
      }
      found.push_back(region);
    }
  }
  return found;
}

struct plain_despeckled {
  text_grid after;
  text_grid filled;  // '#' where a filled region lies
};

// Solid regions of fewer than n pixels removed, then background regions of
// fewer than n pixels that touch no border filled.
inline plain_despeckled plain_despeckle(text_grid g, size_t n) {
  const int h = static_cast<int>(g.size());
  const int w = h == 0 ? 0 : static_cast<int>(g[0].size());
  for (const auto& region : plain_regions(g, '#')) {
    if (region.size() >= n) continue;
    for (auto [x, y] : region) g[y][x] = '.';
  }
  text_grid filled(h, std::string(w, '.'));
  for (const auto& region : plain_regions(g, '.')) {
    bool border = false;
    for (auto [x, y] : region) border = border || x == 0 || y == 0 || x == w - 1 || y == h - 1;
    if (border || region.size() >= n) continue;
    for (auto [x, y] : region) g[y][x] = filled[y][x] = '#';
  }
  return {g, filled};
}

}  // namespace quiltra_test
