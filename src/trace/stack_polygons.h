// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Traced outlines as the regions the mesh builder takes, and the parts of
// a stack of traces cut so that they meet without gaps or overlaps.
#include <cstdint>
#include <vector>

#include "common/status.h"
#include "mesh/outline.h"
#include "trace/traced_outline.h"

namespace quiltra {

// With stack[i] = T(i), the trace of the pixels of parts i to k - 1, let
// C(0) = T(0) and C(i) = T(i) ∩ C(i - 1): a trace of fewer pixels may poke
// out of a trace of more. Part i is C(i) less C(i + 1), and the last part
// is C(k - 1); so the parts are disjoint and together cover T(0). Each
// trace is flattened (flatten.h), its crossing curves joined. parts[i]
// receives part i's regions in mesh units, outer rings counter-clockwise
// and holes clockwise, as build_outlines gives them. uncrossed, when given,
// is set when no sides of any part cross (joining crossing rings goes a
// few rounds at most and may leave some). ST_NO_MEMORY when memory is
// refused.
int16_t stack_part_regions(const std::vector<traced_outline>& stack,
                           std::vector<std::vector<outline_region>>& parts, bool* uncrossed = nullptr);

}  // namespace quiltra
