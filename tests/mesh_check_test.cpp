// SPDX-License-Identifier: GPL-3.0-or-later
// The mesh check on a plate, made by hand: one pixel standing on a plate of
// its size passes, and the same with a corner on the plate's bottom edge,
// or a level between the faces, fails by the rule it breaks.
#include <gtest/gtest.h>

#include <vector>

#include "mesh/mesh_check.h"

namespace {

using quiltra::mesh_triangle;
using quiltra::mesh_vertex;
using quiltra::triangle_mesh;

// One pixel (0 to 256 units) from z = -128 to 128 on a plate down to the
// plate's bottom: 4 top corners, 4 where the pixel meets the plate, 4 at
// the bottom.
triangle_mesh pixel_on_a_plate() {
  triangle_mesh mesh{};
  const int32_t corner[4][2] = {{0, 0}, {256, 0}, {256, 256}, {0, 256}};
  for (int32_t z : {128, -128, quiltra::mesh_plate_bottom}) {
    for (const auto& c : corner) mesh.vertices.push_back(mesh_vertex{c[0], c[1], z});
  }
  const auto top = [](uint32_t i) { return i % 4; };
  const auto middle = [](uint32_t i) { return 4 + i % 4; };
  const auto bottom = [](uint32_t i) { return 8 + i % 4; };
  mesh.triangles = {{{top(0), top(1), top(2)}}, {{top(0), top(2), top(3)}},
                    {{bottom(0), bottom(3), bottom(2)}}, {{bottom(0), bottom(2), bottom(1)}}};
  for (uint32_t i = 0; i < 4; ++i) {
    mesh.triangles.push_back({{middle(i), middle(i + 1), top(i + 1)}});
    mesh.triangles.push_back({{middle(i), top(i + 1), top(i)}});
    mesh.triangles.push_back({{bottom(i), bottom(i + 1), middle(i + 1)}});
    mesh.triangles.push_back({{bottom(i), middle(i + 1), middle(i)}});
  }
  mesh.shells = 1;
  return mesh;
}

TEST(MeshCheck, APixelOnAPlate) {
  const triangle_mesh mesh = pixel_on_a_plate();
  quiltra::mesh_facts facts{};
  EXPECT_EQ(quiltra::check_mesh(mesh, &facts), "");
  EXPECT_EQ(facts.shells, 1u);
  EXPECT_EQ(facts.volume(), 2.0);
}

// A fifth corner in the middle of the plate's front bottom edge: the mesh
// is closed, but the plate's bottom is no longer its four corners.
TEST(MeshCheck, APlateBottomWithACornerOnItsEdge) {
  triangle_mesh mesh = pixel_on_a_plate();
  const uint32_t extra = static_cast<uint32_t>(mesh.vertices.size());
  mesh.vertices.push_back(mesh_vertex{128, 0, quiltra::mesh_plate_bottom});
  // The bottom fanned from the new corner, the front wall through it.
  std::vector<mesh_triangle> kept;
  for (const mesh_triangle& t : mesh.triangles) {
    const bool bottom_face = t.v[0] >= 8 && t.v[1] >= 8 && t.v[2] >= 8;
    const bool front_wall = t.v[0] == 8 && (t.v[1] == 9 || t.v[1] == 5);
    if (!bottom_face && !front_wall) kept.push_back(t);
  }
  kept.push_back({{extra, 10, 9}});
  kept.push_back({{extra, 11, 10}});
  kept.push_back({{extra, 8, 11}});
  kept.push_back({{8, extra, 4}});
  kept.push_back({{extra, 9, 5}});
  kept.push_back({{extra, 5, 4}});
  mesh.triangles = kept;
  EXPECT_EQ(quiltra::check_mesh(mesh),
            "a plate not a box under the picture, or its walls fanned from other points");
}

TEST(MeshCheck, NoLevelButTheFacesAndThePlatesBottom) {
  triangle_mesh mesh = pixel_on_a_plate();
  for (mesh_vertex& v : mesh.vertices) {
    if (v.z == quiltra::mesh_plate_bottom) v.z = -256;
  }
  EXPECT_EQ(quiltra::check_mesh(mesh), "a vertex off the slab");
}

}  // namespace
