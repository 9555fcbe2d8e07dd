// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fixed six-level quadtree over the picture, in level order.
#include <cstdint>

#include "shapes/shape_table.h"

namespace quiltra {

inline constexpr int node_count = 1365;
inline constexpr int16_t level_first[6] = {0, 1, 5, 21, 85, 341};
inline constexpr int16_t level_count[6] = {1, 4, 16, 64, 256, 1024};
inline constexpr int16_t level_divisions[6] = {1, 2, 4, 8, 16, 32};

struct node_table {
  float x_min[node_count];
  float y_max[node_count];
  float x_max[node_count];
  float y_min[node_count];
  int32_t member_count[node_count];
};

int16_t node_level(int16_t index);
// The b-th child (b = 1 top-left .. 4 bottom-right), or -1 on level 5.
int16_t node_child(int16_t index, int16_t b);

// Regions of all nodes from the centred picture (after centre_scene).
void compute_node_regions(node_table& nodes, const shape_state& state);

}  // namespace quiltra
