// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/trace_mask.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

namespace quiltra {

namespace {

using word = unsigned long;

constexpr word all_bits = ~word{0};

// A rectangle's sides in scene coordinates, all whole numbers.
struct rectangle_sides {
  double left;
  double right;
  double bottom;
  double top;
};

// x and y are the rectangle's centre, so a width of 3 centred at 1.5 gives the sides 0 and 3.
rectangle_sides sides_of(const shape_table& shapes, uint32_t i) {
  const double half_width = shapes.width[i] * 0.5;
  const double half_height = shapes.height[i] * 0.5;
  return {shapes.x[i] - half_width, shapes.x[i] + half_width, shapes.y[i] - half_height,
          shapes.y[i] + half_height};
}

// Columns [first, last] of one word.
word span_bits(int32_t first, int32_t last) {
  // Column 0 is the top bit, so the right shift clears the columns before first and the left shift
  // those after last: columns 2 to 4 give 0x3800000000000000. Both must lie in 0 to 63, since a
  // shift by 64 or more is undefined.
  return (all_bits >> first) & (all_bits << (trace_word_bits - 1 - last));
}

}  // namespace

bool frame_trace_mask(trace_mask& mask, std::span<const shape_table* const> tables) {
  double left = INFINITY, right = -INFINITY, bottom = INFINITY, top = -INFINITY;
  for (const shape_table* shapes : tables) {
    for (uint32_t i = 0; i < shapes->shape_count; ++i) {
      const rectangle_sides s = sides_of(*shapes, i);
      left = std::min(left, s.left);
      right = std::max(right, s.right);
      bottom = std::min(bottom, s.bottom);
      top = std::max(top, s.top);
    }
  }
  mask = trace_mask{};
  // With no rectangle the infinities are still in place, and the mask stays empty with null words,
  // which counts as success.
  if (left > right) return true;
  mask.width = static_cast<int32_t>(right - left);
  mask.height = static_cast<int32_t>(top - bottom);
  // Leaves at least one clear column after the last pixel: a width of 63 gives one word with its
  // last bit spare, a width of 64 gives two.
  mask.words_per_row = mask.width / trace_word_bits + 1;
  mask.left = left;
  mask.bottom = bottom;
  const size_t count = static_cast<size_t>(mask.words_per_row) * static_cast<size_t>(mask.height);
  // The empty parentheses zero the words, and nothrow turns a refusal into null. After false the
  // sizes are set but there are no words behind them.
  mask.words.reset(new (std::nothrow) word[count]());
  return mask.words != nullptr;
}

void add_to_trace_mask(trace_mask& mask, const shape_table& shapes) {
  for (uint32_t i = 0; i < shapes.shape_count; ++i) {
    const rectangle_sides s = sides_of(shapes, i);
    const int32_t first = static_cast<int32_t>(s.left - mask.left);
    // The last column is inclusive while high_row is exclusive. Sides at 60 and 70 give columns 60
    // to 69: bits 60 to 63 of word 0 and bits 0 to 5 of word 1.
    const int32_t last = static_cast<int32_t>(s.right - mask.left) - 1;
    const int32_t low_row = static_cast<int32_t>(s.bottom - mask.bottom);
    const int32_t high_row = static_cast<int32_t>(s.top - mask.bottom);
    const int32_t first_word = first / trace_word_bits;
    const int32_t last_word = last / trace_word_bits;
    const int32_t first_bit = first % trace_word_bits;
    const int32_t last_bit = last % trace_word_bits;
    for (int32_t row = low_row; row < high_row; ++row) {
      word* line = mask.words.get() + static_cast<size_t>(row) * mask.words_per_row;
      if (first_word == last_word) {
        // A span within one word needs both ends in one mask; the two-ended fill below would turn
        // columns 2 to 4 into the whole word.
        line[first_word] |= span_bits(first_bit, last_bit);
        continue;
      }
      line[first_word] |= span_bits(first_bit, trace_word_bits - 1);
      for (int32_t w = first_word + 1; w < last_word; ++w) line[w] = all_bits;
      line[last_word] |= span_bits(0, last_bit);
    }
  }
}

void clear_trace_mask(trace_mask& mask) {
  std::fill_n(mask.words.get(), static_cast<size_t>(mask.words_per_row) * mask.height, word{0});
}

uint64_t count_outline_corners(const trace_mask& mask) {
  uint64_t corners = 0;
  const word* rows = mask.words.get();
  // Each pair of neighbouring rows, with an empty row below the first and
  // above the last, holds one line of lattice points. At the point left of
  // column c, a and b are the pixels left and right of it in the upper row,
  // c and d in the lower one.
  for (int32_t line = 0; line <= mask.height; ++line) {
    const word* upper =
        line < mask.height ? rows + static_cast<size_t>(line) * mask.words_per_row : nullptr;
    const word* lower =
        line > 0 ? rows + static_cast<size_t>(line - 1) * mask.words_per_row : nullptr;
    word upper_before = 0, lower_before = 0;
    for (int32_t w = 0; w < mask.words_per_row; ++w) {
      const word up = upper != nullptr ? upper[w] : 0;
      const word down = lower != nullptr ? lower[w] : 0;
      // Shifting right by one puts each pixel's left neighbour in its own bit, and the previous
      // word's last column is carried into the top bit.
      const word a = up >> 1 | upper_before << (trace_word_bits - 1);
      const word c = down >> 1 | lower_before << (trace_word_bits - 1);
      const word b = up;
      const word d = down;
      upper_before = up;
      lower_before = down;
      // The parity is odd where one or three of the four pixels are set, so a lone pixel counts 4.
      const word odd = a ^ b ^ c ^ d;
      // Opposite pixels equal and neighbours different: two set pixels that meet at a corner only.
      // Such a pair has six odd points and this one counted twice, 8 in all, as for two separate
      // squares.
      const word diagonal = ~(a ^ d) & ~(b ^ c) & (a ^ b);
      corners += static_cast<uint64_t>(std::popcount(odd)) +
                 2 * static_cast<uint64_t>(std::popcount(diagonal));
    }
  }
  return corners;
}

}  // namespace quiltra
