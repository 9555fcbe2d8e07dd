// SPDX-License-Identifier: GPL-3.0-or-later
// The POV-Ray back end: its declarations byte for byte, the solids of
// every smoothing case, the one object that stands for the whole picture
// whatever the quadtree holds, and a check against the DKB text that both
// languages draw the same solids. The tables are filled by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "scene/scene_writer.h"
#include "support/scene_capture.h"

namespace {

using namespace quiltra;

using quiltra_test::written;

struct shape {
  int16_t width;
  int16_t height;
  float x;
  float y;
  int16_t node;
};

std::unique_ptr<shape_table> table_of(const std::vector<shape>& list) {
  auto shapes = std::make_unique<shape_table>();
  for (const shape& s : list) {
    const int i = shapes->shape_count++;
    shapes->width[i] = s.width;
    shapes->height[i] = s.height;
    shapes->x[i] = s.x;
    shapes->y[i] = s.y;
    shapes->node[i] = s.node;
  }
  return shapes;
}

// Solid lines from the numbers as "%5.1f" prints them.
std::string cylinder(const char* x, const char* y, const char* radius) {
  return std::string("\tcylinder { <") + x + ", " + y + ", -0.5>, <" + x + ", " + y + ", 0.5>, " +
         radius + " }\n";
}
std::string box(const char* x1, const char* y1, const char* x2, const char* y2,
                const char* tabs = "\t") {
  return std::string(tabs) + "box { <" + x1 + ", " + y1 + ", -0.5>, <" + x2 + ", " + y2 +
         ", 0.5> }\n";
}
std::string cutter(int side, const char* x, const char* y) {
  const std::string s = std::to_string(side) + ".1";
  return "\t\tbox { <-0.5, -0.5, -0.5>, <0.5, 0.5, 0.5> scale <" + s + ", " + s +
         ", 1.1> translate <" + x + ", " + y + ", 0.0> }\n";
}

const std::string union_header = "#declare quiltra_object = union {\n";
const std::string object_header = "#declare quiltra_object = object {\n";
const std::string footer = "\ttexture { quiltra_texture }\n}\n";

std::string pov_object(int16_t smooth, const std::vector<shape>& list, int16_t node = 0) {
  const auto shapes = table_of(list);
  const run_settings settings{smooth, 0};
  return written([&](scene_output& out) {
    emit_node_object(out, pov_scene_backend, *shapes, settings, node);
  });
}

TEST(ScenePovPreamble, DeclaresTheTextureWithItsFinishSpelledOut) {
  EXPECT_EQ(written([](scene_output& out) { write_scene_preamble(out, pov_scene_backend); }),
            "//----------------------------------------------------------------\n"
            "// Output from quiltra utility V1.0 for POV-Ray 3.7\n"
            "//----------------------------------------------------------------\n"
            "\n"
            "#declare quiltra_texture = texture {\n"
            "\tpigment { color rgb <1, 0, 0> }\n"
            "\tfinish { ambient 0.3 diffuse 0.7 }\n"
            "}\n"
            "\n");
}

TEST(ScenePovTestObject, ABoxOfThePictureCentredOnTheOrigin) {
  struct size_case {
    float width;
    float height;
    const char* corners;
  };
  // Odd sizes give half-unit corners; an empty 320 x 200 picture has
  // negative sizes, so its corners come in reverse, which POV-Ray accepts.
  const size_case cases[] = {
      {1, 1, "< -0.5,  -0.5, -0.5>, <  0.5,   0.5, 0.5>"},
      {81, 14, "<-40.5,  -7.0, -0.5>, < 40.5,   7.0, 0.5>"},
      {-319, -199, "<159.5,  99.5, -0.5>, <-159.5, -99.5, 0.5>"},
      {2047, 4000, "<-1023.5, -2000.0, -0.5>, <1023.5, 2000.0, 0.5>"},
  };
  for (const size_case& c : cases) {
    auto state = std::make_unique<shape_state>();
    state->picture_width = c.width;
    state->picture_height = c.height;
    EXPECT_EQ(
        written([&](scene_output& out) { write_test_object(out, pov_scene_backend, *state); }),
        std::string("// Simple object of actual size - use for quick render test\n"
                    "#declare quiltra_test_object = box {\n\t") +
            c.corners + "\n" + footer + "\n")
        << c.width << " x " << c.height;
  }
}

TEST(ScenePovNodeObject, SolidsOfEverySmoothingCase) {
  struct smoothing_case {
    const char* what;
    int16_t smooth;
    shape one;
    std::string text;
  };
  const smoothing_case cases[] = {
      {"exact box",
       0,
       {3, 2, -1.5f, 0.0f, 0},
       object_header + box(" -3.0", " -1.0", "  0.0", "  1.0") + footer},
      {"single pixel",
       2,
       {1, 1, -3.5f, 2.0f, 0},
       object_header + cylinder(" -3.5", "  2.0", "  1.5") + footer},
      {"row",
       2,
       {4, 1, 0.0f, 3.0f, 0},
       union_header + cylinder(" -1.5", "  3.0", "  1.5") + cylinder("  1.5", "  3.0", "  1.5") +
           box(" -1.0", "  1.5", "  1.0", "  4.5") + footer},
      {"row of two, no joining box",
       1,
       {2, 1, 1.0f, 0.0f, 0},
       union_header + cylinder("  0.5", "  0.0", "  1.0") + cylinder("  1.5", "  0.0", "  1.0") +
           footer},
      {"column",
       1,
       {1, 4, -2.5f, 1.0f, 0},
       union_header + cylinder(" -2.5", " -0.5", "  1.0") + cylinder(" -2.5", "  2.5", "  1.0") +
           box(" -3.5", "  0.0", " -1.5", "  2.0") + footer},
      {"block",
       1,
       {5, 3, 2.5f, -1.0f, 0},
       union_header + cylinder("  0.5", " -2.0", "  1.0") + cylinder("  4.5", " -2.0", "  1.0") +
           cylinder("  0.5", "  0.0", "  1.0") + cylinder("  4.5", "  0.0", "  1.0") +
           "\tdifference {\n" + box(" -0.5", " -3.0", "  5.5", "  1.0", "\t\t") +
           cutter(1, " -0.5", " -3.0") + cutter(1, "  5.5", " -3.0") + cutter(1, " -0.5", "  1.0") +
           cutter(1, "  5.5", "  1.0") + "\t}\n" + footer},
      // /Sa gives 49: a disk of diameter 50 has a radius of 25.
      {"block at level 49",
       49,
       {2, 2, 0.0f, 0.0f, 0},
       union_header + cylinder(" -0.5", " -0.5", " 25.0") + cylinder("  0.5", " -0.5", " 25.0") +
           cylinder(" -0.5", "  0.5", " 25.0") + cylinder("  0.5", "  0.5", " 25.0") +
           "\tdifference {\n" + box("-25.5", "-25.5", " 25.5", " 25.5", "\t\t") +
           cutter(49, "-25.5", "-25.5") + cutter(49, " 25.5", "-25.5") +
           cutter(49, "-25.5", " 25.5") + cutter(49, " 25.5", " 25.5") + "\t}\n" + footer},
      {"corners wider than five characters",
       0,
       {2000, 1, 1000.0f, -150.5f, 0},
       object_header + box("  0.0", "-151.0", "2000.0", "-150.0") + footer},
  };
  for (const smoothing_case& c : cases) {
    EXPECT_EQ(pov_object(c.smooth, {c.one}), c.text) << c.what;
  }
}

// A lone solid is an object, two or more a union; shapes come in table
// order, and a node that no shape carries writes nothing.
TEST(ScenePovNodeObject, UnionOnlyForMoreThanOneSolid) {
  EXPECT_EQ(pov_object(0, {{1, 1, 0.5f, 0.5f, 0}, {2, 1, -3.0f, 0.5f, 0}}),
            union_header + box("  0.0", "  0.0", "  1.0", "  1.0") +
                box(" -4.0", "  0.0", " -2.0", "  1.0") + footer);
  EXPECT_EQ(pov_object(1, {{1, 1, 0.5f, 0.5f, 3}, {1, 1, 7.5f, 0.5f, 0}}, 3),
            object_header + cylinder("  0.5", "  0.5", "  1.0") + footer);
  EXPECT_EQ(pov_object(1, {{1, 1, 0.5f, 0.5f, 3}}, 4), "");
}

struct pov_tree {
  std::unique_ptr<shape_table> shapes;
  std::unique_ptr<node_table> nodes = std::make_unique<node_table>();

  std::string body(run_settings settings) {
    return written([&](scene_output& out) {
      emit_composite_tree(out, pov_scene_backend, *nodes, *shapes, settings);
    });
  }
};

// Shapes sorted into three nodes as /N leaves them: the picture is still
// one object of every shape in table order, with no block or bounds, the
// same text as when they all stay on the root.
TEST(ScenePovTree, NestingChangesNothing) {
  const std::vector<shape> list = {{1, 1, -40.5f, 25.5f, 21},
                                   {3, 1, 10.5f, 0.5f, 0},
                                   {2, 2, -45.0f, 28.0f, 21},
                                   {1, 3, -10.5f, 5.5f, 1}};
  pov_tree nested{table_of(list)};
  for (const int n : {0, 1, 21}) nested.nodes->member_count[n] = 1;
  std::vector<shape> flat_list = list;
  for (shape& s : flat_list) s.node = 0;
  pov_tree flat{table_of(flat_list)};

  const std::string text = nested.body({1, 1});
  EXPECT_EQ(text, flat.body({1, 0}));
  const auto root = table_of(flat_list);
  EXPECT_EQ(text, written([&](scene_output& out) {
              emit_node_object(out, pov_scene_backend, *root, {1, 0}, 0);
            }));
  EXPECT_EQ(flat.nodes->member_count[0], 1);
}

// No solid pixel at all: the declaration is still there, as an object
// that no ray can hit.
TEST(ScenePovTree, AnEmptyPictureStillDeclaresItsObject) {
  pov_tree empty{table_of({})};
  EXPECT_EQ(empty.body({2, 1}), "// The picture has no solid pixels.\n" + object_header +
                                    "\tsphere { <0, 0, 0>, 0 }\n" + footer);
}

// One solid, read back from either language as its kind and its extent in
// the x-y plane.
struct solid_extent {
  char kind;  // 'c' disk, 'b' box, 'x' cutter, '(' and ')' around a block
  double x1, y1, x2, y2;
};

bool operator==(const solid_extent& a, const solid_extent& b) {
  return a.kind == b.kind && std::fabs(a.x1 - b.x1) < 1e-9 && std::fabs(a.y1 - b.y1) < 1e-9 &&
         std::fabs(a.x2 - b.x2) < 1e-9 && std::fabs(a.y2 - b.y2) < 1e-9;
}

std::ostream& operator<<(std::ostream& out, const solid_extent& s) {
  return out << s.kind << " [" << s.x1 << ", " << s.y1 << "] - [" << s.x2 << ", " << s.y2 << "]";
}

solid_extent centred(char kind, double side_x, double side_y, double x, double y) {
  return {kind, x - side_x / 2, y - side_y / 2, x + side_x / 2, y + side_y / 2};
}

std::vector<solid_extent> dkb_solids(const std::string& text) {
  std::vector<solid_extent> solids;
  std::istringstream lines(text);
  std::string line;
  double sx, sy, x, y;
  while (std::getline(lines, line)) {
    const char* at = line.c_str();
    if (std::sscanf(at, " INTERSECTION quiltra_disk SCALE <%lf %lf 1.0> TRANSLATE <%lf %lf", &sx,
                    &sy, &x, &y) == 4) {
      solids.push_back(centred('c', sx, sy, x, y));
    } else if (std::sscanf(at,
                           " INTERSECTION quiltra_square SCALE <%lf %lf 1.0> TRANSLATE <%lf %lf",
                           &sx, &sy, &x, &y) == 4) {
      solids.push_back(centred('b', sx, sy, x, y));
    } else if (std::sscanf(at,
                           " INTERSECTION quiltra_square SCALE <%lf %lf 1.1> TRANSLATE <%lf %lf",
                           &sx, &sy, &x, &y) == 4) {
      solids.push_back(centred('x', sx, sy, x, y));
    } else if (line == "\t\t\tINTERSECTION") {
      solids.push_back({'(', 0, 0, 0, 0});
    } else if (line == "\t\t\tEND_INTERSECTION") {
      solids.push_back({')', 0, 0, 0, 0});
    }
  }
  return solids;
}

std::vector<solid_extent> pov_solids(const std::string& text) {
  std::vector<solid_extent> solids;
  std::istringstream lines(text);
  std::string line;
  double x1, y1, x2, y2, r;
  while (std::getline(lines, line)) {
    const char* at = line.c_str();
    if (std::sscanf(at, " cylinder { <%lf, %lf, -0.5>, <%lf, %lf, 0.5>, %lf }", &x1, &y1, &x2, &y2,
                    &r) == 5) {
      EXPECT_TRUE(x1 == x2 && y1 == y2) << line;
      solids.push_back(centred('c', 2 * r, 2 * r, x1, y1));
    } else if (std::sscanf(at,
                           " box { <-0.5, -0.5, -0.5>, <0.5, 0.5, 0.5> scale <%lf, %lf, 1.1> "
                           "translate <%lf, %lf, 0.0> }",
                           &x1, &y1, &x2, &y2) == 4) {
      // Before the plain box, whose first corner a cutter's unit cube fits.
      solids.push_back(centred('x', x1, y1, x2, y2));
    } else if (std::sscanf(at, " box { <%lf, %lf, -0.5>, <%lf, %lf, 0.5> }", &x1, &y1, &x2, &y2) ==
               4) {
      solids.push_back({'b', x1, y1, x2, y2});
    } else if (line == "\tdifference {") {
      solids.push_back({'(', 0, 0, 0, 0});
    } else if (line == "\t}") {
      solids.push_back({')', 0, 0, 0, 0});
    }
  }
  return solids;
}

// Every kind of shape at odd and even places, at the smooth levels of
// normal use: the two texts, read back, hold the same solids in the same
// order.
TEST(ScenePovGeometry, SameSolidsAsTheDkbTextAtEverySmoothLevel) {
  const auto shapes = table_of({{1, 1, 0.0f, 0.0f, 0},
                                {1, 1, -7.5f, 3.5f, 0},
                                {2, 1, 4.0f, -2.5f, 0},
                                {7, 1, -0.5f, 9.5f, 0},
                                {1, 2, 12.5f, 0.0f, 0},
                                {1, 5, -12.5f, -1.5f, 0},
                                {2, 2, 20.0f, 20.0f, 0},
                                {9, 4, -20.5f, -30.0f, 0},
                                {3, 6, 101.5f, -0.0f, 0}});
  for (int16_t s = 0; s <= 9; ++s) {
    const run_settings settings{s, 0};
    const std::string dkb = written(
        [&](scene_output& out) { emit_node_object(out, dkb_scene_backend, *shapes, settings, 0); });
    const std::string pov = written(
        [&](scene_output& out) { emit_node_object(out, pov_scene_backend, *shapes, settings, 0); });
    const std::vector<solid_extent> expected = dkb_solids(dkb);
    EXPECT_EQ(expected.size(), s == 0 ? 9u : 45u) << "level " << s;
    EXPECT_EQ(pov_solids(pov), expected) << "level " << s;
  }
}

}  // namespace

// A picture of colours: the finish and each part's texture declared only
// where not declared yet, each part's geometry without a texture, and the
// picture as the parts in their order.
namespace {

// Parts of the given colours, each with the shapes given for it.
void fill_parts(colour_parts& parts, const std::vector<uint32_t>& colours,
                const std::vector<std::vector<shape>>& shapes) {
  ASSERT_TRUE(make_parts(parts, colours.data(), static_cast<uint32_t>(colours.size())));
  for (size_t p = 0; p < colours.size(); ++p) {
    shape_table& table = *parts.part[p].shapes;
    for (const shape& s : shapes[p]) {
      const uint32_t i = table.shape_count++;
      table.width[i] = s.width;
      table.height[i] = s.height;
      table.x[i] = s.x;
      table.y[i] = s.y;
    }
  }
}

std::string parts_text(const colour_parts& parts, int16_t smooth = 0) {
  return written([&](scene_output& out) {
    EXPECT_EQ(emit_colour_parts(out, pov_scene_backend, parts, run_settings{smooth, 0}), ST_OK);
  });
}

}  // namespace

TEST(ScenePovColours, PartsByteForByte) {
  colour_parts parts;
  fill_parts(parts, {0xff8000, 0x0a0b0c},
             {{{2, 1, 0.0f, 0.5f, 0}, {1, 1, -0.5f, -0.5f, 0}}, {{1, 1, 0.5f, -0.5f, 0}}});
  EXPECT_EQ(parts_text(parts),
            "#ifndef (quiltra_finish)\n"
            "#declare quiltra_finish = finish { ambient 0.3 diffuse 0.7 }\n"
            "#end\n"
            "#ifndef (quiltra_colour_ff8000)\n"
            "#declare quiltra_colour_ff8000 = texture { pigment { color srgb <1, 0.502, 0> } "
            "finish { quiltra_finish } }\n"
            "#end\n"
            "#ifndef (quiltra_colour_0a0b0c)\n"
            "#declare quiltra_colour_0a0b0c = texture { pigment { color srgb <0.039, 0.043, "
            "0.047> } finish { quiltra_finish } }\n"
            "#end\n"
            "\n"
            "#declare quiltra_part_ff8000 = union {\n" +
                box(" -1.0", "  0.0", "  1.0", "  1.0") + box(" -1.0", " -1.0", "  0.0", "  0.0") +
                "}\n"
                "\n"
                "#declare quiltra_part_0a0b0c = object {\n" +
                box("  0.0", " -1.0", "  1.0", "  0.0") +
                "}\n"
                "\n"
                "#declare quiltra_object = union {\n"
                "\tobject { quiltra_part_ff8000 texture { quiltra_colour_ff8000 } }\n"
                "\tobject { quiltra_part_0a0b0c texture { quiltra_colour_0a0b0c } }\n"
                "}\n");
}

// One part stands alone (POV-Ray warns about a union of one); without
// parts the picture is the empty object of a picture without solid pixels.
TEST(ScenePovColours, OnePartOrNone) {
  colour_parts one;
  fill_parts(one, {0x123456}, {{{3, 2, 0.0f, 0.0f, 0}}});
  const std::string text = parts_text(one, 2);
  EXPECT_NE(text.find("#declare quiltra_part_123456 = union {\n\tcylinder {"), std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with(
      "#declare quiltra_object = object { quiltra_part_123456 texture { quiltra_colour_123456 } }\n"))
      << text;

  colour_parts none;
  fill_parts(none, {}, {});
  EXPECT_EQ(parts_text(none), written([](scene_output& out) {
              pov_scene_backend.picture_end(out, 0);
            }));
}

// Every 8-bit channel value is printed in at most three decimals, without
// trailing zeros, and comes back when multiplied by 255 and rounded.
TEST(ScenePovColours, ChannelsComeBackWhenMultipliedBy255) {
  for (uint32_t v = 0; v < 256; ++v) {
    colour_parts parts;
    fill_parts(parts, {v << 16 | v << 8 | v}, {{{1, 1, 0.0f, 0.0f, 0}}});
    const std::string text = parts_text(parts);
    const size_t at = text.find("srgb <") + 6;
    const std::string number = text.substr(at, text.find(',', at) - at);
    SCOPED_TRACE(number);
    EXPECT_EQ(std::lround(std::stod(number) * 255), static_cast<long>(v));
    EXPECT_LE(number.size(), 5u);
    EXPECT_TRUE(number == "0" || number == "1" || (number.rfind("0.", 0) == 0 && number.back() != '0'));
  }
}

// Sizes: a scale after the last member of every declaration of the
// picture's geometry, so that every line before it reads as in a run
// without sizes, and the plate behind the picture, in the picture's own
// coordinates with every digit its numbers need.
namespace {

model_frame frame_of(double pixel_x, double pixel_y, double thickness, double base) {
  // The image of 7 x 4 pixels, its solids centred one pixel right of its
  // middle and half a pixel below.
  return model_frame{pixel_x, pixel_y, thickness, base, -4.5, 2.5, -1.5, 2.5};
}

}  // namespace

TEST(ScenePovSizes, TheScaleEndsEachDeclarationAndThePlateLeadsThePicture) {
  struct sized_case {
    const char* what;
    model_frame frame;
    std::vector<shape> shapes;
    std::string text;
  };
  const std::string plate_line = "\tbox { <-4.5, -1.5, 0.5>, <2.5, 2.5, 1> }\n";
  const sized_case cases[] = {
      {"the unit frame writes what it always wrote", unit_frame, {{2, 1, 0.0f, 0.5f, 0}},
       object_header + box(" -1.0", "  0.0", "  1.0", "  1.0") + footer},
      {"a scale alone", frame_of(0.25, 0.25, 2, 0), {{2, 1, 0.0f, 0.5f, 0}},
       object_header + box(" -1.0", "  0.0", "  1.0", "  1.0") + "\tscale <0.25, 0.25, 2>\n" +
           footer},
      {"a plate without a scale makes a union of one shape",
       frame_of(1, 1, 1, 0.5),
       {{2, 1, 0.0f, 0.5f, 0}},
       union_header + plate_line + box(" -1.0", "  0.0", "  1.0", "  1.0") + footer},
      {"the plate's depth is the base over the thickness",
       frame_of(0.1, 0.3, 0.4, 0.1),
       {{2, 1, 0.0f, 0.5f, 0}},
       union_header + "\tbox { <-4.5, -1.5, 0.5>, <2.5, 2.5, 0.75> }\n" +
           box(" -1.0", "  0.0", "  1.0", "  1.0") + "\tscale <0.1, 0.3, 0.4>\n" + footer},
      {"digits that one decimal cannot hold", frame_of(1.0 / 3, 0.1, 0.3, 0.6),
       {{2, 1, 0.0f, 0.5f, 0}},
       union_header + "\tbox { <-4.5, -1.5, 0.5>, <2.5, 2.5, 2.5> }\n" +
           box(" -1.0", "  0.0", "  1.0", "  1.0") +
           "\tscale <0.3333333333333333, 0.1, 0.3>\n" + footer},
      {"no solid pixel: the plate alone", frame_of(2, 2, 2, 1), {},
       object_header + plate_line + "\tscale <2, 2, 2>\n" + footer},
  };
  for (const sized_case& c : cases) {
    pov_tree tree{table_of(c.shapes)};
    EXPECT_EQ(written([&](scene_output& out) {
                emit_composite_tree(out, pov_scene_backend, *tree.nodes, *tree.shapes, {0, 0},
                                    c.frame);
              }),
              c.text)
        << c.what;
  }

  auto state = std::make_unique<shape_state>();
  state->picture_width = 2;
  state->picture_height = 1;
  EXPECT_EQ(written([&](scene_output& out) {
              write_test_object(out, pov_scene_backend, *state, frame_of(0.5, 1.5, 3, 1));
            }),
            "// Simple object of actual size - use for quick render test\n"
            "#declare quiltra_test_object = box {\n"
            "\t< -1.0,  -0.5, -0.5>, <  1.0,   0.5, 0.5>\n"
            "\tscale <0.5, 1.5, 3>\n" +
                footer + "\n");
}

// With colours every part is scaled, the first part (the plate's, put
// there by add_plate_part) holds the plate, also when no solid pixel is
// its own, and the picture made of the parts needs no scale of its own.
TEST(ScenePovSizes, PartsEachScaledThePlateInTheFirst) {
  colour_parts parts;
  fill_parts(parts, {0xffffff, 0x0a0b0c}, {{}, {{1, 1, 0.5f, -0.5f, 0}}});
  const std::string text = written([&](scene_output& out) {
    EXPECT_EQ(emit_colour_parts(out, pov_scene_backend, parts, run_settings{0, 0},
                                frame_of(0.5, 0.5, 2, 1)),
              ST_OK);
  });
  const std::string geometry = text.substr(text.find("#declare quiltra_part_"));
  EXPECT_EQ(geometry,
            "#declare quiltra_part_ffffff = object {\n"
            "\tbox { <-4.5, -1.5, 0.5>, <2.5, 2.5, 1> }\n"
            "\tscale <0.5, 0.5, 2>\n"
            "}\n"
            "\n"
            "#declare quiltra_part_0a0b0c = object {\n" +
                box("  0.0", " -1.0", "  1.0", "  0.0") +
                "\tscale <0.5, 0.5, 2>\n"
                "}\n"
                "\n"
                "#declare quiltra_object = union {\n"
                "\tobject { quiltra_part_ffffff texture { quiltra_colour_ffffff } }\n"
                "\tobject { quiltra_part_0a0b0c texture { quiltra_colour_0a0b0c } }\n"
                "}\n");
}
