// Sorting shapes into the quadtree of a 64 x 64 picture (cells of 2 units on
// the finest level): which node takes which shape, and how many.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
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
  table.shape_count = static_cast<uint16_t>(shapes.size());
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

}  // namespace
