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
    int index = level_first[level];
    int remaining = level_count[level];
    const float cell_width = static_cast<float>(static_cast<double>(picture_width) / level_divisions[level]);
    const float cell_height =
        static_cast<float>(static_cast<double>(picture_height) / level_divisions[level]);
    // Digit u (1 to 4) of the node's local index in base 4, finest first:
    // 2 moves 2^u cells right, 3 moves 2^u cells down, 4 does both.
    int16_t quadrant_digits[6] = {1, 1, 1, 1, 1, 1};
    for (;;) {
      float x = state.extents.min_x;
      float y = state.extents.min_y;
      for (int u = 0; u < 6; ++u) {
        const int16_t digit = quadrant_digits[u];
        if (digit == 2 || digit == 4) {
          x = static_cast<float>(level_divisions[u] * static_cast<double>(cell_width) + x);
        }
        if (digit == 3 || digit == 4) {
          y = static_cast<float>(y - level_divisions[u] * static_cast<double>(cell_height));
        }
      }
      nodes.x_min[index] = x;
      nodes.y_max[index] = y;
      nodes.x_max[index] = static_cast<float>(static_cast<double>(cell_width) + x);
      nodes.y_min[index] = static_cast<float>(static_cast<double>(y) - cell_height);
      ++index;
      if (--remaining == 0) break;
      for (int u = 0; u < 6; ++u) {
        if (++quadrant_digits[u] <= 4) break;
        quadrant_digits[u] = 1;
      }
    }
  }
}

}  // namespace quiltra
