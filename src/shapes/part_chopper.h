// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The chopper of a picture of parts: rows of part numbers (0 background,
// k the part parts.part[k - 1]) become runs that end wherever the part
// changes, and a run extends only the shape above of its own part. Each
// part's rectangles are then exactly those the scan-line chopper gives for
// that part's pixels alone, made in one pass over the picture.
#include <cstdint>
#include <memory>

#include "shapes/parts.h"

namespace quiltra {

// The runs of the row chopped last, as chop_runs keeps them, with their part.
struct part_runs {
  int32_t count;
  uint32_t* key;  // start << 16 | length
  uint32_t* part;
  uint32_t* shape;
  uint32_t* top;
};

// Value-initialise it, then start_part_chopping.
struct part_chop_state {
  int16_t row_index;
  int16_t image_height;
  int16_t above;  // which of runs holds the row above
  part_runs runs[2];
  int32_t capacity;  // runs each list can hold
  std::unique_ptr<uint32_t[]> storage;
  uint32_t total;  // shapes in every part's table
  uint32_t limit;  // one more than this is ST_TOO_COMPLEX
  // The row chopped last, previous_bytes of it (-1 for none), and the map
  // its values went through (null for part numbers).
  int64_t previous_bytes;
  int64_t previous_capacity;
  std::unique_ptr<uint8_t[]> previous_row;
  const uint32_t* previous_map;
  // When set, each part's pixels are counted here by part number (index
  // 1 for the first part), parts.count + 1 entries.
  uint32_t* pixels;
};

// height: the row after which the tables are complete; limit: the shapes
// all parts together may have (run_limits::max_shapes).
void start_part_chopping(part_chop_state& chop, int16_t height, uint32_t limit);

// 1 when the row was chopped; ST_TOO_COMPLEX when it would make more shapes
// than the limit (the tables are left complete at the shape that is one
// too many); ST_NO_MEMORY when a table or the run lists cannot grow. Part
// numbers above parts.count are taken as background.
int16_t chop_part_row(part_chop_state& chop, colour_parts& parts, const uint8_t* row,
                      int16_t count);
int16_t chop_part_row(part_chop_state& chop, colour_parts& parts, const uint16_t* row,
                      int16_t count);

// The same for rows of values, part_of[value] giving the part number of
// each (0 for background); a row shorter than the picture leaves the rest
// background.
int16_t chop_value_row(part_chop_state& chop, colour_parts& parts, const uint8_t* row,
                       const uint32_t* part_of, int16_t count);
int16_t chop_value_row(part_chop_state& chop, colour_parts& parts, const uint16_t* row,
                       const uint32_t* part_of, int16_t count);
int16_t chop_value_row(part_chop_state& chop, colour_parts& parts, const uint32_t* row,
                       const uint32_t* part_of, int16_t count);

// Writes the height and y of the shapes still open, for pictures whose
// rows end before their height.
void settle_part_shapes(part_chop_state& chop, colour_parts& parts);

}  // namespace quiltra
