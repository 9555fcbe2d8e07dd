// SPDX-License-Identifier: GPL-3.0-or-later
// What one pixel's colour decides, and how colours merge into parts: the
// threshold's edges, 8-bit rounding, OKLab against published values, and
// the merge against a plain computation of its rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "pixels/colour_math.h"
#include "pixels/colour_merge.h"

namespace {

using quiltra::make_rgba;

TEST(ColourMath, ThresholdAndTransparency) {
  const struct {
    const char* what;
    quiltra::pixel_rgba colour;
    int depth;
    double threshold;
    bool solid;
    bool inverted;  // solid with --invert
  } cases[] = {
      {"black below any threshold", make_rgba(0, 0, 0, 255), 8, 0.01, true, false},
      {"white at a threshold of 1", make_rgba(255, 255, 255, 255), 8, 1.0, false, true},
      // 0.2126 + 0.0722 = 0.2848 exactly in the sum; below counts, at does not.
      {"luminance at the threshold", make_rgba(255, 0, 255, 255), 8, 0.2126 + 0.0722, false,
       true},
      {"green weighs most", make_rgba(0, 255, 0, 255), 8, 0.7, false, true},
      {"green just above", make_rgba(0, 255, 0, 255), 8, 0.7153, true, false},
      {"alpha below half is background either way", make_rgba(0, 0, 0, 127), 8, 0.5, false,
       false},
      {"alpha at half and a bit", make_rgba(0, 0, 0, 128), 8, 0.5, true, false},
      {"16-bit alpha below half", make_rgba(0, 0, 0, 32767), 16, 0.5, false, false},
      {"16-bit alpha above half", make_rgba(0, 0, 0, 32768), 16, 0.5, true, false},
      {"16-bit values over 65535", make_rgba(32768, 32768, 32768, 65535), 16, 0.5, false, true},
      {"16-bit values just under half", make_rgba(32767, 32767, 32767, 65535), 16, 0.5, true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(quiltra::threshold_solid(c.colour, c.depth, c.threshold, false), c.solid);
    EXPECT_EQ(quiltra::threshold_solid(c.colour, c.depth, c.threshold, true), c.inverted);
  }
}

// A 16-bit channel v becomes v / 257 rounded to the nearest: 128 halves
// down to 0, 129 up to 1.
TEST(ColourMath, SixteenBitChannelsRoundToEightBits) {
  const struct {
    uint32_t value;
    uint32_t eight;
  } cases[] = {{0, 0}, {128, 0}, {129, 1}, {257, 1}, {385, 1}, {386, 2},
               {65406, 254}, {65407, 255}, {65535, 255}};
  for (const auto& c : cases) {
    EXPECT_EQ(quiltra::colour_rgb8(make_rgba(c.value, 0, c.value, 65535), 16),
              c.eight << 16 | c.eight)
        << c.value;
  }
  // Every 8-bit value times 257 comes back; alpha plays no part.
  for (uint32_t v = 0; v < 256; ++v) {
    EXPECT_EQ(quiltra::colour_rgb8(make_rgba(v * 257, 0, 0, 0), 16), v << 16);
    EXPECT_EQ(quiltra::colour_rgb8(make_rgba(0, v, 0, 7), 8), v << 8);
  }
}

// Björn Ottosson's OKLab of the sRGB primaries and white, as he and CSS
// Color 4 publish them.
TEST(ColourMath, OklabOfPublishedColours) {
  const struct {
    uint32_t rgb;
    double l, a, b;
  } cases[] = {
      {0xffffff, 1.0, 0.0, 0.0},
      {0x000000, 0.0, 0.0, 0.0},
      {0xff0000, 0.627955, 0.224863, 0.125846},
      {0x00ff00, 0.866440, -0.233888, 0.179498},
      {0x0000ff, 0.452014, -0.032457, -0.311528},
  };
  for (const auto& c : cases) {
    const quiltra::oklab lab = quiltra::oklab_of(c.rgb);
    EXPECT_NEAR(lab.l, c.l, 2e-4) << std::hex << c.rgb;
    EXPECT_NEAR(lab.a, c.a, 2e-4) << std::hex << c.rgb;
    EXPECT_NEAR(lab.b, c.b, 2e-4) << std::hex << c.rgb;
  }
}

// The rule, written plainly: keep the K colours with the most pixels (ties
// by the name), send every other one to the nearest kept one (ties to the
// one with more pixels), order the parts by pixels after the merge.
struct plain_merge {
  std::vector<uint32_t> part_of;  // by colour given
  std::vector<uint32_t> part_colour;
  std::vector<uint32_t> part_pixels;
};

plain_merge merge_plainly(const std::vector<quiltra::counted_colour>& colours, uint32_t limit) {
  auto before = [](const quiltra::counted_colour& x, const quiltra::counted_colour& y) {
    return x.pixels != y.pixels ? x.pixels > y.pixels : x.rgb < y.rgb;
  };
  std::vector<quiltra::counted_colour> ranked = colours;
  std::sort(ranked.begin(), ranked.end(), before);
  const size_t kept = limit == 0 ? ranked.size() : std::min<size_t>(limit, ranked.size());
  std::vector<quiltra::counted_colour> parts(ranked.begin(), ranked.begin() + kept);
  std::vector<uint32_t> kept_of(colours.size());
  for (size_t i = 0; i < colours.size(); ++i) {
    size_t best = 0;
    for (size_t k = 0; k < kept; ++k) {
      if (parts[k].rgb == colours[i].rgb) best = k;
    }
    if (parts[best].rgb != colours[i].rgb) {
      const quiltra::oklab lab = quiltra::oklab_of(colours[i].rgb);
      for (size_t k = 1; k < kept; ++k) {
        if (quiltra::oklab_distance(lab, quiltra::oklab_of(ranked[k].rgb)) <
            quiltra::oklab_distance(lab, quiltra::oklab_of(ranked[best].rgb))) {
          best = k;
        }
      }
    }
    kept_of[i] = static_cast<uint32_t>(best);
  }
  std::vector<uint32_t> pixels(kept, 0);
  for (size_t i = 0; i < colours.size(); ++i) pixels[kept_of[i]] += colours[i].pixels;
  std::vector<size_t> order(kept);
  for (size_t k = 0; k < kept; ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    return pixels[x] != pixels[y] ? pixels[x] > pixels[y] : parts[x].rgb < parts[y].rgb;
  });
  plain_merge out;
  std::vector<uint32_t> rank(kept);
  for (size_t p = 0; p < kept; ++p) {
    rank[order[p]] = static_cast<uint32_t>(p);
    out.part_colour.push_back(parts[order[p]].rgb);
    out.part_pixels.push_back(pixels[order[p]]);
  }
  for (size_t i = 0; i < colours.size(); ++i) out.part_of.push_back(rank[kept_of[i]]);
  return out;
}

plain_merge merge(const std::vector<quiltra::counted_colour>& colours, uint32_t limit) {
  const size_t n = colours.size();
  plain_merge out{std::vector<uint32_t>(n), std::vector<uint32_t>(n), std::vector<uint32_t>(n)};
  quiltra::colour_merge m{0, out.part_of.data(), out.part_colour.data(), out.part_pixels.data()};
  EXPECT_TRUE(quiltra::merge_colours(colours.data(), static_cast<uint32_t>(n), limit, m));
  out.part_colour.resize(m.part_count);
  out.part_pixels.resize(m.part_count);
  return out;
}

void expect_same(const plain_merge& got, const plain_merge& want) {
  EXPECT_EQ(got.part_of, want.part_of);
  EXPECT_EQ(got.part_colour, want.part_colour);
  EXPECT_EQ(got.part_pixels, want.part_pixels);
}

// Hand-picked: the dark red goes to the red, the navy to the blue, and
// the order follows the pixels after the merge, so that the blue, fewer
// before, comes first after.
TEST(ColourMerge, NearestKeptColourInOklab) {
  const std::vector<quiltra::counted_colour> colours = {
      {0xff0000, 10}, {0x800000, 3}, {0x0000ff, 9}, {0x000080, 6}, {0x202020, 1}};
  const plain_merge got = merge(colours, 2);
  EXPECT_EQ(got.part_colour, (std::vector<uint32_t>{0x0000ff, 0xff0000}));
  EXPECT_EQ(got.part_pixels, (std::vector<uint32_t>{16, 13}));
  EXPECT_EQ(got.part_of, (std::vector<uint32_t>{1, 1, 0, 0, 0}));
  expect_same(got, merge_plainly(colours, 2));
  // Without a limit, or one above the count, every colour is a part.
  for (uint32_t limit : {0u, 5u, 200u}) expect_same(merge(colours, limit), merge_plainly(colours, limit));
}

// Random palettes with many equal counts (ties by the name) and colours
// close together, merged to every limit.
TEST(ColourMerge, RandomColoursAgainstThePlainRule) {
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    std::vector<quiltra::counted_colour> colours;
    const size_t count = 1 + rng() % 40;
    std::vector<uint32_t> used;
    while (colours.size() < count) {
      const uint32_t rgb = rng() % 4 == 0 ? (rng() % 8) * 0x202020 : rng() & 0xffffff;
      if (std::find(used.begin(), used.end(), rgb) != used.end()) continue;
      used.push_back(rgb);
      colours.push_back({rgb, 1 + static_cast<uint32_t>(rng() % 5)});
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    for (uint32_t limit = 0; limit <= count + 1; ++limit) {
      expect_same(merge(colours, limit), merge_plainly(colours, limit));
    }
  }
}

}  // namespace
