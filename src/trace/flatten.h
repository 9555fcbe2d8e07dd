// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Traced curves as polygons in mesh units (1/256 pixel) for the meshes:
// each curve cut into straight sides within 0.01 pixel of it, fewer where
// it is flatter.
#include <vector>

#include "mesh/outline.h"
#include "trace/traced_outline.h"

namespace quiltra {

// How far a curve may be from its straight sides before rounding to mesh
// units (which moves a point by at most 0.71 units): the polygon stays
// within 0.01 pixel of the curve.
inline constexpr double flatness = 1.5;  // mesh units, 0.0059 pixel

// Every region of the outline, its outer ring counter-clockwise and its
// holes clockwise, without repeated points or points in line with their
// neighbours; rings that come out without area are left out, and a region
// whose outer ring does.
void flatten_outline(const traced_outline& outline, std::vector<outline_region>& regions);

// Drops repeated points and points in line with their neighbours (rounding
// makes both), also where the ring closes, and turns the ring counter-
// clockwise for an outer ring, clockwise for a hole. False, and the ring
// emptied, when nothing with area is left.
bool tidy_ring(std::vector<outline_point>& ring, bool outer);

}  // namespace quiltra
