// SPDX-License-Identifier: GPL-3.0-or-later
// The quadtree's numbering and the regions laid over the centred picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bounds/node_table.h"
#include "shapes/shape_table.h"

namespace {

using quiltra::compute_node_regions;
using quiltra::level_count;
using quiltra::level_first;
using quiltra::node_child;
using quiltra::node_level;
using quiltra::node_table;
using quiltra::shape_state;

// The state centring leaves for a picture of the given size: its top-left
// corner at (-width/2, +height/2).
std::unique_ptr<shape_state> centred_picture(float width, float height, float min_x, float min_y) {
  auto state = std::make_unique<shape_state>();
  state->picture_width = width;
  state->picture_height = height;
  state->extents.min_x = min_x;
  state->extents.min_y = min_y;
  return state;
}

TEST(NodeIndex, Level) {
  const struct {
    int16_t index;
    int16_t level;
  } cases[] = {{0, 0},  {1, 1},   {4, 1},   {5, 2},   {20, 2},   {21, 3},
               {84, 3}, {85, 4},  {340, 4}, {341, 5}, {1364, 5}};
  for (const auto& c : cases) EXPECT_EQ(node_level(c.index), c.level) << "node " << c.index;
}

TEST(NodeIndex, Child) {
  const struct {
    int16_t index;
    int16_t first_child;  // b = 1; b = 2 to 4 follow it
  } cases[] = {{0, 1}, {1, 5}, {4, 17}, {5, 21}, {84, 337}, {85, 341}, {340, 1361}};
  for (const auto& c : cases) {
    for (int16_t b = 1; b <= 4; ++b) {
      EXPECT_EQ(node_child(c.index, b), c.first_child + b - 1) << "node " << c.index << " b " << b;
    }
  }
  for (int16_t index : {341, 800, 1364}) {
    for (int16_t b = 1; b <= 4; ++b) EXPECT_EQ(node_child(index, b), -1) << "node " << index;
  }
  // Every node below the root is the child of exactly one node.
  int parents[quiltra::node_count] = {};
  for (int16_t p = 0; p < level_first[5]; ++p) {
    for (int16_t b = 1; b <= 4; ++b) {
      const int16_t c = node_child(p, b);
      ASSERT_GT(c, 0);
      ASSERT_LT(c, quiltra::node_count);
      EXPECT_EQ(node_level(c), node_level(p) + 1);
      ++parents[c];
    }
  }
  for (int i = 1; i < quiltra::node_count; ++i) EXPECT_EQ(parents[i], 1) << "node " << i;
}

TEST(NodeRegions, Picture100By60) {
  auto state = centred_picture(100, 60, -50, 30);
  auto nodes = std::make_unique<node_table>();
  compute_node_regions(*nodes, *state);
  const struct {
    int16_t node;
    float x_min, y_max, x_max, y_min;
  } cases[] = {
      {0, -50, 30, 50, -30},          {1, -50, 30, 0, 0},
      {2, 0, 30, 50, 0},              {3, -50, 0, 0, -30},
      {4, 0, 0, 50, -30},             {5, -50, 30, -25, 15},
      {6, -25, 30, 0, 15},            {7, -50, 15, -25, 0},
      {8, -25, 15, 0, 0},             {9, 0, 30, 25, 15},
      {20, 25, -15, 50, -30},         {21, -50, 30, -37.5, 22.5},
      {85, -50, 30, -43.75, 26.25},   {341, -50, 30, -46.875, 28.125},
      {342, -46.875, 30, -43.75, 28.125}, {1364, 46.875, -28.125, 50, -30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("node " + std::to_string(c.node));
    EXPECT_EQ(nodes->x_min[c.node], c.x_min);
    EXPECT_EQ(nodes->y_max[c.node], c.y_max);
    EXPECT_EQ(nodes->x_max[c.node], c.x_max);
    EXPECT_EQ(nodes->y_min[c.node], c.y_min);
  }
}

// For pictures of several shapes, a one-pixel-wide one and the negative
// sizes of a picture without solid pixels among them: the root is the
// picture, each node is split exactly into its four children in the order
// top-left, top-right, bottom-left, bottom-right, so every level tiles the
// picture; member_count is left alone.
TEST(NodeRegions, ChildrenQuarterTheirParent) {
  const struct {
    float width, height, min_x, min_y;
  } pictures[] = {{100, 60, -50, 30},  {1, 1, -0.5f, 0.5f},     {1, 7, -0.5f, 3.5f},
                  {64, 64, -32, 32},   {333, 17, -166.5f, 8.5f}, {65535, 3, -32767.5f, 1.5f},
                  {-7, -4, 3.5f, -2}};
  for (const auto& p : pictures) {
    SCOPED_TRACE("picture " + std::to_string(p.width) + " x " + std::to_string(p.height));
    auto state = centred_picture(p.width, p.height, p.min_x, p.min_y);
    auto nodes = std::make_unique<node_table>();
    for (int i = 0; i < quiltra::node_count; ++i) nodes->member_count[i] = static_cast<int16_t>(i);
    compute_node_regions(*nodes, *state);

    EXPECT_EQ(nodes->x_min[0], p.min_x);
    EXPECT_EQ(nodes->y_max[0], p.min_y);
    EXPECT_EQ(nodes->x_max[0], p.min_x + p.width);
    EXPECT_EQ(nodes->y_min[0], p.min_y - p.height);
    for (int16_t t = 0; t < level_first[5]; ++t) {
      SCOPED_TRACE("node " + std::to_string(t));
      // Halves of exact values are exact.
      const float mid_x = static_cast<float>((double{nodes->x_min[t]} + nodes->x_max[t]) / 2);
      const float mid_y = static_cast<float>((double{nodes->y_max[t]} + nodes->y_min[t]) / 2);
      const float left = nodes->x_min[t], right = nodes->x_max[t];
      const float top = nodes->y_max[t], bottom = nodes->y_min[t];
      const float expected[4][4] = {{left, top, mid_x, mid_y},
                                    {mid_x, top, right, mid_y},
                                    {left, mid_y, mid_x, bottom},
                                    {mid_x, mid_y, right, bottom}};
      for (int16_t b = 1; b <= 4; ++b) {
        const int16_t c = node_child(t, b);
        ASSERT_EQ(nodes->x_min[c], expected[b - 1][0]) << "child " << b;
        ASSERT_EQ(nodes->y_max[c], expected[b - 1][1]) << "child " << b;
        ASSERT_EQ(nodes->x_max[c], expected[b - 1][2]) << "child " << b;
        ASSERT_EQ(nodes->y_min[c], expected[b - 1][3]) << "child " << b;
      }
    }
    for (int i = 0; i < quiltra::node_count; ++i) ASSERT_EQ(nodes->member_count[i], i);
  }
}

// The finest cells of the one-pixel-wide picture are 1/32 wide, laid left
// to right in Z order: cell k's column comes from the even bits of k.
TEST(NodeRegions, OnePixelWideCells) {
  auto state = centred_picture(1, 1, -0.5f, 0.5f);
  auto nodes = std::make_unique<node_table>();
  compute_node_regions(*nodes, *state);
  for (int k = 0; k < level_count[5]; ++k) {
    int column = 0, row = 0;
    for (int bit = 0; bit < 5; ++bit) {
      column |= ((k >> (2 * bit)) & 1) << bit;
      row |= ((k >> (2 * bit + 1)) & 1) << bit;
    }
    const int t = level_first[5] + k;
    ASSERT_EQ(nodes->x_min[t], -0.5f + column / 32.0f) << "node " << t;
    ASSERT_EQ(nodes->x_max[t], -0.5f + (column + 1) / 32.0f) << "node " << t;
    ASSERT_EQ(nodes->y_max[t], 0.5f - row / 32.0f) << "node " << t;
    ASSERT_EQ(nodes->y_min[t], 0.5f - (row + 1) / 32.0f) << "node " << t;
  }
}

}  // namespace
