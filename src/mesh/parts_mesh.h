// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture's mesh as a list of parts: the silhouette alone, or one part
// for each colour. Each part's mesh is made by the path the silhouette's
// takes (the /S0 sweep from its own rectangles; at a smooth level the
// union of its own grown solids, triangulated), and the stream gives the
// parts one after the other in their order, each with its own vertices: so
// each part is closed on its own, and two parts that meet along a side
// each have a wall there. At a smooth level the overlap of two parts' grown
// solids goes to the part that comes first (part_overlap.h).
#include <cstdint>
#include <memory>
#include <span>

#include "common/status.h"
#include "mesh/mesh_builder.h"
#include "mesh/mesh_sink.h"

namespace quiltra {

// parts in part order, their shapes centred in a picture of width x height
// pixels (the silhouette's, 0 without a solid pixel). coloured false: one
// part without a colour, whose stream begins no part and which lists no
// parts (mesh_source::parts). With a plate (coloured only), the first part
// is the plate with its own pixels standing on it, one shell (plate.h).
// The shapes must outlive the mesh.
int16_t make_parts_mesh(std::span<const mesh_part_input> parts, bool coloured, int32_t width,
                        int32_t height, const run_settings& settings, const mesh_plate& plate,
                        std::unique_ptr<mesh_source>& source);

}  // namespace quiltra
