// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture's colours as parts: each part the solid pixels of one colour
// with its own table of rectangles, which the scene writers and the mesh
// builder take one at a time exactly as they take the silhouette's.
#include <cstdint>
#include <memory>

#include "shapes/shape_table.h"

namespace quiltra {

// Every part there can be: --colours keeps at most 256 colours.
inline constexpr uint32_t max_parts = 256;

struct colour_part {
  uint32_t colour;       // 0xRRGGBB
  char name[7];          // the colour as six lowercase hex digits, ended by a zero
  uint32_t pixel_count;  // the solid pixels of the part
  // Centred as the silhouette is centred, so that at /S0 the parts together
  // cover exactly the silhouette's pixels. Owned by the colour_parts.
  shape_table* shapes;
};

// The tables of all parts in one block of zeroed memory: a table's first
// chunk (4096 shapes, 57 KB) costs only the pages its shapes reach.
class part_tables {
 public:
  part_tables() = default;
  part_tables(const part_tables&) = delete;
  part_tables& operator=(const part_tables&) = delete;
  ~part_tables() { release(); }

  // count empty tables in place of the ones before; false when memory is
  // refused (none are left then).
  bool make(uint32_t count);
  shape_table* table(uint32_t i) { return static_cast<shape_table*>(block_) + i; }

 private:
  void release();
  void* block_ = nullptr;
  uint32_t count_ = 0;
};

// The parts of a run with colours, most pixels first (ties by the name).
// Value-initialised: no parts (a run without colours, or a picture without
// solid pixels).
struct colour_parts {
  uint32_t count;
  std::unique_ptr<colour_part[]> part;
  part_tables tables;  // count entries
  // The empty table of a part that no solid pixel has: the plate's, where
  // no solid pixel has the background colour (add_plate_part).
  std::unique_ptr<shape_table> extra_table;
  // The top-left pixel's colour, 0xffffff when it is fully transparent:
  // the colour of what is not solid.
  uint32_t background = 0xFFFFFF;
  // The distinct colours among the solid pixels before any merging.
  uint32_t colours_found;
};

// The part's name of a colour: six lowercase hex digits and a zero.
void name_colour(uint32_t colour, char (&name)[7]);

// count parts of the given colours, in that order, each with an empty
// table; false when memory is refused (parts is then empty).
bool make_parts(colour_parts& parts, const uint32_t* colours, uint32_t count);

}  // namespace quiltra
