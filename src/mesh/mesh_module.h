// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mesh builder as a module the program opens at run time: one entry,
// found by name, that checks it was built with the program's own layout
// of what it is given before it touches any of it.
#include <cstdint>
#include <vector>

#include "common/status.h"
#include "mesh/mesh.h"
#include "shapes/shape_table.h"
#include "trace/traced_outline.h"

namespace quiltra {

inline constexpr const char* mesh_module_entry_name = "quiltra_mesh_module_build";

// Sizes of what crosses from the program into the module: a module from
// another build refuses the call instead of misreading the program's data.
struct mesh_module_layout {
  uint32_t version;
  uint32_t mesh_size;
  uint32_t state_size;
  uint32_t settings_size;
};

inline constexpr mesh_module_layout mesh_module_expected_layout{
    1, sizeof(triangle_mesh), sizeof(shape_state), sizeof(run_settings)};

// build_mesh's result, or ST_NO_MESH_BUILDER for a layout that differs.
using mesh_module_entry = int16_t (*)(const mesh_module_layout* layout, triangle_mesh* mesh,
                                      const shape_state* state, const run_settings* settings);

// The entry for a traced picture (trace/traced_mesh.h), checked the same
// way against what it is given.
inline constexpr const char* traced_mesh_module_entry_name = "quiltra_mesh_module_build_traced";

struct traced_mesh_module_layout {
  uint32_t version;
  uint32_t mesh_size;
  uint32_t state_size;
  uint32_t outline_size;
  uint32_t segment_size;
};

inline constexpr traced_mesh_module_layout traced_mesh_module_expected_layout{
    1, sizeof(triangle_mesh), sizeof(shape_state), sizeof(traced_outline), sizeof(trace_segment)};

// build_traced_mesh's result, or ST_NO_MESH_BUILDER for a layout that differs.
using traced_mesh_module_entry = int16_t (*)(const traced_mesh_module_layout* layout,
                                             triangle_mesh* mesh, const shape_state* state,
                                             const std::vector<traced_outline>* stack,
                                             const uint32_t* colours, size_t colour_count);

}  // namespace quiltra
