// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The closed triangle mesh of the picture at a smooth level: every region
// of the outline becomes one shell, its top and bottom faces triangulated
// along the outline and a wall of two triangles on each side of it.
#include <cstdint>
#include <vector>

#include "common/status.h"
#include "mesh/mesh.h"
#include "mesh/outline.h"
#include "shapes/shape_table.h"

namespace quiltra {

// After centre_scene. Replaces mesh's contents; ST_NO_MEMORY when memory
// ran out, leaving mesh empty.
int16_t build_mesh(triangle_mesh& mesh, const shape_state& state, const run_settings& settings);

// Replaces mesh's vertices, triangles and shells with the shells of the
// given regions (outlines as build_outlines gives them; rings whose sides
// cross are cleaned as build_mesh cleans them). ST_NO_MEMORY or
// ST_TOO_COMPLEX leaves the mesh empty.
int16_t mesh_outline_regions(triangle_mesh& mesh, std::vector<outline_region>& regions);

}  // namespace quiltra
