// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The invariants every mesh of ours must keep, checked on the mesh itself:
// the tests and the fuzzer run it on every mesh they make.
#include <cstdint>
#include <string>

#include "mesh/mesh.h"

namespace quiltra {

struct mesh_facts {
  uint32_t shells;          // connected sets of triangles
  uint32_t top_vertices;    // vertices at z = 0.5
  uint64_t top_triangles;   // triangles at z = 0.5
  // Six times the enclosed volume, in cubic mesh units: exact.
  __int128 six_volume;
  double volume() const;    // in cubic pixels
};

// The first broken invariant, or empty when all hold: indices in range;
// every vertex at z = -0.5 or 0.5, or at a plate's bottom; no triangle of
// zero area; each edge in exactly two triangles, used in opposite
// directions; no vertex inside an edge of its own part; every shell
// encloses a positive volume (its triangles wind counter-clockwise seen
// from outside); as many shells as mesh.shells; the top and bottom faces
// triangulated along the outline (every vertex is on the outline, the
// walls are two triangles per side); a plate is a box of four bottom
// corners whose walls fan from them to the corners on its edge. facts,
// when given, receives what was measured.
std::string check_mesh(const triangle_mesh& mesh, mesh_facts* facts = nullptr);

}  // namespace quiltra
