// SPDX-License-Identifier: GPL-3.0-or-later
// --despeckle against a plain computation: regions found by a flood fill of
// the test's own, the small solid ones removed, then the small background
// ones that do not touch the border filled.
#include "pixels/despeckle.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/status.h"
#include "pixels/bitmap.h"
#include "support/plain_regions.h"

namespace {

using grid = quiltra_test::text_grid;
using quiltra_test::plain_despeckle;

auto regions(const grid& g, char kind) { return quiltra_test::plain_regions(g, kind); }

quiltra::bitmap bitmap_of(const grid& g) {
  quiltra::bitmap map;
  const int h = static_cast<int>(g.size());
  EXPECT_TRUE(quiltra::make_bitmap(map, h == 0 ? 0 : static_cast<int>(g[0].size()), h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < static_cast<int>(g[y].size()); ++x) {
      if (g[y][x] == '#') map.set(x, y);
    }
  }
  return map;
}

grid grid_of(const quiltra::bitmap& map) {
  grid g(map.height, std::string(map.width, '.'));
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) g[y][x] = map.get(x, y) ? '#' : '.';
  }
  return g;
}

struct recorded_changes {
  std::vector<uint8_t> rows;
  quiltra::bitmap filled;
  std::vector<std::pair<int, int>> seeds;
  quiltra::despeckle_changes changes;

  explicit recorded_changes(const grid& g) {
    const int h = static_cast<int>(g.size());
    rows.assign(h, 0);
    EXPECT_TRUE(quiltra::make_bitmap(filled, h == 0 ? 0 : static_cast<int>(g[0].size()), h));
    changes = {rows.data(), &filled, this, seed};
  }
  static bool seed(void* context, int32_t x, int32_t y) {
    static_cast<recorded_changes*>(context)->seeds.emplace_back(x, y);
    return true;
  }
};

// Checks despeckle against the plain computation, the changes it reports
// included: every changed pixel on a flagged row, the filled pixels, and one
// seed in each filled region.
void expect_plain(const grid& g, uint32_t n) {
  SCOPED_TRACE(testing::Message() << "despeckle " << n);
  const quiltra_test::plain_despeckled want = plain_despeckle(g, n);
  quiltra::bitmap map = bitmap_of(g);
  recorded_changes changes(g);
  ASSERT_EQ(quiltra::despeckle(map, n, &changes.changes), quiltra::ST_OK);
  const grid got = grid_of(map);
  ASSERT_EQ(got, want.after);
  EXPECT_EQ(grid_of(changes.filled), want.filled);
  for (size_t y = 0; y < g.size(); ++y) {
    if (g[y] != want.after[y] || want.filled[y].find('#') != std::string::npos) {
      EXPECT_EQ(changes.rows[y], 1) << "row " << y;
    }
  }
  const auto filled_regions = regions(want.filled, '#');
  ASSERT_EQ(changes.seeds.size(), filled_regions.size());
  for (auto [x, y] : changes.seeds) EXPECT_EQ(want.filled[y][x], '#') << x << ", " << y;
}

// Lettering with stray pixels around it and pin holes in its strokes; a
// speck inside a counter goes first, then the counter, now a larger hole,
// stays or fills by its own size.
const grid lettering = {
    "....................................",
    ".#####...#...#..####...#.....#####..",
    ".#...#...#...#...##....#.......#....",
    ".#.#.#...#.#.#...##....#.......#..#.",
    ".#...#...#...#...##....#.......#....",
    ".#####...#####..####...#####...#....",
    "......#.....................#.......",
    "..#......##.......#.#..............#",
    "....................................",
};

TEST(Despeckle, LetteringWithStrayPixelsAndPinHoles) {
  for (uint32_t n : {1u, 2u, 3u, 4u, 6u, 10u, 30u, 1000u}) expect_plain(lettering, n);
}

// Edges of the rule: a region of exactly N pixels stays; holes that touch
// the border by a side stay open, one that touches it at a corner only
// does not touch it; a picture all solid or all background; one row, one
// column; widths around a word of 64.
TEST(Despeckle, EdgesOfTheRule) {
  const std::vector<grid> pictures = {
      {"###", "#.#", "###"},
      {"....", ".##.", ".##.", "...."},
      {"#.##", "####"},
      {"##.#", "#..#", "####"},
      {"#####", "#...#", "#####"},
      {"###", "###"},
      {"...", "..."},
      {"#.#.#..#"},
      {"#", ".", "#", "#"},
      {std::string(64, '#'), "#" + std::string(62, '.') + "#", std::string(64, '#')},
      {std::string(65, '#'), "#" + std::string(63, '.') + "#", std::string(65, '#')},
      {std::string(130, '.') + "#", std::string(63, '#') + "." + std::string(67, '#')},
  };
  for (const grid& g : pictures) {
    SCOPED_TRACE(g[0]);
    for (uint32_t n = 1; n <= 8; ++n) expect_plain(g, n);
    expect_plain(g, 200);
  }
}

// Random pictures of every density, as wide as several words; regions of
// every shape, spirals and combs among them.
TEST(Despeckle, RandomPictures) {
  std::mt19937 rng(31);
  for (int round = 0; round < 300; ++round) {
    const int w = 1 + static_cast<int>(rng() % 150);
    const int h = 1 + static_cast<int>(rng() % 40);
    std::bernoulli_distribution solid(0.05 + 0.9 * (rng() % 100) / 100.0);
    grid g(h, std::string(w, '.'));
    for (auto& row : g) {
      for (char& c : row) c = solid(rng) ? '#' : '.';
    }
    SCOPED_TRACE(testing::Message() << "round " << round << ", " << w << " x " << h);
    expect_plain(g, 1 + static_cast<uint32_t>(rng() % 12));
    if (HasFatalFailure()) return;
  }
}

// A spiral: one region that reaches over the whole picture and comes back,
// so that runs far apart join late; as background between its arms, one
// region too.
TEST(Despeckle, ASpiralIsOneRegion) {
  const int size = 41;
  grid g(size, std::string(size, '.'));
  int x = 0, y = 0, dx = 1, dy = 0, left = 0, top = 2, right = size - 1, bottom = size - 1;
  for (int steps = 0; steps < size * size; ++steps) {
    g[y][x] = '#';
    if (dx == 1 && x == right) { dx = 0; dy = 1; right -= 2; }
    else if (dy == 1 && y == bottom) { dx = -1; dy = 0; bottom -= 2; }
    else if (dx == -1 && x == left) { dx = 0; dy = -1; left += 2; }
    else if (dy == -1 && y == top) { dx = 1; dy = 0; top += 2; }
    if (left > right || top > bottom) break;
    x += dx;
    y += dy;
  }
  for (uint32_t n : {2u, 100u, 500u, 2000u}) expect_plain(g, n);
}

}  // namespace
