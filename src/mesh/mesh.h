// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture as a closed triangle mesh: what the mesh builder makes and the
// STL and OBJ writers put into bytes. Positions are whole numbers of
// 1/256 pixel, so that building and checking never compare floats, every
// position is exact in a float (STL) and in a short decimal (OBJ), and the
// /S0 mesh, whose corners are half pixels, is exact.
#include <cstdint>
#include <vector>

namespace quiltra {

inline constexpr int32_t mesh_units = 256;           // per pixel
inline constexpr int32_t mesh_half_thickness = 128;  // z from -0.5 to 0.5
// The plate's bottom, a thickness below the picture's: a level of its own,
// whatever the plate's thickness, which the writers' frame says (a mesh is
// checked in these units).
inline constexpr int32_t mesh_plate_bottom = -3 * mesh_half_thickness;

// The plate under the picture, in mesh units (x from left to right, y from
// bottom to top): the whole image, where it lies around the centred solid
// pixels. Not there: no plate.
struct mesh_plate {
  bool there;
  int32_t left;
  int32_t right;
  int32_t bottom;
  int32_t top;
};

struct mesh_vertex {
  int32_t x;
  int32_t y;
  int32_t z;
};

// Indices into the vertices, counter-clockwise seen from outside.
struct mesh_triangle {
  uint32_t v[3];
};

// One part of a mesh of several (a colour each): its triangles are
// [first_triangle, first_triangle + triangle_count), its vertices its own.
struct mesh_part {
  uint32_t first_triangle;
  uint32_t triangle_count;
  uint32_t colour;  // 0xRRGGBB
};

struct triangle_mesh {
  std::vector<mesh_vertex> vertices;
  std::vector<mesh_triangle> triangles;
  uint32_t shells;  // closed shells, one for each connected region of the outline
  // Empty: the mesh is one part of every triangle, without a colour.
  std::vector<mesh_part> parts;
  // The picture's size in pixels (the solid pixels' bounding box), for the
  // headers.
  int32_t picture_width;
  int32_t picture_height;
};

}  // namespace quiltra
