// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// At a smooth level each colour part is the union of its own grown solids,
// and where two parts meet those unions overlap. The overlap goes to the
// part that comes first: every later part gives up what the parts before
// it cover, so that no two parts overlap and each still has its own wall
// where they meet.
#include <cstdint>
#include <vector>

#include "mesh/outline.h"

namespace quiltra {

// parts[k] holds part k's regions as build_outlines gives them, united
// whole (no pieces cut); each part from the second on loses what the
// regions of the parts before it cover (a region may split, shrink or
// vanish), and what it keeps is cleaned of slivers narrower than a few
// hundredths of a pixel, so that the builder can take it. A region that
// meets no region of an earlier part stays exactly as it was. ST_NO_MEMORY when Clipper runs
// out of memory, ST_TOO_COMPLEX for coordinates out of its range.
int16_t give_overlaps_to_earlier_parts(std::vector<std::vector<outline_region>>& parts);

}  // namespace quiltra
