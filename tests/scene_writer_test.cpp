// SPDX-License-Identifier: GPL-3.0-or-later
// The sections of the scene file: preamble, test object, node objects with
// their smoothing, bounding boxes and the nested composite walk. The tables
// are filled by hand, regions included.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "scene/scene_writer.h"
#include "support/scene_capture.h"

namespace {

using namespace quiltra;

using quiltra_test::written;

// One row for the shape table. x and y give the centre, not a corner: a 4 x 1 row at x = 0 has its
// end pixels centred on -1.5 and 1.5. node is the index of the tree node that owns the shape.
struct shape {
  int16_t width;
  int16_t height;
  float x;
  float y;
  int16_t node;
};

// Appends after the rows already present, so a second call continues the table and does not
// restart it. Row order is list order, which the tests on output order depend on. The caller keeps
// the total within the table's arrays.
void add_shapes(shape_table& shapes, const std::vector<shape>& list) {
  for (const shape& s : list) {
    const int i = shapes.shape_count++;
    shapes.width[i] = s.width;
    shapes.height[i] = s.height;
    shapes.x[i] = s.x;
    shapes.y[i] = s.y;
    shapes.node[i] = s.node;
  }
}

// Takes the upper left corner first, then the lower right one. y grows upwards, so y_max comes
// before y_min; a region 64 wide and 32 high around the origin is passed as -32, 16, 32, -16.
void set_region(node_table& nodes, int node, float x_min, float y_max, float x_max, float y_min) {
  nodes.x_min[node] = x_min;
  nodes.y_max[node] = y_max;
  nodes.x_max[node] = x_max;
  nodes.y_min[node] = y_min;
}

// The three solid lines, from their scales and their printed positions.
std::string solid(const char* tabs, const char* name, int sx, int sy, const char* fraction,
                  const char* thickness, const char* px, const char* py, const char* inverse) {
  // Sizes are whole numbers plus a shared fraction, while positions arrive as finished text,
  // padded by the caller to at least five characters. Thus cut(1, 1, " -0.5", " -3.0") gives SCALE
  // <1.1 1.1 1.1> TRANSLATE < -0.5  -3.0 0.0>. The inverse argument must bring its own trailing
  // blank.
  return std::string(tabs) + "INTERSECTION " + name + " SCALE <" + std::to_string(sx) + fraction +
         " " + std::to_string(sy) + fraction + " " + thickness + "> TRANSLATE <" + px + " " + py +
         " 0.0> " + inverse + "END_INTERSECTION\n";
}
// The declared disk has radius 0.5, from its quadric constant -0.25, so the scale is the diameter:
// disk(3, 3, ...) is three pixels across.
std::string disk(int sx, int sy, const char* px, const char* py) {
  return solid("\t\t\t", "quiltra_disk", sx, sy, ".0", "1.0", px, py, "");
}
std::string box(int sx, int sy, const char* px, const char* py) {
  return solid("\t\t\t", "quiltra_square", sx, sy, ".0", "1.0", px, py, "");
}
std::string cut(int sx, int sy, const char* px, const char* py) {
  return solid("\t\t\t\t", "quiltra_square", sx, sy, ".1", "1.1", px, py, "INVERSE ");
}

// The wrapper that emit_node_object puts around the solids of one node; the tests set only the
// lines between header and footer.
const std::string object_header = "\tOBJECT\n\t\tUNION\n";
const std::string object_footer =
    "\t\tEND_UNION\n"
    "\t\tTEXTURE\n"
    "\t\t\tquiltra_texture\n"
    "\t\tEND_TEXTURE\n"
    "\tEND_OBJECT\n";

// Builds the block that closes a composite. The size comes before the centre, both as padded text,
// and the depth stays 1.1, slightly more than the 1.0 of the solids inside.
std::string bounds(const char* size_x, const char* size_y, const char* centre_x,
                   const char* centre_y) {
  return std::string("\tBOUNDED_BY\n\t\tINTERSECTION\n\t\t\tquiltra_square\n\t\t\tSCALE <") +
         size_x + " " + size_y + " 1.1> {BS1}\n\t\t\tTRANSLATE <" + centre_x + " " + centre_y +
         " 0.0>\n\t\tEND_INTERSECTION\n\tEND_BOUND\n";
}

TEST(ScenePreamble, WritesTheHeaderAndDeclarationsByteForByte) {
  const std::string text = written([](scene_output& out) { write_scene_preamble(out); });
  EXPECT_EQ(text,
            "{----------------------------------------------------------------}\n"
            "{ Output from quiltra utility V1.0                               }\n"
            "{----------------------------------------------------------------}\n"
            "\n"
            "DECLARE quiltra_texture = \n"
            "TEXTURE\n"
            "\tAMBIENT 0.3\n"
            "\tDIFFUSE 0.7\n"
            "\tCOLOR RED 1.0 GREEN 0.0 BLUE 0.0\n"
            "END_TEXTURE\n"
            "\n"
            "DECLARE quiltra_square = \n"
            "INTERSECTION\n"
            "\tPLANE <0.0 0.0 1.0> 0.5 END_PLANE\n"
            "\tPLANE <0.0 0.0 -1.0> 0.5 END_PLANE\n"
            "\tPLANE <0.0 1.0 0.0> 0.5 END_PLANE\n"
            "\tPLANE <0.0 -1.0 0.0> 0.5 END_PLANE\n"
            "\tPLANE <1.0 0.0 0.0> 0.5 END_PLANE\n"
            "\tPLANE <-1.0 0.0 0.0> 0.5 END_PLANE\n"
            "END_INTERSECTION\n"
            "\n"
            "DECLARE quiltra_disk = \n"
            "INTERSECTION\n"
            "\tQUADRIC <1.0 1.0 0.0><0.0 0.0 0.0><0.0 0.0 0.0> -0.25 END_QUADRIC\n"
            "\tPLANE <0.0 0.0 -1.0> 0.5 END_PLANE\n"
            "\tPLANE <0.0 0.0 1.0> 0.5 END_PLANE\n"
            "END_INTERSECTION\n"
            "\n");
  // The title line closes the box that the two ruled lines draw.
  std::istringstream lines(text);
  std::string ruled, title;
  std::getline(lines, ruled);
  std::getline(lines, title);
  // 64 dashes and two braces. The title has to be padded to the same length for its closing brace
  // to fall in the same column.
  EXPECT_EQ(ruled.size(), 66u);
  EXPECT_EQ(title.size(), ruled.size());
  EXPECT_EQ(title.back(), '}');
}

// The declared square spans -0.5 to 0.5 on each axis, so scaling it by the picture's width and
// height gives the picture's actual size. The expected text ends in a DECLARE that is still open:
// its value is not part of what write_test_object writes.
TEST(SceneTestObject, ScalesTheSlabToThePicture) {
  struct size_case {
    float width;
    float height;
    const char* scale;
  };
  // The last two print wider than five characters; an empty picture of
  // 320 x 200 has negative sizes.
  const size_case cases[] = {
      {1, 1, "<  1.0   1.0 1.0>"},
      {320, 200, "<320.0 200.0 1.0>"},
      {-319, -199, "<-319.0 -199.0 1.0>"},
      {1024, 4000, "<1024.0 4000.0 1.0>"},
  };
  for (const size_case& c : cases) {
    auto state = std::make_unique<shape_state>();
    state->picture_width = c.width;
    state->picture_height = c.height;
    EXPECT_EQ(written([&](scene_output& out) { write_test_object(out, *state); }),
              std::string("{ Simple object of actual size - use for quick render test }\n"
                          "DECLARE quiltra_test_object = \n"
                          "OBJECT\n"
                          "\tINTERSECTION quiltra_square SCALE ") +
                  c.scale +
                  " END_INTERSECTION\n"
                  "\tTEXTURE\n"
                  "\t\tquiltra_texture\n"
                  "\tEND_TEXTURE\n"
                  "END_OBJECT\n"
                  "\n"
                  "DECLARE quiltra_object = \n")
        << c.width << " x " << c.height;
  }
}

// Runs emit_node_object on a fresh table, so cases cannot affect each other. Shapes in the list
// must carry the same node as the argument, 0 by default, or they are left out of the text.
std::string node_object(int16_t smooth, const std::vector<shape>& list, int16_t node = 0) {
  auto shapes = std::make_unique<shape_table>();
  add_shapes(*shapes, list);
  const run_settings settings{smooth, 0};
  return written([&](scene_output& out) { emit_node_object(out, *shapes, settings, node); });
}

// Spelled out in full, without box or object_header, so a mistake in those helpers cannot hide
// here. It also shows the two number styles: sizes are printed unpadded, positions padded to five
// characters.
TEST(SceneNodeObject, ExactBoxAtSmoothLevelZero) {
  EXPECT_EQ(node_object(0, {{3, 2, -1.5f, 0.0f, 0}}),
            "\tOBJECT\n"
            "\t\tUNION\n"
            "\t\t\tINTERSECTION quiltra_square SCALE <3.0 2.0 1.0> TRANSLATE < -1.5   0.0 0.0> "
            "END_INTERSECTION\n"
            "\t\tEND_UNION\n"
            "\t\tTEXTURE\n"
            "\t\t\tquiltra_texture\n"
            "\t\tEND_TEXTURE\n"
            "\tEND_OBJECT\n");
}

TEST(SceneNodeObject, SmoothingCases) {
  struct smoothing_case {
    const char* what;
    int16_t smooth;
    shape one;
    std::string lines;
  };
  // At level s a disk is s + 1 across and sits on an end or corner pixel. A row or column gets a
  // joining box two pixels shorter than itself, hence none at length 2. A block gets a box of
  // (width + s) x (height + s) with a cut of s + 0.1 on each corner. For the 5 x 3 block at (2.5,
  // -1.0), level 1: disks at x 2.5 - 2 and 2.5 + 2, box 6 x 4, cuts at x 2.5 - 3 and 2.5 + 3.
  // Corners run left to right, lower pair first.
  const smoothing_case cases[] = {
      {"single pixel", 2, {1, 1, -3.5f, 2.0f, 0}, disk(3, 3, " -3.5", "  2.0")},
      {"row",
       2,
       {4, 1, 0.0f, 3.0f, 0},
       disk(3, 3, " -1.5", "  3.0") + disk(3, 3, "  1.5", "  3.0") + box(2, 3, "  0.0", "  3.0")},
      {"row of two, no joining box",
       1,
       {2, 1, 1.0f, 0.0f, 0},
       disk(2, 2, "  0.5", "  0.0") + disk(2, 2, "  1.5", "  0.0")},
      {"column of two, no joining box",
       1,
       {1, 2, 0.5f, 0.0f, 0},
       disk(2, 2, "  0.5", " -0.5") + disk(2, 2, "  0.5", "  0.5")},
      {"column",
       1,
       {1, 4, -2.5f, 1.0f, 0},
       disk(2, 2, " -2.5", " -0.5") + disk(2, 2, " -2.5", "  2.5") + box(2, 2, " -2.5", "  1.0")},
      {"block",
       1,
       {5, 3, 2.5f, -1.0f, 0},
       disk(2, 2, "  0.5", " -2.0") + disk(2, 2, "  4.5", " -2.0") + disk(2, 2, "  0.5", "  0.0") +
           disk(2, 2, "  4.5", "  0.0") + "\t\t\tINTERSECTION\n" + box(6, 4, "  2.5", " -1.0") +
           cut(1, 1, " -0.5", " -3.0") + cut(1, 1, "  5.5", " -3.0") + cut(1, 1, " -0.5", "  1.0") +
           cut(1, 1, "  5.5", "  1.0") + "\t\t\tEND_INTERSECTION\n"},
      // /Sa gives 49, written as it comes.
      {"block at level 49",
       49,
       {2, 2, 0.0f, 0.0f, 0},
       disk(50, 50, " -0.5", " -0.5") + disk(50, 50, "  0.5", " -0.5") +
           disk(50, 50, " -0.5", "  0.5") + disk(50, 50, "  0.5", "  0.5") +
           "\t\t\tINTERSECTION\n" + box(51, 51, "  0.0", "  0.0") + cut(49, 49, "-25.5", "-25.5") +
           cut(49, 49, " 25.5", "-25.5") + cut(49, 49, "-25.5", " 25.5") +
           cut(49, 49, " 25.5", " 25.5") + "\t\t\tEND_INTERSECTION\n"},
      {"positions wider than five characters",
       0,
       {2000, 1, 1000.0f, -150.5f, 0},
       box(2000, 1, "1000.0", "-150.5")},
  };
  for (const smoothing_case& c : cases) {
    EXPECT_EQ(node_object(c.smooth, {c.one}), object_header + c.lines + object_footer) << c.what;
  }
}

// Entries 2 and 7 carry node 5 among shapes of other nodes; a leftover
// entry past shape_count that also carries it is never read.
TEST(SceneNodeObject, WritesTheNodesShapesInTableOrderOnce) {
  auto shapes = std::make_unique<shape_table>();
  add_shapes(*shapes, {{1, 1, 0.5f, 0.0f, 0},
                       {1, 1, 1.5f, 0.0f, 6},
                       {2, 1, -7.0f, 2.0f, 5},
                       {1, 1, 2.5f, 0.0f, 0},
                       {1, 1, 3.5f, 0.0f, 6},
                       {1, 1, 4.5f, 0.0f, 0},
                       {1, 1, 5.5f, 0.0f, 6},
                       {3, 2, 9.5f, -4.0f, 5},
                       {1, 1, 99.5f, 0.0f, 5}});
  // add_shapes has left the count at 9. Lowering it puts the row at index 8 out of range while its
  // data stays in the arrays.
  shapes->shape_count = 8;
  const run_settings settings{0, 1};
  EXPECT_EQ(
      written([&](scene_output& out) { emit_node_object(out, *shapes, settings, 5); }),
      object_header + box(2, 1, " -7.0", "  2.0") + box(3, 2, "  9.5", " -4.0") + object_footer);
  // A node that no shape carries writes nothing, not even the header.
  EXPECT_EQ(written([&](scene_output& out) { emit_node_object(out, *shapes, settings, 7); }), "");
}

TEST(SceneNodeBounds, SizeAndCentreOfTheRegion) {
  struct bounds_case {
    const char* what;
    float x_min, y_max, x_max, y_min;
    int16_t smooth;
    std::string text;
  };
  // Each size is the region's extent plus 1.1 plus twice the smoothing level: 64 + 1.1 + 2 * 49 =
  // 163.1. The centre is the midpoint and does not depend on the level. Halves round away from
  // zero, so 2.25 prints as 2.3, and the sum just below 8.85 must still print as 8.9; plain %.1f
  // formatting would give 8.8 for it.
  const bounds_case cases[] = {
      {"root of 64 x 32", -32, 16, 32, -16, 0, bounds(" 65.1", " 33.1", "  0.0", "  0.0")},
      {"root of 64 x 32 at level 2", -32, 16, 32, -16, 2,
       bounds(" 69.1", " 37.1", "  0.0", "  0.0")},
      {"root of 64 x 32 at level 49", -32, 16, 32, -16, 49,
       bounds("163.1", "131.1", "  0.0", "  0.0")},
      // The centre (-3.75, 2.25) lies halfway between two printable values.
      {"node 5 of 10 x 6", -5, 3, -2.5f, 1.5f, 0, bounds("  3.6", "  2.6", " -3.8", "  2.3")},
      // 7.75 + 1.1 is a double just below 8.85.
      {"node 341 of 248 x 32", -124, 16, -116.25f, 15, 0,
       bounds("  8.9", "  2.1", "-120.1", " 15.5")},
  };
  for (const bounds_case& c : cases) {
    auto nodes = std::make_unique<node_table>();
    // The region goes into row 9 whatever node the label names, since the text depends only on the
    // region and the level. A row other than 0 also shows that the node argument is used.
    set_region(*nodes, 9, c.x_min, c.y_max, c.x_max, c.y_min);
    const run_settings settings{c.smooth, 0};
    EXPECT_EQ(written([&](scene_output& out) { emit_node_bounds(out, *nodes, settings, 9); }),
              c.text)
        << c.what;
  }
}

// Tables and settings for a whole tree, starting without smoothing or nesting. The tests fill the
// rows they need before calling body().
struct tree_fixture {
  std::unique_ptr<shape_table> shapes = std::make_unique<shape_table>();
  std::unique_ptr<node_table> nodes = std::make_unique<node_table>();
  run_settings settings{0, 0};

  // Not a pure read: after the walk the root's member_count is 1 even if it was 0 before, as two
  // tests below check.
  std::string body() {
    return written([&](scene_output& out) { emit_composite_tree(out, *nodes, *shapes, settings); });
  }
};

// Without nesting every shape stays on the root, whose member_count is
// still 0: the body is one block around one object.
TEST(SceneCompositeTree, WithoutNestingOneBlockHoldsThePicture) {
  tree_fixture tree;
  add_shapes(*tree.shapes, {{64, 1, 0.0f, 15.5f, 0}, {1, 31, -31.5f, 0.0f, 0}});
  set_region(*tree.nodes, 0, -32, 16, 32, -16);
  EXPECT_EQ(tree.body(), "COMPOSITE\n" + object_header + box(64, 1, "  0.0", " 15.5") +
                             box(1, 31, "-31.5", "  0.0") + object_footer +
                             bounds(" 65.1", " 33.1", "  0.0", "  0.0") + "END_COMPOSITE\n");
  EXPECT_EQ(tree.nodes->member_count[0], 1);
}

// Without its BOUNDED_BY block: a bound around nothing crashes the DKB ray
// tracer, an empty COMPOSITE renders.
TEST(SceneCompositeTree, AnEmptyPictureStillWritesTheRootBlock) {
  tree_fixture tree;
  EXPECT_EQ(tree.body(), "COMPOSITE\nEND_COMPOSITE\n");
  EXPECT_EQ(tree.nodes->member_count[0], 1);
}

// 100 x 60 regions; node 1, the parent of node 5, holds nothing, so node
// 5's block stands directly inside the root's.
TEST(SceneCompositeTree, BlocksNestAsTheTreeWithEmptyNodesLeftOut) {
  tree_fixture tree;
  tree.settings.nested_bounds = 1;
  // Table order is node 5, 2, 0, yet the root's object must come first and node 5's block before
  // node 2's. The order of the blocks follows the tree; table order matters only within one node.
  add_shapes(*tree.shapes,
             {{2, 1, -40.0f, 20.5f, 5}, {1, 1, 25.5f, 15.5f, 2}, {100, 1, 0.0f, 0.5f, 0}});
  set_region(*tree.nodes, 0, -50, 30, 50, -30);
  // Node 1 has a region but no shape and no member_count, so its bounds, 51.1 x 31.1 around
  // (-25.0, 15.0), must not appear in the text.
  set_region(*tree.nodes, 1, -50, 30, 0, 0);
  set_region(*tree.nodes, 2, 0, 30, 50, 0);
  set_region(*tree.nodes, 5, -50, 30, -25, 15);
  tree.nodes->member_count[0] = 1;
  tree.nodes->member_count[2] = 1;
  tree.nodes->member_count[5] = 1;
  // A block holds its own object, then its children's blocks, then its bounds, so the root's
  // bounds come last. Node 5 measures 25 x 15, which gives 26.1 x 16.1.
  EXPECT_EQ(tree.body(),
            "COMPOSITE\n" + object_header + box(100, 1, "  0.0", "  0.5") + object_footer +
                "COMPOSITE\n" + object_header + box(2, 1, "-40.0", " 20.5") + object_footer +
                bounds(" 26.1", " 16.1", "-37.5", " 22.5") + "END_COMPOSITE\n" + "COMPOSITE\n" +
                object_header + box(1, 1, " 25.5", " 15.5") + object_footer +
                bounds(" 51.1", " 31.1", " 25.0", " 15.0") + "END_COMPOSITE\n" +
                bounds("101.1", " 61.1", "  0.0", "  0.0") + "END_COMPOSITE\n");
}

// Shapes of three nesting nodes in mixed table order, smoothed: the tree
// writes each node's object as emit_node_object does and passes the level
// on to the bounds.
TEST(SceneCompositeTree, NodeObjectsKeepTableOrderInsideTheTree) {
  tree_fixture tree;
  tree.settings = {1, 1};
  add_shapes(*tree.shapes, {{1, 1, -40.5f, 25.5f, 21},
                            {3, 1, 10.5f, 0.5f, 0},
                            {2, 2, -45.0f, 28.0f, 21},
                            {1, 3, -10.5f, 5.5f, 1},
                            {1, 1, 30.5f, -0.5f, 0}});
  set_region(*tree.nodes, 0, -50, 30, 50, -30);
  set_region(*tree.nodes, 1, -50, 30, 0, 0);
  set_region(*tree.nodes, 21, -50, 30, -37.5f, 22.5f);
  // Node 21 is a child of node 5, which is left empty here, so its block is expected directly
  // inside node 1's.
  for (const int n : {0, 1, 21}) tree.nodes->member_count[n] = 1;
  const std::string object_0 =
      written([&](scene_output& out) { emit_node_object(out, *tree.shapes, tree.settings, 0); });
  const std::string object_1 =
      written([&](scene_output& out) { emit_node_object(out, *tree.shapes, tree.settings, 1); });
  const std::string object_21 =
      written([&](scene_output& out) { emit_node_object(out, *tree.shapes, tree.settings, 21); });
  // The single pixel in row 0 precedes the block in row 2. For that 2 x 2 block at (-45, 28),
  // level 1 puts disks 0.5 and cuts 1.5 from the centre on each axis.
  EXPECT_EQ(object_21, object_header + disk(2, 2, "-40.5", " 25.5") + disk(2, 2, "-45.5", " 27.5") +
                           disk(2, 2, "-44.5", " 27.5") + disk(2, 2, "-45.5", " 28.5") +
                           disk(2, 2, "-44.5", " 28.5") + "\t\t\tINTERSECTION\n" +
                           box(3, 3, "-45.0", " 28.0") + cut(1, 1, "-46.5", " 26.5") +
                           cut(1, 1, "-43.5", " 26.5") + cut(1, 1, "-46.5", " 29.5") +
                           cut(1, 1, "-43.5", " 29.5") + "\t\t\tEND_INTERSECTION\n" +
                           object_footer);
  // Level 1 adds 2 to each bound: node 21 is 12.5 x 7.5, so 12.5 + 1.1 + 2 = 15.6 and 7.5 + 1.1 +
  // 2 = 10.6. Its centre (-43.75, 26.25) rounds away from zero on both axes.
  EXPECT_EQ(tree.body(), "COMPOSITE\n" + object_0 + "COMPOSITE\n" + object_1 + "COMPOSITE\n" +
                             object_21 + bounds(" 15.6", " 10.6", "-43.8", " 26.3") +
                             "END_COMPOSITE\n" + bounds(" 53.1", " 33.1", "-25.0", " 15.0") +
                             "END_COMPOSITE\n" + bounds("103.1", " 63.1", "  0.0", "  0.0") +
                             "END_COMPOSITE\n");
}

// Finds the node's level from the first index of each level, then maps groups of four siblings to
// one parent. Node 345 is the fifth on level 5, so its parent is 85 + 4 / 4 = 86. The node must be
// above 0: the root has no parent, and level - 1 would index before the table.
int parent_of(int node) {
  int level = 5;
  while (level_first[level] > node) --level;
  return level_first[level - 1] + (node - level_first[level]) / 4;
}

// Every node holds one shape at x = its index, and its region is the line
// x = index, so the object names the node when its block opens and the
// bounds name it when the block closes.
TEST(SceneCompositeTree, WalkVisitsEveryNodeDepthFirstInsideItsParent) {
  tree_fixture tree;
  tree.settings.nested_bounds = 1;
  for (int n = 0; n < node_count; ++n) {
    add_shapes(*tree.shapes, {{1, 1, static_cast<float>(n), 0.0f, static_cast<int16_t>(n)}});
    set_region(*tree.nodes, n, static_cast<float>(n), 0, static_cast<float>(n), 0);
    tree.nodes->member_count[n] = 1;
  }
  std::istringstream lines(tree.body());
  // Each shape is 1 x 1 at level 0, so the text up to the position is the same for each object and
  // can serve as a fixed prefix.
  const std::string object_line =
      "\t\t\tINTERSECTION quiltra_square SCALE <1.0 1.0 1.0> TRANSLATE <";
  const std::string bounds_line = "\t\t\tTRANSLATE <";
  std::vector<int> opened;
  std::vector<int> open_blocks;
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(object_line, 0) == 0) {
      // stoi skips the padding blanks and stops at the decimal point, so "  5.0" reads as 5.
      const int node = std::stoi(line.substr(object_line.size()));
      if (node != 0) {
        ASSERT_FALSE(open_blocks.empty());
        // Checked before the node is pushed, while the top of the stack is still the block that
        // encloses it.
        EXPECT_EQ(open_blocks.back(), parent_of(node)) << node;
      }
      opened.push_back(node);
      open_blocks.push_back(node);
    } else if (line.rfind(bounds_line, 0) == 0) {
      // Stops the test before back() is called on an empty vector, which would be undefined.
      ASSERT_FALSE(open_blocks.empty());
      // The bounds are written after the children's blocks, so they must name the block opened
      // last among those still open. A region of zero width at x = index has that index as its
      // centre.
      EXPECT_EQ(std::stoi(line.substr(bounds_line.size())), open_blocks.back());
      open_blocks.pop_back();
    }
  }
  EXPECT_TRUE(open_blocks.empty());
  // Fatal on a mismatch, because the comparison with start and the call to back() below need the
  // entries to exist.
  ASSERT_EQ(opened.size(), static_cast<size_t>(node_count));
  // Down the first child of each level to leaf 341, through its three siblings, then back up to 86
  // and its first leaf 345.
  const std::vector<int> start = {0, 1, 5, 21, 85, 341, 342, 343, 344, 86, 345};
  EXPECT_TRUE(std::equal(start.begin(), start.end(), opened.begin()));
  EXPECT_EQ(opened.back(), 1364);
  // Pre-order with the four quadrants of a node in index order.
  std::vector<int> pre_order;
  // A lambda cannot name itself, so it is passed in as self. The explicit return type is needed
  // because the recursive call uses it before it could be deduced.
  const auto walk = [&](const auto& self, int node, int level) -> void {
    pre_order.push_back(node);
    // Level 5 holds the leaves; going on would look up a level past the last one.
    if (level == 5) return;
    // The reverse of parent_of: node 86 is the second on level 4, so its children start at 341 + 4
    // * 1 = 345.
    const int first_child = level_first[level + 1] + 4 * (node - level_first[level]);
    for (int j = 0; j < 4; ++j) self(self, first_child + j, level + 1);
  };
  walk(walk, 0, 0);
  EXPECT_TRUE(opened == pre_order);
}

}  // namespace
