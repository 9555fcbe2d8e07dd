// SPDX-License-Identifier: GPL-3.0-or-later
// Centring: pictures chopped row by row, then moved so that the solid
// pixels' bounding rectangle is centred on the origin with y upwards.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shapes/centring.h"
#include "shapes/chopper.h"
#include "shapes/shape_table.h"

namespace {

using quiltra::shape_state;

// Rows as text: '.' is colour 0 (the top-left colour here), '#' colour 1.
std::unique_ptr<shape_state> chopped(const std::vector<std::string>& rows) {
  auto state = std::make_unique<shape_state>();
  quiltra::start_scene_extents(*state, static_cast<int16_t>(rows[0].size()),
                               static_cast<int16_t>(rows.size()));
  for (const std::string& text : rows) {
    std::vector<uint8_t> row;
    for (char c : text) row.push_back(c == '#' ? 1 : 0);
    EXPECT_EQ(quiltra::chop_scan_line(*state, row.data(), static_cast<int16_t>(row.size())), 1);
  }
  return state;
}

// Bit patterns, so that -0.0 and 0.0 count as different (a centred shape
// lands on +0.0).
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

struct centred_shape {
  float x;
  float y;
};

struct centring_case {
  const char* name;
  std::vector<std::string> rows;
  float picture_width;
  float picture_height;
  std::vector<centred_shape> shapes;
  float min_x, max_x, min_y, max_y;
};

const centring_case centring_cases[] = {
    {"only pixel at column 5, row 7",
     {"........", "........", "........", "........", "........", "........", "........",
      ".....#.."},
     1.0f, 1.0f, {{0.0f, 0.0f}}, -0.5f, -0.5f, 0.5f, 0.5f},
    {"block over columns 10-13, rows 3-4",
     {"................", "................", "................", "..........####..",
      "..........####..", "................"},
     4.0f, 2.0f, {{0.0f, 0.0f}}, -2.0f, 1.0f, 1.0f, 0.0f},
    // An L of three pixels one column and one row in from the corner: a
    // two-wide top row and a two-high column below its left pixel.
    {"L of three pixels", {"....", ".##.", ".#..", ".#.."}, 2.0f, 3.0f,
     {{0.0f, 1.0f}, {-0.5f, -0.5f}}, -1.0f, 0.0f, 1.5f, -0.5f},
    // 8 x 5 pixels, none solid: the start extents give negative sizes.
    {"no solid pixel", {"........", "........", "........", "........", "........"}, -7.0f,
     -4.0f, {}, 3.5f, -4.5f, -2.0f, 3.0f},
};

TEST(Centring, Examples) {
  for (const centring_case& c : centring_cases) {
    SCOPED_TRACE(c.name);
    auto state = chopped(c.rows);
    quiltra::centre_scene(*state);
    EXPECT_EQ(bits(state->picture_width), bits(c.picture_width));
    EXPECT_EQ(bits(state->picture_height), bits(c.picture_height));
    ASSERT_EQ(state->shapes.shape_count, c.shapes.size());
    for (size_t i = 0; i < c.shapes.size(); ++i) {
      EXPECT_EQ(bits(state->shapes.x[i]), bits(c.shapes[i].x)) << "shape " << i;
      EXPECT_EQ(bits(state->shapes.y[i]), bits(c.shapes[i].y)) << "shape " << i;
    }
    EXPECT_EQ(state->extents.min_x, c.min_x);
    EXPECT_EQ(state->extents.max_x, c.max_x);
    EXPECT_EQ(state->extents.min_y, c.min_y);
    EXPECT_EQ(state->extents.max_y, c.max_y);
  }
}

// A stream whose trailer comes before any image leaves the extents as they
// were at the start, all zero, and chops nothing.
TEST(Centring, NoImage) {
  auto state = std::make_unique<shape_state>();
  quiltra::centre_scene(*state);
  EXPECT_EQ(state->picture_width, 1.0f);
  EXPECT_EQ(state->picture_height, 1.0f);
  EXPECT_EQ(state->extents.min_x, -0.5f);
  EXPECT_EQ(state->extents.max_x, -0.5f);
  EXPECT_EQ(state->extents.min_y, 0.5f);
  EXPECT_EQ(state->extents.max_y, 0.5f);
}

// Only x and y change: order, sizes and the node field stay.
TEST(Centring, KeepsSizesOrderAndNode) {
  auto state = chopped({"......", ".###..", ".#..#.", ".#..#."});
  ASSERT_EQ(state->shapes.shape_count, 3);
  for (int i = 0; i < 3; ++i) state->shapes.node[i] = static_cast<int16_t>(100 + i);
  quiltra::centre_scene(*state);
  const int widths[] = {3, 1, 1};
  const int heights[] = {1, 2, 2};
  const float xs[] = {-0.5f, -1.5f, 1.5f};
  const float ys[] = {1.0f, -0.5f, -0.5f};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("shape " + std::to_string(i));
    EXPECT_EQ(state->shapes.width[i], widths[i]);
    EXPECT_EQ(state->shapes.height[i], heights[i]);
    EXPECT_EQ(state->shapes.x[i], xs[i]);
    EXPECT_EQ(state->shapes.y[i], ys[i]);
    EXPECT_EQ(state->shapes.node[i], 100 + i);
  }
}

// Values beyond float's whole-number range show where rounding happens:
// each stored result is rounded once, so float arithmetic step by step
// would give a width of 2^24 and a shape y of 2^24 - 1.
TEST(Centring, RoundsEachStoredResultOnce) {
  auto state = std::make_unique<shape_state>();
  state->extents = {-1.0f, 16777216.0f, 0.0f, -1.0f};  // picture height 0, so offset_y is 0
  state->shapes.shape_count = 1;
  state->shapes.width[0] = 1;
  state->shapes.height[0] = 1;
  state->shapes.x[0] = 0.0f;
  state->shapes.y[0] = 16777216.0f;
  quiltra::centre_scene(*state);
  EXPECT_EQ(state->picture_width, 16777218.0f);  // (2^24 + 1) + 1 in double
  EXPECT_EQ(state->picture_height, 0.0f);
  EXPECT_EQ(state->shapes.y[0], 16777216.0f);  // ((0.5 + 2^24) - 1) rounds to 2^24
}

}  // namespace
