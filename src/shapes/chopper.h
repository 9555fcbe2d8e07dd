// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Scan-line chopper: each decoded row becomes runs that start new shapes or
// extend the shape with the same columns that ends on the row above.
#include <cstdint>

#include "shapes/shape_table.h"

namespace quiltra {

// The extents' start values, set when the image descriptor has been read:
// the first solid pixel inside the image replaces all four. height is the
// row after which the table is complete.
void start_scene_extents(shape_state& state, int16_t width, int16_t height);

// How the rows' pixels are told apart, before the first row: background -1
// takes the first row's first pixel as the background (the classic rule,
// also when nothing is set), 0 to 255 that value; inverted, the pixels
// like the background are the solid ones.
void set_chop_rule(shape_state& state, int16_t background, bool invert);

// 1 when the row was chopped (the run lists are made to fit the widest row
// yet, so they follow the image's width); ST_TOO_COMPLEX when the row would make more
// shapes than state.limits.max_shapes (the row is left at the shape that
// is one too many); ST_NO_MEMORY when the table or the run lists cannot
// grow.
int16_t chop_scan_line(shape_state& state, const uint8_t* row, int16_t count);

// chop_scan_line for a row whose caller knows it has the pixels of the row
// chopped last (a PNG line whose stored bytes are those of the line
// above): the same result, without comparing the row with the kept one.
int16_t chop_repeated_line(shape_state& state, const uint8_t* row, int16_t count);

// Writes the height and y of the shapes the row chopped last extends, as
// they are so far; chopping may go on after it. The table is complete
// without it once the image's last row, or a failing row, is chopped:
// this is for the pictures whose data ends early.
void settle_open_shapes(shape_state& state);

}  // namespace quiltra
