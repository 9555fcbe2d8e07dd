// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The solid pixels as the bitmap libpotrace reads: one bit a pixel, the
// leftmost pixel of a word in its top bit, rows from the bottom up, so
// that the picture's top row is the bitmap's top row, as the potrace
// program reads a PBM. It is made from the rectangles, which tile the solid
// pixels exactly, and covers their bounding box.
#include <cstdint>
#include <memory>
#include <span>

#include "shapes/shape_table.h"

namespace quiltra {

struct trace_mask {
  int32_t width = 0;   // pixels
  int32_t height = 0;  // rows
  // One word more than the pixels need, always zero: the corner count
  // reads the lattice point right of the last pixel from it.
  int32_t words_per_row = 0;
  // Where the bitmap's lower left corner lies in scene coordinates.
  double left = 0;
  double bottom = 0;
  std::unique_ptr<unsigned long[]> words;
};

inline constexpr int trace_word_bits = 64;
static_assert(sizeof(unsigned long) * 8 == trace_word_bits);

// Sizes the mask to the bounding box of every rectangle of the tables
// (centred, all in the same frame) and clears it; false when its memory
// is refused. No rectangle at all gives an empty mask.
bool frame_trace_mask(trace_mask& mask, std::span<const shape_table* const> tables);

// Sets the pixels of the table's rectangles, which must lie in the frame.
void add_to_trace_mask(trace_mask& mask, const shape_table& shapes);

void clear_trace_mask(trace_mask& mask);

// The corners of the outline of the set pixels: a lattice point where one
// or three of the four pixels around it are set, and twice a point where
// two meet at a corner only. The outline has that many straight sides, and
// libpotrace's memory and time follow it.
uint64_t count_outline_corners(const trace_mask& mask);

}  // namespace quiltra
