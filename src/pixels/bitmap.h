// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A picture at one bit per pixel, 1 for solid: rows of 64-bit words, pixel x
// in bit x % 64 of word x / 64, the bits past the width 0. It can grow a row
// at a time, so that a picture held while its rows arrive takes the memory
// of the rows that did arrive, not of the size it declares.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace quiltra {

struct bitmap {
  struct free_words {
    void operator()(uint64_t* words) const { std::free(words); }
  };

  int32_t width = 0;
  int32_t height = 0;
  size_t words_per_row = 0;
  size_t capacity_rows = 0;
  std::unique_ptr<uint64_t[], free_words> words;

  uint64_t* row(int32_t y) { return words.get() + static_cast<size_t>(y) * words_per_row; }
  const uint64_t* row(int32_t y) const {
    return words.get() + static_cast<size_t>(y) * words_per_row;
  }
  bool get(int32_t x, int32_t y) const { return (row(y)[x >> 6] >> (x & 63) & 1) != 0; }
  void set(int32_t x, int32_t y) { row(y)[x >> 6] |= uint64_t{1} << (x & 63); }
};

// width x height pixels, all 0; false when memory is refused.
bool make_bitmap(bitmap& map, int32_t width, int32_t height);

// One more row, all 0, at the bottom; false when memory is refused.
bool add_bitmap_row(bitmap& map);

// Sets or clears pixels [start, stop) of row y.
void fill_bits(bitmap& map, int32_t y, int32_t start, int32_t stop, bool solid);

}  // namespace quiltra
