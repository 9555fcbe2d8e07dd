// SPDX-License-Identifier: GPL-3.0-or-later
// Whole conversions in-process with the size options and the plate, for
// pictures written here: which part is the plate's with colours, the
// plate's rectangle, and the meshes' measures in millimetres (bounding box,
// volume, shells) against a plain computation from the picture's pixels,
// with every mesh invariant, on chosen pictures and on random ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/mesh_check.h"
#include "support/model_sizes.h"
#include "support/gif_builder.h"
#include "support/in_process.h"
#include "support/mesh_pictures.h"
#include "support/png_builder.h"
#include "support/traced_volume.h"

namespace {

using quiltra::model_settings;

// A GIF of rows of characters, each an index into the palette (0xRRGGBB).
std::vector<uint8_t> palette_gif(const std::vector<std::string>& rows, const std::string& chars,
                                 const std::vector<uint32_t>& palette) {
  gif_test::bytes pixels;
  for (const std::string& row : rows) {
    for (char c : row) pixels.push_back(static_cast<uint8_t>(chars.find(c)));
  }
  gif_test::bytes table;
  for (uint32_t c : palette) {
    table.insert(table.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                               static_cast<uint8_t>(c)});
  }
  const int width = static_cast<int>(rows[0].size());
  const int height = static_cast<int>(rows.size());
  gif_test::gif_builder gif;
  gif.header("GIF89a", width, height, 0x82).raw(table).image_descriptor(width, height);
  gif.image_pixels(3, pixels).trailer();
  return gif.build();
}

// An RGBA PNG of rows of characters, each standing for a colour
// 0xRRGGBBAA.
std::vector<uint8_t> rgba_png(const std::vector<std::string>& rows,
                              const std::map<char, uint32_t>& colour) {
  png_test::image image;
  image.width = static_cast<uint32_t>(rows[0].size());
  image.height = static_cast<uint32_t>(rows.size());
  image.colour_type = 6;
  for (const std::string& row : rows) {
    for (char c : row) {
      const uint32_t v = colour.at(c);
      image.samples.insert(image.samples.end(),
                           {static_cast<uint16_t>(v >> 24), static_cast<uint16_t>(v >> 16 & 0xff),
                            static_cast<uint16_t>(v >> 8 & 0xff), static_cast<uint16_t>(v & 0xff)});
    }
  }
  return png_test::encode(image);
}

// White ground; red, blue and a second palette entry of the white ('w').
const std::vector<std::string> drawing_rows = {
    "..........",
    ".rrr..bb..",
    ".rwr..bbw.",
    ".rrr......",
};
const std::vector<uint32_t> drawing_palette = {0xffffff, 0xe02020, 0x2040c0, 0xffffff,
                                               0, 0, 0, 0};

struct plate_part_case {
  const char* what;
  std::vector<uint8_t> file;
  bool invert;
  uint32_t plate_colour;
  uint32_t plate_pixels;               // the solid pixels of the plate's colour
  std::vector<uint32_t> other_colours;  // after it, in order
};

// With --base and --colours the background colour's part comes first,
// holding the solid pixels of that colour; without such pixels it is
// empty. The other parts keep the order of a run without a plate.
TEST(RunSizes, ThePlatePartIsTheBackgroundColourFirst) {
  const plate_part_case cases[] = {
      {"a second palette entry of the background's white",
       palette_gif(drawing_rows, ".rbw", drawing_palette), false, 0xffffff, 2,
       {0xe02020, 0x2040c0}},
      {"no solid pixel of the background colour",
       palette_gif({"....", ".rb.", ".rr."}, ".rb", drawing_palette), false, 0xffffff, 0,
       {0xe02020, 0x2040c0}},
      {"inverted: every solid pixel is the background's colour",
       palette_gif(drawing_rows, ".rbw", drawing_palette), true, 0xffffff, 40 - 14, {}},
      {"a transparent ground names the plate ffffff; white pixels join it",
       rgba_png({"....", ".wr.", ".ww."}, {{'.', 0x00000000}, {'w', 0xffffffff}, {'r', 0xff0000ff}}),
       false, 0xffffff, 3, {0xff0000}},
      {"a dark ground", rgba_png({"kkkk", "kyyk", "kkkk"}, {{'k', 0x101010ff}, {'y', 0xffff00ff}}),
       false, 0x101010, 0, {0xffff00}},
      {"no solid pixel at all", palette_gif({"...", "..."}, ".", drawing_palette), false, 0xffffff, 0,
       {}},
  };
  for (const plate_part_case& c : cases) {
    SCOPED_TRACE(c.what);
    model_settings model{};
    model.colours = true;
    model.invert = c.invert;
    const quiltra_test::converted without = quiltra_test::convert_with(c.file, model);
    model.base = 1;
    const quiltra_test::converted with = quiltra_test::convert_with(c.file, model);
    ASSERT_EQ(with.status, 0) << with.console;
    const quiltra::colour_parts& parts = with.run->parts;
    ASSERT_EQ(parts.count, c.other_colours.size() + 1);
    EXPECT_EQ(parts.part[0].colour, c.plate_colour);
    EXPECT_EQ(parts.part[0].pixel_count, c.plate_pixels);
    uint32_t shape_pixels = 0;
    const quiltra::shape_table& plate = *parts.part[0].shapes;
    for (uint32_t i = 0; i < plate.shape_count; ++i) shape_pixels += plate.width[i] * plate.height[i];
    EXPECT_EQ(shape_pixels, c.plate_pixels);
    for (size_t p = 0; p < c.other_colours.size(); ++p) {
      EXPECT_EQ(parts.part[p + 1].colour, c.other_colours[p]) << p;
    }
    // The run without a plate has the same parts, the plate's colour among
    // them only where solid pixels have it.
    uint32_t k = 0;
    for (uint32_t p = 0; p < without.run->parts.count; ++p) {
      const uint32_t colour = without.run->parts.part[p].colour;
      if (colour == c.plate_colour) continue;
      ASSERT_LT(k, c.other_colours.size());
      EXPECT_EQ(colour, c.other_colours[k++]);
    }
    EXPECT_EQ(k, c.other_colours.size());
  }
}

// The plate is the image's own rectangle, whatever the logical screen
// around it: an image of 6 x 3 at (5, 7) on a screen of 20 x 20.
TEST(RunSizes, ThePlateIsTheImageNotTheScreen) {
  const gif_test::bytes pixels = gif_test::picture({"......", "..11..", "......"});
  gif_test::gif_builder gif;
  gif.header("GIF89a", 20, 20, 0x81).colour_table(4).image_descriptor(6, 3, 0, 5, 7);
  gif.image_pixels(2, pixels).trailer();
  model_settings model{};
  model.base = 2;
  const quiltra_test::converted run =
      quiltra_test::convert_with(gif.build(), model, quiltra::scene_language::pov);
  ASSERT_EQ(run.status, 0) << run.console;
  const quiltra::model_frame& frame = run.run->frame;
  EXPECT_EQ(frame.image_left, -3);
  EXPECT_EQ(frame.image_right, 3);
  EXPECT_EQ(frame.image_bottom, -1.5);
  EXPECT_EQ(frame.image_top, 1.5);
  EXPECT_NE(run.scene.find("\tbox { <-3, -1.5, 0.5>, <3, 1.5, 2.5> }\n"), std::string::npos)
      << run.scene;
}

}  // namespace

// Meshes in millimetres.
namespace {

using quiltra::scene_language;
using quiltra_test::pixel_picture;
using quiltra_test::sized;

// An STL's corners as floats, its box and the volume it encloses.
struct stl_measures {
  std::array<double, 6> box{1e30, 1e30, 1e30, -1e30, -1e30, -1e30};
  double volume = 0;
  std::vector<std::array<float, 9>> corners;
};

stl_measures stl_measures_of(const std::string& bytes) {
  stl_measures m;
  uint32_t count = 0;
  std::memcpy(&count, bytes.data() + 80, 4);
  for (uint32_t t = 0; t < count; ++t) {
    std::array<float, 9> c{};
    std::memcpy(c.data(), bytes.data() + 84 + 50 * static_cast<size_t>(t) + 12, sizeof c);
    m.corners.push_back(c);
    for (int k = 0; k < 3; ++k) {
      for (int axis = 0; axis < 3; ++axis) {
        m.box[axis] = std::min(m.box[axis], static_cast<double>(c[3 * k + axis]));
        m.box[3 + axis] = std::max(m.box[3 + axis], static_cast<double>(c[3 * k + axis]));
      }
    }
    const double ax = c[0], ay = c[1], az = c[2], bx = c[3], by = c[4], bz = c[5], cx = c[6], cy = c[7], cz = c[8];
    m.volume += (ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx)) / 6;
  }
  return m;
}

const pixel_picture lettering = quiltra_test::pure_lettering;

// Solid pixels on every border of the image, and two that meet at a
// corner only: the plate's edge runs along the solid, and at a smooth
// level the solid reaches past it.
const pixel_picture to_the_border = quiltra_test::picture_of({
    "......1111",
    "1.........",
    "1...11....",
    "1..1..1..1",
    "...1..1..1",
    "....11...1",
    ".1.......1",
    "..1111....",
});

const pixel_picture blank = quiltra_test::picture_of({"......", "......", "......"});

struct measure_case {
  const char* what;
  const pixel_picture* picture;
  int16_t level;
  model_settings model;
  double pixel_x, pixel_y, thickness, base;  // worked out by hand from the options
};

TEST(RunSizes, MeshesMeasureThePictureInMillimetres) {
  // lettering is 24 x 7 pixels, to_the_border 10 x 8, blank 6 x 3.
  const measure_case cases[] = {
      {"--width keeps pixels square", &lettering, 0, sized(48, 0, 0, 0, 0), 2, 2, 2, 0},
      {"--height and --thickness", &lettering, 0, sized(0, 3.5, 0, 1.2, 0), 0.5, 0.5, 1.2, 0},
      {"both stretch", &to_the_border, 0, sized(5, 16, 0, 0, 0), 0.5, 2, 0.5, 0},
      {"--base alone", &lettering, 0, sized(0, 0, 0, 0, 1), 1, 1, 1, 1},
      {"--pixel, --thickness and --base", &lettering, 0, sized(0, 0, 0.25, 3, 1.5), 0.25, 0.25, 3, 1.5},
      {"a plate under solids on its edge", &to_the_border, 0, sized(0, 0, 0.4, 0, 0.8), 0.4, 0.4, 0.4, 0.8},
      {"a stretched plate", &to_the_border, 0, sized(30, 4, 0, 2, 1), 3, 0.5, 2, 1},
      {"smooth, with a plate", &lettering, 1, sized(0, 0, 0.5, 2, 1), 0.5, 0.5, 2, 1},
      {"smooth past the plate's edge", &to_the_border, 2, sized(20, 0, 0, 1, 0.6), 2, 2, 1, 0.6},
      {"smooth and stretched", &to_the_border, 5, sized(10, 24, 0, 0, 2), 1, 3, 1, 2},
      {"a blank picture is its plate", &blank, 0, sized(12, 0, 0, 0, 1), 2, 2, 2, 1},
  };
  for (const measure_case& c : cases) {
    SCOPED_TRACE(c.what);
    const pixel_picture& p = *c.picture;
    const std::vector<uint8_t> gif = gif_test::simple_gif(p.width, p.height, p.pixels, 2);
    const quiltra_test::converted run =
        quiltra_test::convert_with(gif, c.model, scene_language::stl, {c.level, 0});
    ASSERT_EQ(run.status, 0) << run.console;
    quiltra::mesh_facts facts{};
    ASSERT_EQ(quiltra::check_mesh(run.run->mesh, &facts), "");
    const quiltra_test::plain_measures want =
        quiltra_test::measures_of(p, c.pixel_x, c.pixel_y, c.thickness, c.base, c.level);
    const stl_measures got = stl_measures_of(run.scene);
    for (int k = 0; k < 6; ++k) {
      // A smooth level's solids overlap by 1/256 pixel and their arcs keep
      // within 0.01 pixels of their circles.
      const double pixel = k % 3 == 0 ? c.pixel_x : k % 3 == 1 ? c.pixel_y : 0;
      const double slack = c.level == 0 ? 0 : 0.01 * pixel;
      EXPECT_NEAR(got.box[k], want.box[k], slack + 1e-5 * std::max(1.0, std::fabs(want.box[k])))
          << "box " << k;
    }
    if (c.level == 0) {
      EXPECT_NEAR(got.volume, want.volume, 1e-5 * want.volume);
    } else {
      // The smooth solids' area, sampled, a thickness high, on the plate.
      const double area = quiltra_test::sampled_area(run.run->shapes.shapes, c.level);
      const double volume =
          c.pixel_x * c.pixel_y * (area * c.thickness + (c.base > 0 ? p.width * p.height * c.base : 0));
      EXPECT_NEAR(got.volume, volume, 0.01 * volume);
    }
    if (c.level == 0 || c.base > 0) {
      EXPECT_EQ(facts.shells, want.shells);
    }
    EXPECT_NE(run.scene.substr(0, 80).find("pixel picture, in millimetres"), std::string::npos);
  }
}

// Every number is worked out from its mesh unit: at a pixel of a multiple
// of 1/256 mm the STL's floats and the OBJ's decimals are the exact values,
// otherwise every STL float is the one nearest to the exact value and the
// OBJ says the same float; either way each vertex gives the same numbers
// in every triangle.
TEST(RunSizes, MeshNumbersAreExactOrTheNearestFloat) {
  const pixel_picture& p = to_the_border;
  const std::vector<uint8_t> gif = gif_test::simple_gif(p.width, p.height, p.pixels, 2);
  for (const double pixel : {0.5, 0.125, 0.1, 1.0 / 3}) {
    for (const int16_t level : {0, 1}) {
      SCOPED_TRACE("--pixel=" + std::to_string(pixel) + " /S" + std::to_string(level));
      const model_settings model = sized(0, 0, pixel, 0, 1);
      const quiltra_test::converted stl = quiltra_test::convert_with(gif, model, scene_language::stl, {level, 0});
      const quiltra_test::converted obj = quiltra_test::convert_with(gif, model, scene_language::obj, {level, 0});
      ASSERT_EQ(stl.status, 0);
      ASSERT_EQ(obj.status, 0);
      const quiltra::triangle_mesh& mesh = stl.run->mesh;
      const stl_measures got = stl_measures_of(stl.scene);
      ASSERT_EQ(got.corners.size(), mesh.triangles.size());
      const bool dyadic = pixel == 0.5 || pixel == 0.125;
      // The exact value of a unit: units * pixel / 256 along x and y; the
      // faces at half a pixel's thickness, the plate's bottom a base below.
      const auto exact = [&](int axis, int32_t units) -> long double {
        if (axis < 2) return static_cast<long double>(units) * pixel / 256;
        if (units == quiltra::mesh_plate_bottom) return -(static_cast<long double>(pixel) / 2 + 1);
        return static_cast<long double>(units) * pixel / 256;
      };
      int wrong = 0;
      for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        for (int k = 0; k < 3; ++k) {
          const quiltra::mesh_vertex& v = mesh.vertices[mesh.triangles[t].v[k]];
          const int32_t units[3] = {v.x, v.y, v.z};
          for (int axis = 0; axis < 3; ++axis) {
            const float value = got.corners[t][static_cast<size_t>(3 * k + axis)];
            const long double want = exact(axis, units[axis]);
            const float nearest = static_cast<float>(want);
            const bool right = dyadic ? static_cast<long double>(value) == want : value == nearest;
            if (!right && ++wrong <= 5) ADD_FAILURE() << "axis " << axis << " units " << units[axis] << ": " << value;
          }
        }
      }
      // The OBJ's vertices, in the same order as the mesh's.
      std::istringstream lines(obj.scene);
      std::string line;
      size_t vertex = 0;
      while (std::getline(lines, line)) {
        if (!line.starts_with("v ")) continue;
        ASSERT_LT(vertex, mesh.vertices.size());
        const quiltra::mesh_vertex& v = mesh.vertices[vertex++];
        std::istringstream numbers(line.substr(2));
        std::string x, y, z;
        numbers >> x >> y >> z;
        const int32_t units[3] = {v.x, v.y, v.z};
        const std::string texts[3] = {x, y, z};
        for (int axis = 0; axis < 3; ++axis) {
          const long double want = exact(axis, units[axis]);
          if (dyadic) {
            EXPECT_EQ(std::strtold(texts[axis].c_str(), nullptr), want) << line;
          } else {
            EXPECT_EQ(std::strtof(texts[axis].c_str(), nullptr), static_cast<float>(want)) << line;
          }
        }
      }
      EXPECT_EQ(vertex, mesh.vertices.size());
    }
  }
}

// Random pictures at random smooth levels on a plate: every mesh keeps
// every invariant and is one shell; at /S0 its volume is the solid pixels
// and the plate to the cubic unit.
TEST(RunSizes, RandomPicturesOnAPlate) {
  std::mt19937 rng(12345);
  int wrong = 0;
  for (int i = 0; i < 400 && wrong < 5; ++i) {
    const pixel_picture p = quiltra_test::random_picture(rng);
    const int16_t level = static_cast<int16_t>(rng() % 4 == 0 ? rng() % 10 : rng() % 3);
    const quiltra_test::converted run = quiltra_test::convert_with(
        gif_test::simple_gif(p.width, p.height, p.pixels, 2), sized(0, 0, 0, 0, 1), scene_language::stl,
        {level, 0});
    quiltra::mesh_facts facts{};
    const std::string fault = run.status < 0 ? "status " + std::to_string(run.status)
                                             : quiltra::check_mesh(run.run->mesh, &facts);
    const quiltra_test::solid_facts solid = quiltra_test::solid_facts_of(p);
    const __int128 six_cubes = 6 * static_cast<__int128>(quiltra::mesh_units) * quiltra::mesh_units * quiltra::mesh_units;
    const bool volume = level != 0 || facts.six_volume == six_cubes * (solid.pixels + p.width * p.height);
    if (!fault.empty() || facts.shells != 1 || !volume) {
      ++wrong;
      ADD_FAILURE() << "picture " << i << ", " << p.width << " x " << p.height << " at /S" << level << ": "
                    << fault << ", " << facts.shells << " shells, volume " << facts.volume();
    }
  }
}

// Traced outlines on a plate: without colours one shell, whose volume is
// the trace's and the plate's; with colours the plate's part (the
// background colour) first and one shell with the pixels of its colour,
// the other parts standing on it. Random pictures of up to four colours.
TEST(RunSizes, TracedPicturesOnAPlate) {
  std::mt19937 rng(2024);
  int wrong = 0;
  const __int128 six_cubes = 6 * static_cast<__int128>(quiltra::mesh_units) * quiltra::mesh_units * quiltra::mesh_units;
  for (int i = 0; i < 120 && wrong < 5; ++i) {
    const pixel_picture p = quiltra_test::random_picture(rng);
    const std::vector<uint8_t> gif = gif_test::simple_gif(p.width, p.height, p.pixels, 2);
    model_settings model = sized(0, 0, 0, 0, 1);
    model.trace = true;
    const quiltra_test::converted plain = quiltra_test::convert_with(gif, model, scene_language::stl);
    quiltra::mesh_facts facts{};
    std::string fault = plain.status < 0 ? "status " + std::to_string(plain.status)
                                         : quiltra::check_mesh(plain.run->mesh, &facts);
    if (fault.empty() && facts.shells != 1) fault = std::to_string(facts.shells) + " shells";
    if (fault.empty()) {
      // The trace's own volume, as its mesh flattens it, within the units
      // the plate's edge may move a corner by.
      const __int128 traced = quiltra_test::traced_six_volume(plain.run->shapes.shapes);
      const double want = static_cast<double>(traced + six_cubes * p.width * p.height);
      const double got = static_cast<double>(facts.six_volume);
      if (std::fabs(got - want) > 1e-4 * want) fault = "volume " + std::to_string(got / want);
    }
    model.colours = true;
    const quiltra_test::converted coloured = quiltra_test::convert_with(gif, model, scene_language::obj);
    if (fault.empty() && coloured.status < 0) fault = "colours: status " + std::to_string(coloured.status);
    if (fault.empty()) fault = "colours: " + quiltra::check_mesh(coloured.run->mesh, &facts);
    if (fault == "colours: ") fault.clear();
    if (fault.empty()) {
      const quiltra::triangle_mesh& mesh = coloured.run->mesh;
      const quiltra::colour_parts& parts = coloured.run->parts;
      if (mesh.parts.empty() || mesh.parts[0].colour != parts.background) {
        fault = "the plate's part is not first";
      } else if (parts.part[0].colour != parts.background) {
        fault = "the plate's colour part is not first";
      }
    }
    if (!fault.empty()) {
      ++wrong;
      ADD_FAILURE() << "picture " << i << ", " << p.width << " x " << p.height << ": " << fault;
    }
  }
}

}  // namespace
