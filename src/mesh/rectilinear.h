// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The /S0 mesh straight from the rectangles that tile the solid pixels,
// with no general triangulation: one sweep down the rows, line after line
// of pixel corners, that triangulates the faces as it goes (each face cut
// into pieces monotone from top to bottom, each piece fanned from its
// chain of untriangulated corners) and hands every triangle on at once.
// What it holds follows the width of the picture and the corners not yet
// covered by triangles, not the number of rows: a region is written and
// forgotten as the sweep passes its last row. Counting needs no
// triangulation at all: a convex corner of the outline costs three
// triangles, a concave one five.
#include <cstdint>
#include <memory>
#include <vector>

#include "mesh/mesh_sink.h"
#include "shapes/shape_table.h"

namespace quiltra {

// A rectangle of pixels: columns [left, right), rows [top, bottom) of the
// picture, row 0 at the top.
struct pixel_rectangle {
  int16_t left;
  int16_t right;
  int16_t top;
  int16_t bottom;
};

// A rectangle as a line of the sweep sees it: its columns, and its number
// with box_flag set when it is written whole.
struct line_entry {
  int16_t left;
  int16_t right;
  uint32_t rectangle;
};

class rectilinear_mesh final : public mesh_source {
 public:
  rectilinear_mesh();
  ~rectilinear_mesh() override;

  // The centred shapes of a picture of width x height pixels (centre_scene).
  // ST_NO_MEMORY when the sweep's tables cannot be had.
  int16_t prepare(const shape_table& shapes, int32_t width, int32_t height);
  // Rectangles already in pixel positions; they must not overlap and must
  // be maximal along their rows, as the chopper's are (no two in a row
  // touch side by side).
  int16_t prepare(std::vector<pixel_rectangle> rectangles, int32_t width, int32_t height);

  int16_t totals(mesh_totals& totals) override;
  int16_t stream(mesh_sink& sink, mesh_pass pass) override;

 private:
  int16_t index();

  std::vector<pixel_rectangle> rectangles_;
  // Rectangles by top row, then by left column; by bottom row, then by left
  // column. first_top_[y] is where the rectangles beginning on row y start
  // in by_top_; first_bottom_[y], those ending just above row y in
  // by_bottom_. Rectangles that share no stretch of side with another are
  // written whole, and flagged so.
  std::vector<line_entry> by_top_;
  std::vector<line_entry> by_bottom_;
  std::vector<uint32_t> first_top_;
  std::vector<uint32_t> first_bottom_;
  // The counts, from the outline's corners.
  uint64_t vertices_ = 0;
  uint64_t triangles_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace quiltra
