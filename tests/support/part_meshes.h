// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A mesh of several parts, one for each colour of a picture, as colour
// conversions will make it: each part is the mesh builder's mesh of the
// picture with that colour alone solid, moved to where the colour lies in
// the whole picture. Parts come most pixels first, ties by colour.
// Header-only, so that the fuzz target can share it.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/gif_builder.h"
#include "support/in_process.h"
#include "support/mesh_pictures.h"
#include "support/random_pictures.h"

namespace quiltra_test {

// The solid pixels' bounding box, columns and rows from the top left.
struct pixel_box {
  int low_x = 0, high_x = -1, low_y = 0, high_y = -1;  // inclusive
  int64_t pixels = 0;
};

template <class Solid>
pixel_box box_of(const pixel_picture& p, Solid solid) {
  pixel_box box{p.width, -1, p.height, -1, 0};
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      if (!solid(p.pixels[static_cast<size_t>(y * p.width + x)])) continue;
      box = {std::min(box.low_x, x), std::max(box.high_x, x), std::min(box.low_y, y),
             std::max(box.high_y, y), box.pixels + 1};
    }
  }
  return box;
}

// rgb[index] is the colour of the picture's colour index; index 0, the
// top-left pixel's, is the background. Empty when a part fails to build.
inline quiltra::triangle_mesh parts_mesh(const pixel_picture& p, int16_t level,
                                         const std::vector<uint32_t>& rgb) {
  const uint8_t background = p.pixels.empty() ? 0 : p.pixels[0];
  const pixel_box whole = box_of(p, [&](uint8_t pixel) { return pixel != background; });
  struct colour_part {
    uint8_t index;
    pixel_box box;
  };
  std::vector<colour_part> colours;
  for (size_t index = 0; index < rgb.size(); ++index) {
    const auto own = [&](uint8_t pixel) { return pixel == index && pixel != background; };
    const pixel_box box = box_of(p, own);
    if (box.pixels > 0) colours.push_back({static_cast<uint8_t>(index), box});
  }
  std::stable_sort(colours.begin(), colours.end(), [&](const colour_part& a, const colour_part& b) {
    return a.box.pixels != b.box.pixels ? a.box.pixels > b.box.pixels : rgb[a.index] < rgb[b.index];
  });

  quiltra::triangle_mesh mesh{};
  mesh.picture_width = whole.high_x - whole.low_x + 1;
  mesh.picture_height = whole.high_y - whole.low_y + 1;
  for (const colour_part& part : colours) {
    pixel_picture alone = p;
    for (uint8_t& pixel : alone.pixels) pixel = pixel == part.index ? 1 : 0;
    const converted run = convert(gif_test::simple_gif(alone.width, alone.height, alone.pixels, 2),
                                  {level, 0}, quiltra::scene_language::stl);
    if (run.status < 0) return {};
    // Each mesh is centred on its own box: twice the centre's shift, in
    // half pixels, is a whole number; y counts upwards.
    const int32_t dx = ((part.box.low_x + part.box.high_x) - (whole.low_x + whole.high_x)) *
                       quiltra::mesh_units / 2;
    const int32_t dy = -((part.box.low_y + part.box.high_y) - (whole.low_y + whole.high_y)) *
                       quiltra::mesh_units / 2;
    const uint32_t base = static_cast<uint32_t>(mesh.vertices.size());
    mesh.parts.push_back({static_cast<uint32_t>(mesh.triangles.size()),
                          static_cast<uint32_t>(run.run->mesh.triangles.size()), rgb[part.index]});
    for (const quiltra::mesh_vertex& v : run.run->mesh.vertices) {
      mesh.vertices.push_back({v.x + dx, v.y + dy, v.z});
    }
    for (const quiltra::mesh_triangle& t : run.run->mesh.triangles) {
      mesh.triangles.push_back({{t.v[0] + base, t.v[1] + base, t.v[2] + base}});
    }
    mesh.shells += run.run->mesh.shells;
  }
  return mesh;
}

// Three colours on white: a block, a ring beside it and a bar along the
// block's foot, meeting the block along a side and the ring at a corner.
inline const pixel_picture colour_blocks = picture_of({
    "..............",
    ".111111.......",
    ".111111..2222.",
    ".111111..2..2.",
    ".111111..2..2.",
    ".111111..2222.",
    ".333333.......",
    ".33333333.....",
    "..............",
});
inline const std::vector<uint32_t> colour_blocks_rgb = {0xffffff, 0xd02020, 0x2040e0, 0x10a040};

// p with every pixel a square of factor x factor.
inline pixel_picture scaled(const pixel_picture& p, int factor) {
  pixel_picture big;
  big.width = p.width * factor;
  big.height = p.height * factor;
  for (int y = 0; y < big.height; ++y) {
    for (int x = 0; x < big.width; ++x) {
      big.pixels.push_back(p.pixels[static_cast<size_t>(y / factor * p.width + x / factor)]);
    }
  }
  return big;
}

}  // namespace quiltra_test
