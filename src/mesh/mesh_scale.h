// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A mesh's numbers in millimetres. Its positions are whole mesh units: 1/256
// pixel along x and y, 1/256 of the thickness along z, and the plate's
// bottom a level of its own (mesh.h); the run's frame makes them
// millimetres. Each number is worked out once, exactly, from the unit and
// the frame's lengths as the options gave them, and written as it is where
// it is a multiple of 1/65536 mm (every position, when a pixel and the
// thickness are multiples of 1/256 mm), or else as the float nearest to it:
// a position always gives the same number, in every triangle that shares
// it.
#include <cstddef>
#include <cstdint>

#include "mesh/mesh.h"
#include "sizing/model_frame.h"

namespace quiltra {

class mesh_scale {
 public:
  // origin: the position that becomes 0 (3MF measures from the mesh's
  // lowest corner).
  explicit mesh_scale(const model_frame& frame, const mesh_vertex& origin = {0, 0, 0});

  // One unit per pixel, one unit thick, no plate: the numbers are the
  // units over 256, as a run without sizes writes them.
  bool unit() const { return unit_; }

  float x(int32_t units) const;
  float y(int32_t units) const;
  float z(int32_t units) const;

  // The longest text of a number, with room for whole blocks of digits
  // copied.
  static constexpr size_t text_capacity = 48;
  // The number as text, without a terminator; its length.
  size_t x_text(int32_t units, char* out) const;
  size_t y_text(int32_t units, char* out) const;
  size_t z_text(int32_t units, char* out) const;

  // Millimetres per pixel (x and y, for the normals of stretched walls).
  double pixel_x() const { return pixel_x_; }
  double pixel_y() const { return pixel_y_; }

  // A number n * 2^exponent, exactly.
  struct exact {
    __int128 n;
    int exponent;
  };

 private:
  exact along(int32_t units, int32_t origin, double pixel) const;
  exact level(int32_t units) const;

  bool unit_;
  double pixel_x_;
  double pixel_y_;
  double thickness_;
  double base_;
  mesh_vertex origin_;
};

// The float nearest to a number, and its text (exact, or that float's
// shortest).
float nearest_float(const mesh_scale::exact& value);
size_t exact_text(const mesh_scale::exact& value, char* out);

}  // namespace quiltra
