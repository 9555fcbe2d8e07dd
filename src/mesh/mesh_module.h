// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mesh builder as a module the program opens at run time: one entry,
// found by name, that checks it was built with the program's own layout
// of what it is given before it touches any of it. The module writes the
// whole scene itself, through the request's byte sink: no C++ object and
// no exception crosses.
#include <cstdint>

#include "common/status.h"
#include "mesh/mesh.h"
#include "mesh/mesh_builder.h"
#include "shapes/shape_table.h"

namespace quiltra {

inline constexpr const char* mesh_module_entry_name = "quiltra_mesh_module_write";

// Sizes of what crosses from the program into the module: a module from
// another build refuses the call instead of misreading the program's data.
struct mesh_module_layout {
  uint32_t version;
  uint32_t request_size;
  uint32_t mesh_size;
  uint32_t state_size;
  uint32_t settings_size;
};

inline constexpr mesh_module_layout mesh_module_expected_layout{
    2, sizeof(mesh_request), sizeof(triangle_mesh), sizeof(shape_state), sizeof(run_settings)};

// write_mesh_scene's result, or ST_NO_MESH_BUILDER for a layout that
// differs.
using mesh_module_entry = int16_t (*)(const mesh_module_layout* layout, const mesh_request* request);

}  // namespace quiltra
