#include "shapes/chopper.h"

#include <algorithm>

#include "driver/status.h"

namespace quiltra {

namespace {

// The run scan proper, kept apart so that it can later look at several
// pixels at a time without touching the merge logic.
inline int skip_background(const uint8_t* row, int column, int end, uint8_t background) {
  while (column < end && row[column] == background) ++column;
  return column;
}

inline int skip_solid(const uint8_t* row, int column, int end, uint8_t background) {
  while (column < end && row[column] != background) ++column;
  return column;
}

}  // namespace

void start_scene_extents(shape_state& state, int16_t width, int16_t height) {
  state.extents.min_x = static_cast<float>(width);
  state.extents.max_x = 0.0f;
  state.extents.min_y = static_cast<float>(height);
  state.extents.max_y = 0.0f;
}

int16_t chop_scan_line(shape_state& state, const uint8_t* row, int16_t count) {
  shape_table& shapes = state.shapes;
  scene_extents& extents = state.extents;
  chop_state& chop = state.chop;

  // A full table is never written past, even if a caller goes on after the
  // failure.
  if (shapes.shape_count >= max_shapes) return ST_TOO_COMPLEX;

  if (chop.background_captured == 0) {
    chop.background_index = row[0];
    chop.background_captured = 1;
  }
  const uint8_t background = chop.background_index;
  const int16_t row_index = chop.row_index;
  // Negated as an integer, so that row 0 gives +0.0.
  const float row_y = static_cast<float>(-row_index);

  int16_t result = 1;
  int runs = 0;
  // The runs of the row above are sorted and so are this row's, so one
  // forward cursor finds the only shape a run can extend: the one ending on
  // the row above with the same start and length.
  int above = 0;
  const int above_count = chop.previous_count;
  const int end = count;
  int column = skip_background(row, 0, end, background);
  while (column < end) {
    const int start = column;
    column = skip_solid(row, column, end, background);
    const int length = column - start;
    const int last = column - 1;

    if (extents.min_x > static_cast<float>(start)) extents.min_x = static_cast<float>(start);
    if (extents.max_x <= static_cast<float>(last)) extents.max_x = static_cast<float>(last);
    if (static_cast<float>(row_index) < extents.min_y) extents.min_y = static_cast<float>(row_index);
    extents.max_y = static_cast<float>(row_index);

    while (above < above_count && chop.previous_start[above] < start) ++above;
    int shape;
    if (above < above_count && chop.previous_start[above] == start &&
        chop.previous_length[above] == length) {
      shape = chop.previous_shape[above];
      ++shapes.height[shape];
      shapes.y[shape] = row_y;
      ++above;
    } else {
      shape = shapes.shape_count;
      shapes.width[shape] = static_cast<int16_t>(length);
      shapes.height[shape] = 1;
      shapes.x[shape] = static_cast<float>(length * 0.5 + start);
      shapes.y[shape] = row_y;
      ++shapes.shape_count;
    }
    chop.current_start[runs] = static_cast<int16_t>(start);
    chop.current_length[runs] = static_cast<int16_t>(length);
    chop.current_shape[runs] = static_cast<int16_t>(shape);
    ++runs;

    // Only a new shape can fill the table; the rest of the row is left.
    if (shapes.shape_count == max_shapes) {
      result = ST_TOO_COMPLEX;
      break;
    }
    column = skip_background(row, column, end, background);
  }

  std::copy_n(chop.current_start, runs, chop.previous_start);
  std::copy_n(chop.current_length, runs, chop.previous_length);
  std::copy_n(chop.current_shape, runs, chop.previous_shape);
  chop.previous_count = static_cast<int16_t>(runs);
  chop.current_count = static_cast<int16_t>(runs);
  chop.row_index = static_cast<int16_t>(row_index + 1);
  return result;
}

}  // namespace quiltra
