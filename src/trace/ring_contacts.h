// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the flattened rings of regions meet: cross, touch or run along one
// another. Found through a grid of one-pixel cells, so that the cost
// follows the outline's length, not its square.
#include <cstdint>
#include <vector>

#include "mesh/outline.h"

namespace quiltra {

// For each region, -1 when none of its rings meets another ring or itself
// (but for two neighbouring sides of one ring at their corner); otherwise
// the index of the first region of its group: regions whose rings meet,
// directly or through others, are one group.
std::vector<int32_t> meeting_groups(const std::vector<outline_region>& regions);

// Where a corner of one region lies inside a side of another, the side
// gets the corner too: each region is a shell of its own, and no corner of
// the mesh may lie inside another's edge.
void join_touching_regions(std::vector<outline_region>& regions);

}  // namespace quiltra
