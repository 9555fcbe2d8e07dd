// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mesh builder as a module the program opens at run time: one entry,
// found by name, that checks it was built with the program's own layout
// of what it is given before it touches any of it, and hands back the
// picture's mesh as a handle and a table of plain functions. The program's
// formats pull the passes they need through it, giving a sink that is a
// table of plain functions too: no C++ object and no exception crosses.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/status.h"
#include "mesh/mesh.h"
#include "mesh/mesh_sink.h"
#include "shapes/shape_table.h"
#include "trace/traced_outline.h"

namespace quiltra {

inline constexpr const char* mesh_module_entry_name = "quiltra_mesh_module_open";

// Sizes of what crosses from the program into the module: a module from
// another build refuses the call instead of misreading the program's data.
struct mesh_module_layout {
  uint32_t version;
  uint32_t state_size;
  uint32_t settings_size;
  uint32_t totals_size;
  uint32_t triangle_size;  // placed_triangle
  uint32_t part_size;
  uint32_t plate_size;
};

inline constexpr mesh_module_layout mesh_module_expected_layout{
    4,
    sizeof(shape_state),
    sizeof(run_settings),
    sizeof(mesh_totals),
    sizeof(placed_triangle),
    sizeof(mesh_part),
    sizeof(mesh_plate)};

// The program's sink (mesh_sink), as plain functions.
struct mesh_sink_table {
  void* context;
  void (*begin_part)(void* context, size_t part);
  void (*add_vertices)(void* context, const mesh_vertex* vertices, size_t count);
  void (*add_triangles)(void* context, const placed_triangle* triangles, size_t count);
};

// The module's mesh (mesh_source), as plain functions over its handle; the
// program releases it once, when done.
struct mesh_source_table {
  void* handle;
  int16_t (*totals)(void* handle, mesh_totals* totals);
  // pass is a mesh_pass.
  int16_t (*stream)(void* handle, const mesh_sink_table* sink, uint8_t pass);
  // Up to capacity of the parts (mesh_source::parts); their number.
  size_t (*parts)(void* handle, mesh_part* parts, size_t capacity);
  void (*release)(void* handle);
};

// make_picture_mesh's status, the mesh in source on success; or
// ST_NO_MESH_BUILDER for a layout that differs.
using mesh_module_entry = int16_t (*)(const mesh_module_layout* layout, const shape_state* state,
                                      const run_settings* settings, const mesh_plate* plate,
                                      mesh_source_table* source);

// The entry for a traced picture (trace/traced_mesh.h), checked the same
// way against what it is given.
inline constexpr const char* traced_mesh_module_entry_name = "quiltra_mesh_module_open_traced";

struct traced_mesh_module_layout {
  mesh_module_layout mesh;
  uint32_t outline_size;
  uint32_t segment_size;
};

inline constexpr traced_mesh_module_layout traced_mesh_module_expected_layout{
    mesh_module_expected_layout, sizeof(traced_outline), sizeof(trace_segment)};

// make_traced_mesh's status, the mesh in source on success; or
// ST_NO_MESH_BUILDER for a layout that differs.
using traced_mesh_module_entry = int16_t (*)(const traced_mesh_module_layout* layout,
                                             const std::vector<traced_outline>* stack,
                                             const uint32_t* colours, size_t colour_count,
                                             const mesh_plate* plate, mesh_source_table* source);

}  // namespace quiltra
