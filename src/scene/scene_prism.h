// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Traced outlines in POV-Ray 3.7: each region (an outline with its holes)
// a prism of potrace's own Bezier curves and corners, between the two faces
// of the picture's slab.
#include <cstdint>
#include <span>
#include <vector>

#include "scene/scene_output.h"
#include "sizing/model_frame.h"
#include "trace/traced_outline.h"

namespace quiltra {

// The picture's declaration, quiltra_object: the union of the regions'
// prisms with quiltra_texture (an object where there is one region), or
// the empty picture's object where there is none; with the frame's plate
// and scale as the solids' picture has them (scene_backend.h).
void write_traced_object(scene_output& out, const traced_outline& outline,
                         const model_frame& frame = unit_frame);

// The geometry of the parts of a traced stack (stack[i] the trace of parts
// i to the last, colours[i] part i's 0xRRGGBB), one declaration each,
// quiltra_part_RRGGBB, without a texture: part i is the intersection of the
// traces 0 to i less trace i + 1, so that the parts meet without gaps or
// overlaps. Each trace is declared once first, as quiltra_trace_RRGGBB by
// the colour of the part it begins with. Every part ends in the frame's
// scale, and the first (the plate's) holds the frame's plate.
void write_traced_parts(scene_output& out, const std::vector<traced_outline>& stack,
                        std::span<const uint32_t> colours, const model_frame& frame = unit_frame);

}  // namespace quiltra
