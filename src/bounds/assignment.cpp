// SPDX-License-Identifier: GPL-3.0-or-later
#include "bounds/assignment.h"

#include <algorithm>
#include <bit>

namespace quiltra {

namespace {

bool same_float(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Count and take for one node, testing every shape.
void sweep_node(shape_table& shapes, node_table& nodes, uint32_t shape_count, int t) {
  // Four free shapes are enough to decide, so the count stops there.
  int count = 0;
  for (uint32_t i = 0; i < shape_count && count < 4; ++i) {
    if (shapes.node[i] == 0 && shape_inside_node(shapes, nodes, i, t)) ++count;
  }
  const int16_t node = static_cast<int16_t>(t);
  if (node_level(node) < 5) {
    for (int16_t b = 1; b <= 4; ++b) {
      const int16_t c = node_child(node, b);
      if (c >= 0 && nodes.member_count[c] != 0) ++count;
    }
  }
  if (count < 4) return;
  for (uint32_t i = 0; i < shape_count; ++i) {
    if (shapes.node[i] == 0 && shape_inside_node(shapes, nodes, i, t)) {
      ++nodes.member_count[t];
      shapes.node[i] = node;
    }
  }
}

// One level of the quadtree seen as a grid: the regions of a level are
// the crossings of its columns and rows, so whether a shape lies inside a
// node is the column's two x tests and the row's two y tests.
struct level_grid {
  int cells;  // columns, and rows
  float x_min[32];
  float x_max[32];
  float y_max[32];
  float y_min[32];
  int16_t local[32][32];  // [row][column] -> index within the level
};

// False when some region does not share its column's x edges and its
// row's y edges bit for bit, or when the edges do not rise from left to
// right and fall from the top down: a node table not made by
// compute_node_regions.
bool read_level_grid(const node_table& nodes, int level, level_grid& grid) {
  grid.cells = level_divisions[level];
  bool column_seen[32] = {};
  bool row_seen[32] = {};
  for (int k = 0; k < level_count[level]; ++k) {
    // Even bits of the local index give the column, odd bits the row.
    int column = 0;
    int row = 0;
    for (int u = 0; u < level; ++u) {
      column |= ((k >> (2 * u)) & 1) << u;
      row |= ((k >> (2 * u + 1)) & 1) << u;
    }
    const int t = level_first[level] + k;
    grid.local[row][column] = static_cast<int16_t>(k);
    if (!column_seen[column]) {
      column_seen[column] = true;
      grid.x_min[column] = nodes.x_min[t];
      grid.x_max[column] = nodes.x_max[t];
    } else if (!same_float(grid.x_min[column], nodes.x_min[t]) ||
               !same_float(grid.x_max[column], nodes.x_max[t])) {
      return false;
    }
    if (!row_seen[row]) {
      row_seen[row] = true;
      grid.y_max[row] = nodes.y_max[t];
      grid.y_min[row] = nodes.y_min[t];
    } else if (!same_float(grid.y_max[row], nodes.y_max[t]) ||
               !same_float(grid.y_min[row], nodes.y_min[t])) {
      return false;
    }
  }
  for (int c = 0; c + 1 < grid.cells; ++c) {
    if (!(grid.x_min[c] <= grid.x_min[c + 1] && grid.x_max[c] <= grid.x_max[c + 1] &&
          grid.y_max[c] >= grid.y_max[c + 1] && grid.y_min[c] >= grid.y_min[c + 1])) {
      return false;
    }
  }
  return true;
}

// The cell of the grid that holds shape i: the local index of the node
// within the level, -1 when no node of the level holds it, -2 when more
// than one does. The same sides and comparisons as shape_inside_node.
int cell_of_shape(const shape_table& shapes, const level_grid& grid, uint32_t i) {
  const double x = shapes.x[i];
  const double y = shapes.y[i];
  const double half_width = shapes.width[i] * 0.5;
  const double half_height = shapes.height[i] * 0.5;
  const double left = x - half_width;
  const double right = half_width + x;
  const double top = half_height + y;
  const double bottom = y - half_height;
  // Edges in order: the columns whose left edge is not right of the
  // shape's left side are a prefix, those whose right edge is not left
  // of its right side a suffix; rows likewise from the top down.
  const int left_end = static_cast<int>(std::partition_point(grid.x_min, grid.x_min + grid.cells,
                                                             [&](float e) { return left >= e; }) -
                                        grid.x_min);
  const int column = static_cast<int>(std::partition_point(grid.x_max, grid.x_max + grid.cells,
                                                           [&](float e) { return !(right <= e); }) -
                                      grid.x_max);
  const int top_end = static_cast<int>(
      std::partition_point(grid.y_max, grid.y_max + grid.cells, [&](float e) { return top <= e; }) -
      grid.y_max);
  const int row = static_cast<int>(std::partition_point(grid.y_min, grid.y_min + grid.cells,
                                                        [&](float e) { return !(bottom >= e); }) -
                                   grid.y_min);
  const int columns = left_end - column;
  const int rows = top_end - row;
  if (columns <= 0 || rows <= 0) return -1;
  if (columns > 1 || rows > 1) return -2;
  return grid.local[row][column];
}

// The nodes of one level, with each free shape tested only against the
// columns and rows. When no free shape lies inside two nodes of the level,
// a node's taking changes nothing for the others of its level, so all of
// them can count first and take after, in any order, with the result of
// the sweep from the last node to the first. Otherwise, or when the table
// is no grid, the level is swept node by node. The cells are worked out
// again when taking, so that nothing is kept per shape.
void assign_level(shape_table& shapes, node_table& nodes, uint32_t shape_count, int level) {
  const int first = level_first[level];
  const int last = first + level_count[level] - 1;
  level_grid grid;
  if (read_level_grid(nodes, level, grid)) {
    int32_t free_inside[1024] = {};
    bool single = true;
    for (uint32_t i = 0; i < shape_count; ++i) {
      if (shapes.node[i] != 0) continue;
      const int k = cell_of_shape(shapes, grid, i);
      if (k == -2) {
        single = false;
        break;
      }
      if (k >= 0) ++free_inside[k];
    }
    if (single) {
      bool takes[1024];
      for (int k = 0; k < level_count[level]; ++k) {
        // The uncapped count decides as the count stopping at four does.
        int count = free_inside[k];
        if (level < 5) {
          const int child = level_first[level + 1] + 4 * k;
          for (int j = 0; j < 4; ++j) count += nodes.member_count[child + j] != 0;
        }
        takes[k] = count >= 4;
      }
      for (uint32_t i = 0; i < shape_count; ++i) {
        if (shapes.node[i] != 0) continue;
        const int k = cell_of_shape(shapes, grid, i);
        if (k >= 0 && takes[k]) {
          ++nodes.member_count[first + k];
          shapes.node[i] = static_cast<int16_t>(first + k);
        }
      }
      return;
    }
  }
  for (int t = last; t >= first; --t) sweep_node(shapes, nodes, shape_count, t);
}

}  // namespace

bool shape_inside_node(const shape_table& shapes, const node_table& nodes, uint32_t i, int t) {
  const double x = shapes.x[i];
  const double y = shapes.y[i];
  const double half_width = shapes.width[i] * 0.5;
  const double half_height = shapes.height[i] * 0.5;
  return x - half_width >= nodes.x_min[t] && half_width + x <= nodes.x_max[t] &&
         half_height + y <= nodes.y_max[t] && y - half_height >= nodes.y_min[t];
}

void assign_shapes_to_nodes(shape_table& shapes, node_table& nodes, const run_settings& settings) {
  if (!settings.nested_bounds) return;
  const uint32_t shape_count = shapes.shape_count;
  // Finest level first, so that a node sees its children's final counts.
  for (int level = 5; level >= 0; --level) assign_level(shapes, nodes, shape_count, level);
}

}  // namespace quiltra
