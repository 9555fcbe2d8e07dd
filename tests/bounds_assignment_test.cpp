// SPDX-License-Identifier: GPL-3.0-or-later
// Sorting shapes into the quadtree of a 64 x 64 picture (cells of 2 units on
// the finest level): which node takes which shape, and how many.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bounds/assignment.h"
#include "bounds/node_table.h"
#include "shapes/shape_table.h"

namespace {

using quiltra::node_table;
using quiltra::shape_state;

struct shape {
  int width;
  int height;
  float x;  // centre, as centring leaves it
  float y;
};

struct tree {
  std::unique_ptr<shape_state> state = std::make_unique<shape_state>();
  std::unique_ptr<node_table> nodes = std::make_unique<node_table>();
};

// The 64 x 64 picture spans -32 to 32 both ways. Node 341 is the top-left
// finest cell (x -32..-30, y 30..32), 342 its right neighbour, 343 and 344
// the two below them, and 85 their parent (x -32..-28, y 28..32).
tree picture_64(const std::vector<shape>& shapes) {
  tree t;
  t.state->picture_width = 64;
  t.state->picture_height = 64;
  t.state->extents = {-32, 31, 32, -31};
  quiltra::compute_node_regions(*t.nodes, *t.state);
  quiltra::shape_table& table = t.state->shapes;
  table.shape_count = static_cast<uint32_t>(shapes.size());
  for (size_t i = 0; i < shapes.size(); ++i) {
    table.width[i] = static_cast<int16_t>(shapes[i].width);
    table.height[i] = static_cast<int16_t>(shapes[i].height);
    table.x[i] = shapes[i].x;
    table.y[i] = shapes[i].y;
  }
  return t;
}

std::vector<shape> unit_squares(std::initializer_list<float> xs, std::initializer_list<float> ys) {
  std::vector<shape> out;
  for (float y : ys) {
    for (float x : xs) out.push_back({1, 1, x, y});
  }
  return out;
}

std::vector<shape> operator+(std::vector<shape> a, const std::vector<shape>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ShapeInsideNode, BordersIncluded) {
  const struct {
    const char* name;
    shape s;
    int16_t node;
    bool inside;
  } cases[] = {
      {"fills node 341 exactly", {2, 2, -31, 31}, 341, true},
      {"touches the left and top border", {1, 1, -31.5f, 31.5f}, 341, true},
      {"touches the right and bottom border", {1, 1, -30.5f, 30.5f}, 341, true},
      {"pokes out on the left", {2, 2, -31.5f, 31}, 341, false},
      {"pokes out on the right", {2, 2, -30.5f, 31}, 341, false},
      {"pokes out at the top", {2, 2, -31, 31.5f}, 341, false},
      {"pokes out at the bottom", {2, 2, -31, 30.5f}, 341, false},
      {"the whole picture fits the root", {64, 64, 0, 0}, 0, true},
      {"the whole picture fits no quarter", {64, 64, 0, 0}, 1, false},
  };
  for (const auto& c : cases) {
    tree t = picture_64({c.s});
    EXPECT_EQ(quiltra::shape_inside_node(t.state->shapes, *t.nodes, 0, c.node), c.inside) << c.name;
  }
}

struct assignment_case {
  const char* name;
  std::vector<shape> shapes;
  int16_t nested_bounds;
  std::map<int, int> member_counts;  // every other node holds 0
  std::vector<int16_t> node_of_shape;
};

const std::vector<shape> corner_four = unit_squares({-31.5f, -30.5f}, {31.5f, 30.5f});

std::vector<assignment_case> assignment_cases() {
  return {
      {"four shapes in one finest cell", corner_four, 1, {{341, 4}}, {341, 341, 341, 341}},
      {"without nesting nothing is sorted", corner_four, 0, {}, {0, 0, 0, 0}},
      {"three shapes are too few",
       {corner_four[0], corner_four[1], corner_four[2]}, 1, {}, {0, 0, 0}},
      // Node 85 counts its four filled children but has no free shape left.
      {"sixteen shapes over four cells",
       unit_squares({-31.5f, -30.5f, -29.5f, -28.5f}, {31.5f, 30.5f, 29.5f, 28.5f}),
       1,
       {{341, 4}, {342, 4}, {343, 4}, {344, 4}},
       {341, 341, 342, 342, 341, 341, 342, 342, 343, 343, 344, 344, 343, 343, 344, 344}},
      // Two free shapes straddle 343 and 344; with the two filled children
      // node 85 reaches four and takes both.
      {"straddling shapes rise to the parent",
       unit_squares({-31.5f, -30.5f, -29.5f, -28.5f}, {31.5f, 30.5f}) +
           std::vector<shape>{{2, 1, -30, 29.5f}, {2, 1, -30, 28.5f}},
       1,
       {{341, 4}, {342, 4}, {85, 2}},
       {341, 341, 342, 342, 341, 341, 342, 342, 85, 85}},
      // The root's children hold nothing themselves (the four sit in 341),
      // so the root counts only the large shape.
      {"only a child's own members count",
       std::vector<shape>{{64, 64, 0, 0}} + corner_four,
       1,
       {{341, 4}},
       {0, 341, 341, 341, 341}},
      // Each fills one finest cell alone; their parent takes all four.
      {"shapes filling their cells exactly",
       {{2, 2, -31, 31}, {2, 2, -29, 31}, {2, 2, -31, 29}, {2, 2, -29, 29}},
       1,
       {{85, 4}},
       {85, 85, 85, 85}},
      // Four shapes across x = 0 and y = 0 are taken by the root itself.
      {"the root takes what crosses its quarters",
       {{2, 2, 0, 0}, {2, 2, 0, 10}, {2, 2, -10, 0}, {2, 1, 20, 0}},
       1,
       {{0, 4}},
       {0, 0, 0, 0}},
  };
}

TEST(AssignShapes, Cases) {
  for (const assignment_case& c : assignment_cases()) {
    SCOPED_TRACE(c.name);
    tree t = picture_64(c.shapes);
    quiltra::run_settings settings{0, c.nested_bounds};
    quiltra::assign_shapes_to_nodes(t.state->shapes, *t.nodes, settings);
    for (int n = 0; n < quiltra::node_count; ++n) {
      const auto it = c.member_counts.find(n);
      EXPECT_EQ(t.nodes->member_count[n], it == c.member_counts.end() ? 0 : it->second)
          << "node " << n;
    }
    ASSERT_EQ(c.node_of_shape.size(), c.shapes.size());
    for (size_t i = 0; i < c.shapes.size(); ++i) {
      EXPECT_EQ(t.state->shapes.node[i], c.node_of_shape[i]) << "shape " << i;
    }
  }
}

// The sweep as it reads plainly: every node from the last to the root
// counts its free shapes and its filled children, and at four takes all of
// its free shapes. The real one must agree with it on every input.
void straightforward_sweep(quiltra::shape_table& shapes, node_table& nodes) {
  const int shape_count = shapes.shape_count;
  for (int t = quiltra::node_count - 1; t >= 0; --t) {
    int count = 0;
    for (int i = 0; i < shape_count && count < 4; ++i) {
      if (shapes.node[i] == 0 && quiltra::shape_inside_node(shapes, nodes, i, t)) ++count;
    }
    const int16_t node = static_cast<int16_t>(t);
    if (quiltra::node_level(node) < 5) {
      for (int16_t b = 1; b <= 4; ++b) {
        if (nodes.member_count[quiltra::node_child(node, b)] != 0) ++count;
      }
    }
    if (count < 4) continue;
    for (int i = 0; i < shape_count; ++i) {
      if (shapes.node[i] == 0 && quiltra::shape_inside_node(shapes, nodes, i, t)) {
        ++nodes.member_count[t];
        shapes.node[i] = node;
      }
    }
  }
}

int pick(std::mt19937& rng, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(rng);
}

// A random picture size, often one pixel across or not a multiple of 32,
// with its regions as the conversion computes them.
tree random_picture(std::mt19937& rng) {
  static const int sizes[] = {1, 2, 3, 5, 31, 32, 33, 64, 100, 248, 1000, 2048};
  const auto size = [&] {
    return pick(rng, 0, 3) == 0 ? pick(rng, 1, 300) : sizes[pick(rng, 0, std::size(sizes) - 1)];
  };
  tree t;
  const int width = size();
  const int height = size();
  t.state->picture_width = static_cast<float>(width);
  t.state->picture_height = static_cast<float>(height);
  t.state->extents = {width * -0.5f, width * 0.5f - 1, height * 0.5f, height * -0.5f + 1};
  quiltra::compute_node_regions(*t.nodes, *t.state);
  return t;
}

// Shapes crowded into a few cells, so that nodes reach four, touching the
// cells' borders from inside and outside, with now and then a zero or
// negative size or a shape anywhere in the picture.
void add_random_shapes(std::mt19937& rng, tree& t, int count) {
  const node_table& nodes = *t.nodes;
  int16_t hot_cells[6];
  for (int16_t& cell : hot_cells) cell = static_cast<int16_t>(pick(rng, 0, quiltra::node_count - 1));
  quiltra::shape_table& table = t.state->shapes;
  table.shape_count = static_cast<uint32_t>(count);
  for (int i = 0; i < count; ++i) {
    const int cell = hot_cells[pick(rng, 0, 5)];
    const float x_min = nodes.x_min[cell];
    const float x_max = nodes.x_max[cell];
    const float y_min = nodes.y_min[cell];
    const float y_max = nodes.y_max[cell];
    const auto length = [&](float span) {
      if (pick(rng, 0, 15) == 0) return pick(rng, -3, 0);
      return pick(rng, 1, std::max(1, static_cast<int>(std::fabs(span)) + 1));
    };
    const int width = length(x_max - x_min);
    const int height = length(y_max - y_min);
    // An edge on the cell's border, or the centre on the half-unit grid
    // from the cell's corner.
    const auto centre = [&](float low, float high, int size) {
      switch (pick(rng, 0, 3)) {
        case 0: return static_cast<float>(low + size * 0.5);
        case 1: return static_cast<float>(high - size * 0.5);
        case 2: {
          const int steps = 2 * static_cast<int>(std::fabs(high - low)) + 2;
          return static_cast<float>(low + pick(rng, -2, steps) * (high < low ? -0.5 : 0.5));
        }
        default: return static_cast<float>(t.state->picture_width * (pick(rng, -100, 100) / 200.0));
      }
    };
    table.width[i] = static_cast<int16_t>(width);
    table.height[i] = static_cast<int16_t>(height);
    table.x[i] = centre(x_min, x_max, width);
    table.y[i] = centre(y_min, y_max, height);
    table.node[i] = 0;
  }
}

// The shape table grows in chunks that are not copied: the copy takes the
// entries in use.
void copy_state(quiltra::shape_state& to, const quiltra::shape_state& from) {
  const quiltra::shape_table& a = from.shapes;
  quiltra::shape_table& b = to.shapes;
  ASSERT_TRUE(b.make_room(a.shape_count));
  b.shape_count = a.shape_count;
  for (uint32_t i = 0; i < a.shape_count; ++i) {
    b.width[i] = a.width[i];
    b.height[i] = a.height[i];
    b.x[i] = a.x[i];
    b.y[i] = a.y[i];
    b.node[i] = a.node[i];
  }
  to.extents = from.extents;
  to.picture_width = from.picture_width;
  to.picture_height = from.picture_height;
}

void expect_same_as_sweep(const tree& t, const char* what) {
  tree expected;
  copy_state(*expected.state, *t.state);
  *expected.nodes = *t.nodes;
  straightforward_sweep(expected.state->shapes, *expected.nodes);
  quiltra::assign_shapes_to_nodes(t.state->shapes, *t.nodes, quiltra::run_settings{0, 1});
  for (int n = 0; n < quiltra::node_count; ++n) {
    ASSERT_EQ(t.nodes->member_count[n], expected.nodes->member_count[n]) << what << ", node " << n;
  }
  for (uint32_t i = 0; i < t.state->shapes.shape_count; ++i) {
    ASSERT_EQ(t.state->shapes.node[i], expected.state->shapes.node[i]) << what << ", shape " << i;
  }
}

TEST(AssignShapes, AgreesWithTheStraightforwardSweep) {
  std::mt19937 rng(7031);
  int taken_below_root = 0;
  for (int trial = 0; trial < 300; ++trial) {
    tree t = random_picture(rng);
    add_random_shapes(rng, t, pick(rng, 0, 160));
    // Now and then a mirrored grid or a region moved off its column's or
    // row's edges, as no conversion makes them.
    if (trial % 10 == 4) {
      t.state->picture_width = -t.state->picture_width;
      t.state->picture_height = -t.state->picture_height;
      quiltra::compute_node_regions(*t.nodes, *t.state);
      add_random_shapes(rng, t, t.state->shapes.shape_count);
    }
    if (trial % 10 == 9) {
      const int node = pick(rng, 1, quiltra::node_count - 1);
      t.nodes->x_max[node] += 0.5f;
      t.nodes->y_min[pick(rng, 1, quiltra::node_count - 1)] -= 0.5f;
    }
    const std::string what = "trial " + std::to_string(trial);
    expect_same_as_sweep(t, what.c_str());
    if (HasFatalFailure()) return;
    for (uint32_t i = 0; i < t.state->shapes.shape_count; ++i) taken_below_root += t.state->shapes.node[i] != 0;
  }
  // The shapes must crowd enough for nodes to take them.
  EXPECT_GT(taken_below_root, 1000);
}

// A full table on the benchmark's picture size.
TEST(AssignShapes, AgreesWithTheSweepOnAFullTable) {
  std::mt19937 rng(3999);
  tree t = random_picture(rng);
  t.state->picture_width = 2048;
  t.state->picture_height = 2048;
  t.state->extents = {-1024, 1023, 1024, -1023};
  quiltra::compute_node_regions(*t.nodes, *t.state);
  add_random_shapes(rng, t, quiltra::max_shapes - 1);
  expect_same_as_sweep(t, "full table");
}

}  // namespace
