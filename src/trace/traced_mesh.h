// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The closed mesh of a traced picture: each part of the stack
// (stack_polygons.h) flattened and built into shells as the outlines of
// the smooth levels are.
#include <cstdint>
#include <span>
#include <vector>

#include "common/status.h"
#include "mesh/mesh.h"
#include "shapes/shape_table.h"
#include "trace/traced_outline.h"

namespace quiltra {

// After centre_scene (the picture's size is the state's). Replaces mesh's
// contents. With colours empty the mesh is one part without a colour (the
// stack then holds one trace); otherwise colours[i] is the colour of part
// i, and mesh.parts lists each part's triangles, its vertices its own.
// ST_NO_MEMORY or ST_TOO_COMPLEX leaves the mesh empty.
int16_t build_traced_mesh(triangle_mesh& mesh, const shape_state& state,
                          const std::vector<traced_outline>& stack,
                          std::span<const uint32_t> colours);

}  // namespace quiltra
