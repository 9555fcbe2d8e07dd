#include "bounds/assignment.h"

namespace quiltra {

bool shape_inside_node(const shape_table& shapes, const node_table& nodes, int i, int t) {
  const double x = shapes.x[i];
  const double y = shapes.y[i];
  const double half_width = shapes.width[i] * 0.5;
  const double half_height = shapes.height[i] * 0.5;
  return x - half_width >= nodes.x_min[t] && half_width + x <= nodes.x_max[t] &&
         half_height + y <= nodes.y_max[t] && y - half_height >= nodes.y_min[t];
}

void assign_shapes_to_nodes(shape_table& shapes, node_table& nodes, const run_settings& settings) {
  if (!settings.nested_bounds) return;
  const int shape_count = shapes.shape_count;
  // Finest level first, so that a node sees its children's final counts.
  for (int t = node_count - 1; t >= 0; --t) {
    // Four free shapes are enough to decide, so the count stops there.
    int count = 0;
    for (int i = 0; i < shape_count && count < 4; ++i) {
      if (shapes.node[i] == 0 && shape_inside_node(shapes, nodes, i, t)) ++count;
    }
    const int16_t node = static_cast<int16_t>(t);
    if (node_level(node) < 5) {
      for (int16_t b = 1; b <= 4; ++b) {
        const int16_t c = node_child(node, b);
        if (c >= 0 && nodes.member_count[c] != 0) ++count;
      }
    }
    if (count < 4) continue;
    for (int i = 0; i < shape_count; ++i) {
      if (shapes.node[i] == 0 && shape_inside_node(shapes, nodes, i, t)) {
        ++nodes.member_count[t];
        shapes.node[i] = node;
      }
    }
  }
}

}  // namespace quiltra
