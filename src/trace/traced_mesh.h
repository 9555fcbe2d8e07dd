// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The closed mesh of a traced picture, as a stream for the mesh formats
// (mesh/mesh_sink.h): each part of the stack (stack_polygons.h) flattened
// and built into shells as any outline is (make_outline_mesh).
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/status.h"
#include "mesh/mesh.h"
#include "mesh/mesh_sink.h"
#include "trace/traced_outline.h"

namespace quiltra {

// With colours empty the mesh is one part without a colour (the stack then
// holds one trace); otherwise colours[i] is the colour of part i, and the
// stream begins each part, its vertices its own. With a plate, the picture
// stands on it (mesh/plate.h): without colours as one shell, with colours
// the first part (the plate's, of the background colour) is the plate
// and its own pixels, and the others stand on it. ST_NO_MEMORY, or
// ST_TOO_COMPLEX for outlines the triangulation cannot take. The program
// has its own, which makes it in the mesh builder's module (mesh_module.h),
// or ST_NO_MESH_BUILDER when that cannot be loaded.
int16_t make_traced_mesh(const std::vector<traced_outline>& stack,
                         std::span<const uint32_t> colours, std::unique_ptr<mesh_source>& source,
                         const mesh_plate& plate = mesh_plate{});

}  // namespace quiltra
