// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the tests of traced outlines share: the table of pictures, traced
// conversions in memory, and areas of polygons in mesh units measured by
// Clipper.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <polyclipping/clipper.hpp>
#include <string>
#include <vector>

#include "mesh/outline.h"
#include "support/gif_builder.h"
#include "support/in_process.h"
#include "support/lettering.h"
#include "support/mesh_pictures.h"
#include "support/part_meshes.h"
#include "support/traced_volume.h"
#include "trace/stack_polygons.h"
#include "trace/tracer.h"

namespace quiltra_test {

// The word QUILTRA, one pixel a stroke, on a margin of one pixel.
inline pixel_picture quiltra_lettering() {
  std::vector<std::string> rows(9, std::string(43, '.'));
  for (int letter = 0; letter < 7; ++letter) {
    for (int y = 0; y < glyph_height; ++y) {
      for (int x = 0; x < glyph_width; ++x) {
        if (quiltra_glyphs[letter][y][x] == '#') rows[1 + y][1 + 6 * letter + x] = '1';
      }
    }
  }
  return picture_of(rows);
}

// A ring around a disk with a square hole, in which an island with a hole
// of its own lies: outlines in holes in outlines, four deep.
inline pixel_picture nested_logo() {
  pixel_picture p;
  p.width = p.height = 40;
  p.pixels.assign(40 * 40, 0);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const double r = std::hypot(x - 19.5, y - 19.5);
      const int square = std::max(std::abs(2 * x - 39), std::abs(2 * y - 39));  // 2 * distance
      const bool ring = r >= 15 && r < 19;
      const bool disk = r < 12.5 && square > 14;
      const bool island = square <= 9 && square > 3;
      p.pixels[static_cast<size_t>(y * 40 + x)] = ring ? 1 : disk ? 2 : island ? 3 : 0;
    }
  }
  return p;
}

// A traced picture's case: what it is and why it is in the table.
struct trace_case {
  const char* name;
  pixel_picture picture;
};

inline void PrintTo(const trace_case& c, std::ostream* out) { *out << c.name; }

inline std::vector<trace_case> trace_cases() {
  return {
      {"lettering", quiltra_lettering()},
      {"logo_with_holes", nested_logo()},
      // Pixel art: diagonal steps and pixels meeting at a corner only,
      // where potrace's turn policy decides, and the picture's orientation
      // with it.
      {"pixel_art", picture_of({
                        ".............",
                        "...1.....1...",
                        "....1...1....",
                        "...1111111...",
                        "..11.111.11..",
                        ".11111111111.",
                        ".1.1111111.1.",
                        ".1.1.....1.1.",
                        "....11.11....",
                        "..1.1.1.1.1..",
                        ".............",
                    })},
      // Strokes one pixel wide: straight, diagonal, shallow and a circle.
      {"one_pixel_lines", picture_of({
                              "......................",
                              ".1111111111...1.......",
                              ".............1.1......",
                              ".1...........1.1...1..",
                              "..1...........1...1...",
                              "...1....111......1....",
                              "....1......111..1.....",
                              ".....1........11......",
                              ".1................1...",
                              ".1..111...........1...",
                              ".1.1...1..........1...",
                              ".1.1...1..........1...",
                              ".1..111...........1...",
                              "......................",
                          })},
      // Solid pixels on every edge of the picture (the top-left pixel is
      // the background by definition): the bitmap is the whole picture.
      {"touching_the_border", picture_of({
                                  "...11..1",
                                  "1..11..1",
                                  "11.....1",
                                  "1...1...",
                                  "11111111",
                              })},
      {"empty", picture_of({"......", "......", "......"})},
      {"one_pixel", picture_of({"....", "..1.", "....", "...."})},
  };
}

// The bounding box of the solid pixels: those of another colour than the
// top-left pixel's.
inline pixel_box solid_box(const pixel_picture& p) {
  return box_of(p, [&](uint8_t pixel) { return pixel != p.pixels[0]; });
}

// The parts of a picture of several colours, as the colour parts come: in
// the given order of colours (the top-left pixel's is none), each a shape
// table of its own, centred with the silhouette; here one 1 x 1 rectangle a
// pixel, since any tiling of the pixels makes the same bitmap. Each part
// gets a colour of its own: 0x102030, 0x204060, 0x306090, ...
struct picture_parts {
  std::vector<std::unique_ptr<quiltra::shape_table>> tables;
  std::vector<const quiltra::shape_table*> parts;
  std::vector<uint32_t> colours;
};

inline picture_parts parts_of(const pixel_picture& p, const std::vector<uint8_t>& order) {
  const auto [low_x, high_x, low_y, high_y, count] = solid_box(p);
  picture_parts result;
  for (uint8_t colour : order) {
    if (colour == p.pixels[0]) continue;
    auto table = std::make_unique<quiltra::shape_table>();
    EXPECT_TRUE(table->make_room(p.pixels.size()));
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        if (p.pixels[static_cast<size_t>(y * p.width + x)] != colour) continue;
        const uint32_t i = table->shape_count++;
        table->width[i] = 1;
        table->height[i] = 1;
        table->x[i] = static_cast<float>(x + 0.5 - (low_x + high_x + 1) / 2.0);
        table->y[i] = static_cast<float>((low_y + high_y + 1) / 2.0 - (y + 0.5));
      }
    }
    if (table->shape_count == 0) continue;
    result.parts.push_back(table.get());
    result.colours.push_back(0x102030u * static_cast<uint32_t>(result.colours.size() + 1));
    result.tables.push_back(std::move(table));
  }
  return result;
}

// The colours of the solid pixels in the order they first come.
inline std::vector<uint8_t> colours_of(const pixel_picture& p) {
  std::vector<uint8_t> order;
  for (uint8_t pixel : p.pixels) {
    if (pixel != p.pixels[0] && std::find(order.begin(), order.end(), pixel) == order.end()) {
      order.push_back(pixel);
    }
  }
  return order;
}

inline gif_test::bytes gif_of(const pixel_picture& p) {
  int colours = 0;
  for (uint8_t pixel : p.pixels) colours = std::max(colours, int{pixel});
  return gif_test::simple_gif(p.width, p.height, p.pixels, colours < 4 ? 2 : 8);
}

inline quiltra::model_settings traced_model() {
  quiltra::model_settings model{};
  model.trace = true;
  return model;
}

// A --trace conversion in memory.
inline converted trace_converted(const pixel_picture& p, quiltra::scene_language language) {
  const gif_test::bytes gif = gif_of(p);
  return convert(gif.data(), gif.size(), {}, language, {}, traced_model());
}

// The regions the mesh of the shapes is made of: the trace flattened.
inline std::vector<quiltra::outline_region> flattened_regions(const quiltra::shape_table& shapes) {
  quiltra::traced_outline outline;
  EXPECT_EQ(quiltra::trace_shapes(shapes, outline), quiltra::ST_OK);
  std::vector<std::vector<quiltra::outline_region>> parts;
  EXPECT_EQ(quiltra::stack_part_regions({outline}, parts), quiltra::ST_OK);
  return parts.empty() ? std::vector<quiltra::outline_region>{} : parts[0];
}

inline ClipperLib::Paths paths_of(const std::vector<quiltra::outline_region>& regions) {
  ClipperLib::Paths paths;
  for (const quiltra::outline_region& region : regions) {
    for (const std::vector<quiltra::outline_point>& ring : region.rings) {
      ClipperLib::Path& path = paths.emplace_back();
      for (const quiltra::outline_point& p : ring) path.push_back(ClipperLib::IntPoint(p.x, p.y));
    }
  }
  return paths;
}

// Twice the signed area of paths in square mesh units, exactly.
inline int64_t twice_area(const ClipperLib::Paths& paths) {
  int64_t sum = 0;
  for (const ClipperLib::Path& path : paths) {
    for (size_t k = 0; k < path.size(); ++k) {
      const ClipperLib::IntPoint& a = path[k];
      const ClipperLib::IntPoint& b = path[(k + 1) % path.size()];
      sum += a.X * b.Y - b.X * a.Y;
    }
  }
  return sum;
}

// In square pixels.
inline double area_of(const ClipperLib::Paths& paths) {
  return static_cast<double>(twice_area(paths)) / (2.0 * quiltra::mesh_units * quiltra::mesh_units);
}

inline ClipperLib::Paths combined(ClipperLib::ClipType operation, const ClipperLib::Paths& a,
                                  const ClipperLib::Paths& b) {
  ClipperLib::Clipper clipper;
  clipper.AddPaths(a, ClipperLib::ptSubject, true);
  clipper.AddPaths(b, ClipperLib::ptClip, true);
  ClipperLib::Paths result;
  clipper.Execute(operation, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return result;
}

// In pixels.
inline double length_of(const ClipperLib::Paths& paths) {
  double sum = 0;
  for (const ClipperLib::Path& path : paths) {
    for (size_t k = 0; k < path.size(); ++k) {
      const ClipperLib::IntPoint& a = path[k];
      const ClipperLib::IntPoint& b = path[(k + 1) % path.size()];
      sum += std::hypot(static_cast<double>(b.X - a.X), static_cast<double>(b.Y - a.Y));
    }
  }
  return sum / quiltra::mesh_units;
}

}  // namespace quiltra_test
