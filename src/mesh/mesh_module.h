// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mesh builder as a module the program opens at run time: one entry,
// found by name, that checks it was built with the program's own layout
// of what it is given before it touches any of it.
#include <cstdint>

#include "common/status.h"
#include "mesh/mesh.h"
#include "shapes/shape_table.h"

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

}  // namespace quiltra
