// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sorts the shapes into the quadtree when nested bounds are asked for.
#include <cstdint>

#include "bounds/node_table.h"
#include "common/status.h"
#include "shapes/shape_table.h"

namespace quiltra {

bool shape_inside_node(const shape_table& shapes, const node_table& nodes, uint32_t i, int t);
void assign_shapes_to_nodes(shape_table& shapes, node_table& nodes, const run_settings& settings);

}  // namespace quiltra
