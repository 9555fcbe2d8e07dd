// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The closed triangle mesh of the picture, made and written as one stream:
// every region of the outline becomes one shell, its top and bottom faces
// triangulated along the outline and a wall of two triangles on each side
// of it. At /S0 the outline is rectilinear and needs no general
// triangulation (rectilinear.h); at a smooth level the solids are united
// and each region is triangulated by CGAL's constrained Delaunay
// triangulation, the path for any outline.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/status.h"
#include "mesh/mesh.h"
#include "mesh/mesh_sink.h"
#include "mesh/mesh_writer.h"
#include "mesh/outline.h"
#include "shapes/shape_table.h"

namespace quiltra {

// What became of a mesh scene, for checks: the counts made before writing,
// and whether the mesh streamed then kept to them (a fault if not).
struct mesh_report {
  bool counted;
  mesh_totals totals;
  bool kept_to_count;
};

// One mesh scene to write. Plain data, so that it crosses into the mesh
// builder's module.
struct mesh_request {
  const shape_state* state;  // after centre_scene
  const run_settings* settings;
  scene_language language;  // a mesh language
  uint64_t max_triangles;   // 0: max_mesh_triangles
  mesh_byte_sink output;
  // Called once the mesh is known to fit under the ceiling, before its
  // first byte: the driver prints its progress lines there.
  void* progress_context;
  void (*before_writing)(void* context);
  // When set, receive the mesh as written and the report, for checks (the
  // tests and the fuzzer).
  triangle_mesh* keep;
  mesh_report* report;
};

// Writes the scene in the language's format. ST_TOO_COMPLEX, with nothing
// written, when the mesh would have more triangles than allowed;
// ST_NO_MEMORY when memory ran out, and ST_TOO_COMPLEX for outlines the
// triangulation refuses, maybe after part of the scene was written.
int16_t write_mesh_scene(const mesh_request& request);

// The mesh of a picture's centred shapes at the run's smooth level.
int16_t make_picture_mesh(const shape_state& state, const run_settings& settings,
                          std::unique_ptr<mesh_source>& source);

// The closed shells of outline regions of any shape (the general path);
// the regions may be cleaned where their sides cross.
int16_t make_outline_mesh(std::vector<outline_region>& regions, std::unique_ptr<mesh_source>& source);

// The whole mesh of a picture, kept: for checks and benchmarks. Replaces
// mesh's contents; on failure it is left empty.
int16_t build_mesh(triangle_mesh& mesh, const shape_state& state, const run_settings& settings);

}  // namespace quiltra
