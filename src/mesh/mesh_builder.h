// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The closed triangle mesh of the picture, made as a stream for the mesh
// formats (mesh_writer.h):
// every region of the outline becomes one shell, its top and bottom faces
// triangulated along the outline and a wall of two triangles on each side
// of it. At /S0 the outline is rectilinear and needs no general
// triangulation (rectilinear.h); at a smooth level the solids are united
// and each region is triangulated by CGAL's constrained Delaunay
// triangulation, the path for any outline.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/status.h"
#include "mesh/mesh.h"
#include "mesh/mesh_sink.h"
#include "mesh/outline.h"
#include "shapes/shape_table.h"

namespace quiltra {

// One colour part as the mesh takes it: its rectangles, centred as the
// silhouette's are (centre_parts), and its colour.
struct mesh_part_input {
  const shape_table* shapes;
  uint32_t colour;  // 0xRRGGBB
};

// The mesh of a picture's centred shapes at the run's smooth level, ready
// to be counted and streamed: the silhouette's when parts is empty, else
// one mesh for each part, in their order, each closed on its own
// (parts_mesh.h). The shapes must outlive it. With a plate, the picture
// stands on it (plate.h): the silhouette as one shell with it; with parts,
// the first part (the plate's, of the background colour) is the plate and
// its own pixels, and the others stand on it. ST_NO_MEMORY, or
// ST_TOO_COMPLEX for outlines the triangulation cannot take. The program
// has its own, which makes it in the mesh builder's module
// (mesh_module.h), or ST_NO_MESH_BUILDER when that cannot be loaded.
int16_t make_picture_mesh(const shape_state& state, std::span<const mesh_part_input> parts,
                          const run_settings& settings, std::unique_ptr<mesh_source>& source,
                          const mesh_plate& plate = mesh_plate{});

// The closed shells of outline regions of any shape (the general path);
// the regions may be cleaned where their sides cross. uncrossed: no sides
// cross (the traced outlines' contacts have been looked at), which spares
// looking again.
int16_t make_outline_mesh(std::vector<outline_region>& regions, std::unique_ptr<mesh_source>& source,
                          bool uncrossed = false);

}  // namespace quiltra
