#pragma once
// Scan-line chopper: each decoded row becomes runs that start new shapes or
// extend the shape with the same columns that ends on the row above.
#include <cstdint>

#include "shapes/shape_table.h"

namespace quiltra {

// The extents' start values, set when the image descriptor has been read:
// the first solid pixel inside the image replaces all four.
void start_scene_extents(shape_state& state, int16_t width, int16_t height);

// 1 when the row was chopped; ST_TOO_COMPLEX when the table filled up.
int16_t chop_scan_line(shape_state& state, const uint8_t* row, int16_t count);

}  // namespace quiltra
