// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the flattened rings of regions meet: cross, touch or run along one
// another. Found through a grid of cells a quarter pixel wide, so that the
// cost follows the outline's length, not its square.
#include <cstdint>
#include <vector>

#include "mesh/outline.h"

namespace quiltra {

// For each region, -1 when none of its rings crosses another ring or
// itself, or runs along one; otherwise the index of the first region of
// its group: regions whose rings cross, directly or through others, are
// one group. Rings that only touch (at a point, on either side of it) do
// not count: the builder takes them.
// crossing, when given, gets for each region and ring whether that ring
// crosses.
std::vector<int32_t> crossing_groups(const std::vector<outline_region>& regions,
                                     std::vector<std::vector<bool>>* crossing = nullptr);

// crossing_groups, and where no ring crosses, join_touching_regions, both
// from one look at the sides.
std::vector<int32_t> crossing_groups_or_join(std::vector<outline_region>& regions,
                                             std::vector<std::vector<bool>>* crossing = nullptr);

// A region whose rings may visit a point more than once (Clipper joins
// rings that touch there into one) as regions of simple rings: each loop a
// ring of its own, an island that touches its hole a region of its own, so
// that inside every region the solid lies within one outline crossing.
void part_pinched_region(outline_region&& region, std::vector<outline_region>& regions);

// Where a corner of one region lies inside a side of another, the side
// gets the corner too: each region is a shell of its own, and no corner of
// the mesh may lie inside another's edge.
void join_touching_regions(std::vector<outline_region>& regions);

}  // namespace quiltra
