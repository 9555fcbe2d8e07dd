// SPDX-License-Identifier: GPL-3.0-or-later
#include "bounds/node_table.h"

namespace quiltra {

int16_t node_level(int16_t index) {
  if (index == 0) return 0;
  int16_t i = 0;
  while (i < 6 && level_first[i] <= index) ++i;
  return static_cast<int16_t>(i - 1);
}

int16_t node_child(int16_t index, int16_t b) {
  const int16_t level = node_level(index);
  if (level == 5) return -1;
  return static_cast<int16_t>(level_first[level + 1] + 4 * (index - level_first[level]) + (b - 1));
}

void compute_node_regions(node_table& nodes, const shape_state& state) {
  const float picture_width = state.picture_width;
  const float picture_height = state.picture_height;
  for (int level = 0; level < 6; ++level) {
    const float cell_width = static_cast<float>(static_cast<double>(picture_width) / level_divisions[level]);
    const float cell_height =
        static_cast<float>(static_cast<double>(picture_height) / level_divisions[level]);
    // Digit u of a node's local index in base 4, finest first: 1 moves it
    // 2^u cells right, 2 moves it 2^u cells down, 3 does both. A corner
    // depends only on which digits move it one way, and is summed finest
    // digit first, rounded to float at every step; so each pattern of
    // moves is summed once, in that order, and shared by its nodes.
    float corner_x[32];
    float corner_y[32];
    for (int moves = 0; moves < 1 << level; ++moves) {
      float x = state.extents.min_x;
      float y = state.extents.min_y;
      for (int u = 0; u < level; ++u) {
        if ((moves >> u & 1) == 0) continue;
        x = static_cast<float>(level_divisions[u] * static_cast<double>(cell_width) + x);
        y = static_cast<float>(y - level_divisions[u] * static_cast<double>(cell_height));
      }
      corner_x[moves] = x;
      corner_y[moves] = y;
    }
    for (int k = 0; k < level_count[level]; ++k) {
      int right = 0;
      int down = 0;
      for (int u = 0; u < level; ++u) {
        right |= (k >> (2 * u) & 1) << u;
        down |= (k >> (2 * u + 1) & 1) << u;
      }
      const float x = corner_x[right];
      const float y = corner_y[down];
      const int index = level_first[level] + k;
      nodes.x_min[index] = x;
      nodes.y_max[index] = y;
      nodes.x_max[index] = static_cast<float>(static_cast<double>(cell_width) + x);
      nodes.y_min[index] = static_cast<float>(static_cast<double>(y) - cell_height);
    }
  }
}

}  // namespace quiltra
