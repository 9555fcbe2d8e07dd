// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One region's face, triangulated along its outline by CGAL's constrained
// Delaunay triangulation with the outline's corners and no other points.
// The corners are numbered ring after ring. Where rings touch at a point,
// the solid around it falls into sectors, each opened by one corner's
// leaving side: the face's triangles name their corners by the sector they
// lie in, so that each sector can be a vertex of its own.
#include <cstdint>
#include <memory>
#include <vector>

#include "mesh/mesh.h"
#include "mesh/outline.h"

namespace quiltra {

struct region_face {
  // Counter-clockwise seen from above, each corner by its sector (the
  // number of the corner that opens it).
  std::vector<mesh_triangle> triangles;
  // For each corner, the sector that the side arriving at it ends in: a
  // side from corner k runs from sector k to arrival[k + 1].
  std::vector<uint32_t> arrival;
};

// Kept from region to region, with its triangulation's memory.
class face_triangulator {
 public:
  face_triangulator();
  ~face_triangulator();
  face_triangulator(const face_triangulator&) = delete;
  face_triangulator& operator=(const face_triangulator&) = delete;

  // May give a side of one ring the corners of another that lie on it.
  // ST_TOO_COMPLEX for sides that cross, which the triangulation refuses.
  // settled: no corner lies inside a side (settle_region has made them
  // corners of the side), so that every side is an edge of the
  // triangulation and need not be looked for.
  int16_t triangulate(outline_region& region, region_face& face, bool settled = false);

 private:
  struct work;
  std::unique_ptr<work> work_;
};

}  // namespace quiltra
