// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The closed triangle mesh of the picture at a smooth level: every region
// of the outline becomes one shell, its top and bottom faces triangulated
// along the outline and a wall of two triangles on each side of it.
#include <cstdint>

#include "common/status.h"
#include "mesh/mesh.h"
#include "shapes/shape_table.h"

namespace quiltra {

// After centre_scene. Replaces mesh's contents; ST_NO_MEMORY when memory
// ran out, leaving mesh empty.
int16_t build_mesh(triangle_mesh& mesh, const shape_state& state, const run_settings& settings);

}  // namespace quiltra
