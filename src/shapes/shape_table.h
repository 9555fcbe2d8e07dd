#pragma once
// The rectangles of solid pixels, the bounding box of the solid pixels and
// the chopping state: filled by the reading phase, read by every later one.
#include <cstdint>

namespace quiltra {

inline constexpr int max_shapes = 4000;

// Parallel arrays; entries from shape_count upward are never read.
struct shape_table {
  int16_t width[max_shapes];
  int16_t height[max_shapes];
  float x[max_shapes];
  float y[max_shapes];
  int16_t node[max_shapes];
  uint16_t shape_count;
};

struct scene_extents {
  float min_x;
  float max_x;
  float min_y;
  float max_y;
};

// The runs of the row chopped last, left to right, with the shape each one
// ended up in: the only shapes a run of the next row can extend. A row has
// at most one run per shape. Each run is keyed start << 16 | length, so that
// one compare orders runs by start and another matches start and length.
struct chop_runs {
  int16_t count;
  uint32_t key[max_shapes];
  int16_t shape[max_shapes];
};

// The two run lists swap roles after every row, so nothing is copied.
struct chop_state {
  uint8_t background_index;
  int16_t background_captured;
  int16_t row_index;
  int16_t above;  // which of runs holds the row above
  chop_runs runs[2];
};

// Everything the shape extraction of one run owns. Value-initialise it.
struct shape_state {
  shape_table shapes;
  scene_extents extents;
  chop_state chop;
  float picture_width;   // set by centre_scene
  float picture_height;
};

}  // namespace quiltra
