// SPDX-License-Identifier: GPL-3.0-or-later
#include "shapes/chopper.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/status.h"

namespace quiltra {

namespace {

// Rows are looked at 64 pixels at a time, as a mask with bit i set when
// pixel i is solid; runs start and end where neighbouring bits differ. A
// search from each run's start for its end would chain every run to the
// one before it; the edges of a mask are all found at once.
constexpr int block = 64;

// The solid pixels of the block of 64 at pixels, which is also copied to
// keep: that costs little more than the loads the mask needs anyway.
// Inverted, the solid pixels are those like the background.
#if defined(__SSE2__)
template <bool invert>
inline uint64_t solid_mask(const uint8_t* pixels, uint8_t background, uint8_t* keep) {
  const __m128i pattern = _mm_set1_epi8(static_cast<char>(background));
  uint64_t same = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i part = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(keep + 16 * k), part);
    same |= static_cast<uint64_t>(static_cast<uint32_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(part, pattern))))
            << (16 * k);
  }
  return invert ? same : ~same;
}

// Most blocks are all background or all solid, like the pixel before them.
// From base on, the first block of row that is not all solid (solid) or all
// background (!solid), or the first that does not fit before end; the
// blocks passed over are copied to keep.
template <bool solid>
inline int skip_plain_blocks(const uint8_t* row, uint8_t* keep, int base, int end,
                             uint8_t background) {
  const __m128i pattern = _mm_set1_epi8(static_cast<char>(background));
  for (; base + block <= end; base += block) {
    __m128i same[4];
    for (int k = 0; k < 4; ++k) {
      const __m128i part =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + base + 16 * k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(keep + base + 16 * k), part);
      same[k] = _mm_cmpeq_epi8(part, pattern);
    }
    if constexpr (solid) {
      const __m128i any =
          _mm_or_si128(_mm_or_si128(same[0], same[1]), _mm_or_si128(same[2], same[3]));
      if (_mm_movemask_epi8(any) != 0) break;
    } else {
      const __m128i all =
          _mm_and_si128(_mm_and_si128(same[0], same[1]), _mm_and_si128(same[2], same[3]));
      if (_mm_movemask_epi8(all) != 0xFFFF) break;
    }
  }
  return base;
}
#else
template <bool invert>
inline uint64_t solid_mask(const uint8_t* pixels, uint8_t background, uint8_t* keep) {
  std::memcpy(keep, pixels, block);
  uint64_t solid = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
    const uint64_t pattern = 0x0101010101010101u * background;
    for (int i = 0; i < block; i += 8) {
      uint64_t word;
      std::memcpy(&word, pixels + i, sizeof word);
      word ^= pattern;
      // The top bit of each byte that is not 0, gathered into one byte.
      const uint64_t nonzero = (((word & low7) + low7) | word) & ~low7;
      solid |= ((nonzero * 0x02040810204081u) >> 56) << i;
    }
  } else {
    for (int i = 0; i < block; ++i) solid |= static_cast<uint64_t>(pixels[i] != background) << i;
  }
  return invert ? ~solid : solid;
}

// Every block is looked at whole.
template <bool solid>
inline int skip_plain_blocks(const uint8_t*, uint8_t*, int base, int, uint8_t) {
  return base;
}
#endif

// The open shapes of runs as they are after last_row, the last row they
// have (for each, its run is on every row from its top to last_row).
void write_open_shapes(shape_table& shapes, const chop_runs& runs, int last_row) {
  // Negated as an integer, so that row 0 gives +0.0.
  const auto y = static_cast<float>(-last_row);
  for (int i = 0; i < runs.count; ++i) {
    const uint32_t shape = runs.shape[i];
    shapes.height[shape] = static_cast<int16_t>(last_row + 1 - static_cast<int>(runs.top[i]));
    shapes.y[shape] = y;
  }
}

// The run lists and the kept row for rows of up to width pixels;
// ST_NO_MEMORY when refused.
int16_t make_chop_room(shape_state& state, int32_t width) {
  chop_state& chop = state.chop;
  if (width > chop.previous_capacity) {
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[static_cast<size_t>(width)]);
    if (row == nullptr) return ST_NO_MEMORY;
    chop.previous_row = std::move(row);
    chop.previous_capacity = width;
    chop.previous_count = -1;
  }
  const int32_t needed = width < 1 ? 1 : (width + 1) / 2;
  if (needed <= chop.capacity) return ST_OK;
  std::unique_ptr<uint32_t[]> storage(new (std::nothrow) uint32_t[6 * static_cast<size_t>(needed)]);
  if (storage == nullptr) return ST_NO_MEMORY;
  // The row above is kept, in case the rows grow wider as they come.
  chop_runs& above = chop.runs[chop.above];
  chop_runs& here = chop.runs[chop.above ^ 1];
  uint32_t* above_key = storage.get();
  uint32_t* above_shape = above_key + needed;
  uint32_t* above_top = above_shape + needed;
  if (above.count > 0) {
    const size_t bytes = sizeof(uint32_t) * static_cast<size_t>(above.count);
    std::memcpy(above_key, above.key, bytes);
    std::memcpy(above_shape, above.shape, bytes);
    std::memcpy(above_top, above.top, bytes);
  }
  above.key = above_key;
  above.shape = above_shape;
  above.top = above_top;
  here.key = above_top + needed;
  here.shape = here.key + needed;
  here.top = here.shape + needed;
  here.count = 0;
  chop.storage = std::move(storage);
  chop.capacity = needed;
  return ST_OK;
}

}  // namespace

void start_scene_extents(shape_state& state, int16_t width, int16_t height) {
  state.extents.min_x = static_cast<float>(width);
  state.extents.max_x = 0.0f;
  state.extents.min_y = static_cast<float>(height);
  state.extents.max_y = 0.0f;
  state.chop.image_height = height;
  state.image_width = width;
  state.image_height = height;
}

void settle_open_shapes(shape_state& state) {
  const chop_state& chop = state.chop;
  write_open_shapes(state.shapes, chop.runs[chop.above], chop.row_index - 1);
}

namespace {

// A row like the one chopped last: each open shape grows by one row, which
// the row count says, and the runs stay where they are for the next row.
int16_t repeat_row(shape_state& state) {
  chop_state& chop = state.chop;
  const int16_t row_index = chop.row_index;
  const chop_runs& above = chop.runs[chop.above];
  if (above.count > 0) state.extents.max_y = static_cast<float>(row_index);
  chop.row_index = static_cast<int16_t>(row_index + 1);
  if (chop.row_index == chop.image_height) write_open_shapes(state.shapes, above, row_index);
  return 1;
}

// chop_scan_line, with the pixels like the background taken as solid when
// inverted.
template <bool invert>
int16_t chop_row(shape_state& state, const uint8_t* row, int16_t count) {
  shape_table& shapes = state.shapes;
  scene_extents& extents = state.extents;
  chop_state& chop = state.chop;
  // Never more than the table holds, whatever the limits say.
  const uint32_t limit =
      std::min<uint32_t>(state.limits.max_shapes, shape_column<float>::capacity - 1);

  // A full table is never written past, even if a caller goes on after the
  // failure.
  if (shapes.shape_count > limit) return ST_TOO_COMPLEX;
  if (make_chop_room(state, count) != ST_OK) {
    // A failing row leaves the table complete; the run lists are as they were.
    settle_open_shapes(state);
    return ST_NO_MEMORY;
  }

  if (chop.background_captured == 0) {
    chop.background_index = row[0];
    chop.background_captured = 1;
  }
  const uint8_t background = chop.background_index;
  const int16_t row_index = chop.row_index;
  // Negated as an integer, so that row 0 gives +0.0.
  const float row_y = static_cast<float>(-row_index);

  // The runs of the row above are sorted and so are this row's, so one
  // forward cursor finds the only shape a run can extend: the one ending on
  // the row above with the same start and length.
  const chop_runs& above = chop.runs[chop.above];
  chop_runs& here = chop.runs[chop.above ^ 1];
  const int above_count = above.count;

  // A row like the one above (most rows of stripes) has its runs: each
  // open shape of the row above grows by one row, which the row count
  // says, and the runs stay where they are for the next row.
  if (row_index > 0 && chop.previous_count == count &&
      std::memcmp(chop.previous_row.get(), row, static_cast<size_t>(count)) == 0) {
    return repeat_row(state);
  }
  chop.previous_count = count;
  uint8_t* const keep = chop.previous_row.get();
  int cursor = 0;
  int runs = 0;
  uint32_t shape_count = shapes.shape_count;
  int16_t result = 1;
  int16_t failure = ST_TOO_COMPLEX;

  // A shape of the row above whose run this row does not have: it ends on
  // the row above.
  const int16_t last_row = static_cast<int16_t>(row_index - 1);
  const auto last_y = static_cast<float>(-last_row);
  auto close_above = [&](int i) {
    const uint32_t shape = above.shape[i];
    shapes.height[shape] = static_cast<int16_t>(row_index - static_cast<int>(above.top[i]));
    shapes.y[shape] = last_y;
  };

  // A run of the row: a new shape, or one more row of the shape above.
  // False when the table has filled up or cannot grow.
  auto take_run = [&](int start, int stop) {
    const int length = stop - start;
    const uint32_t start_key = static_cast<uint32_t>(start) << 16;
    const uint32_t key = start_key | static_cast<uint32_t>(length);
    while (cursor < above_count && above.key[cursor] < start_key) close_above(cursor++);
    uint32_t shape;
    uint32_t top;
    if (cursor < above_count && above.key[cursor] == key) {
      shape = above.shape[cursor];
      top = above.top[cursor++];
    } else {
      // The first entries are always there; later chunks come as needed.
      if ((shape_count & (shape_column<float>::chunk_size - 1)) == 0 && shape_count != 0 &&
          !shapes.make_room(shape_count + 1)) {
        failure = ST_NO_MEMORY;
        return false;
      }
      shape = shape_count++;
      shapes.width[shape] = static_cast<int16_t>(length);
      shapes.height[shape] = 1;
      shapes.x[shape] = static_cast<float>(length * 0.5 + start);
      shapes.y[shape] = row_y;
      top = static_cast<uint32_t>(row_index);
    }
    here.key[runs] = key;
    here.shape[runs] = shape;
    here.top[runs] = top;
    ++runs;
    // Only a new shape can fill the table; the rest of the row is left.
    return shape_count != limit + 1;
  };

  const int end = count;
  int start = 0;  // of the run still open, if one is
  bool open = false;
  bool full = false;
  // Block after block; the last is the pixels left, padded with background,
  // which closes a run that reaches the end of the row (it is all padding
  // when the row is a whole number of blocks).
  uint8_t tail[block];
  for (int base = 0;; base += block) {
    // The blocks passed over are like the pixel before them: all unlike
    // the background after a solid pixel, or inverted, all like it.
    base = open != invert ? skip_plain_blocks<true>(row, keep, base, end, background)
                          : skip_plain_blocks<false>(row, keep, base, end, background);
    const uint8_t* pixels = row + base;
    uint8_t* kept = keep + base;
    const bool final = end - base < block;
    if (final) {
      const auto left = static_cast<size_t>(end - base);
      // Padding that is background whatever the rule.
      std::memset(tail, invert ? background ^ 1 : background, sizeof tail);
      if (left != 0) {
        std::memcpy(tail, pixels, left);
        std::memcpy(kept, pixels, left);
      }
      pixels = tail;
      kept = tail;  // the pixels are kept already
    }
    const uint64_t solid = solid_mask<invert>(pixels, background, kept);
    // Bit i set where pixel base + i is not like the one before it: runs
    // start and end in turn.
    uint64_t edges = solid ^ (solid << 1 | static_cast<uint64_t>(open));
    while (edges != 0) {
      const int at = base + std::countr_zero(edges);
      edges &= edges - 1;
      if (!open) {
        start = at;
        open = true;
        continue;
      }
      open = false;
      if (!take_run(start, at)) {
        full = true;
        break;
      }
    }
    if (full || final) break;
  }
  // The shapes above that no run of this row reached end too.
  while (cursor < above_count) close_above(cursor++);
  if (full) {
    result = failure;
    // The runs of this row are not all known.
    chop.previous_count = -1;
  }

  // The extents of the runs looked at: the first starts furthest left, the
  // last ends furthest right.
  if (runs > 0) {
    const uint32_t last_key = here.key[runs - 1];
    const auto first = static_cast<float>(here.key[0] >> 16);
    const auto last = static_cast<float>((last_key >> 16) + (last_key & 0xFFFF) - 1);
    const auto y = static_cast<float>(row_index);
    if (extents.min_x > first) extents.min_x = first;
    if (extents.max_x <= last) extents.max_x = last;
    if (y < extents.min_y) extents.min_y = y;
    extents.max_y = y;
  }
  shapes.shape_count = shape_count;

  here.count = runs;
  chop.above = static_cast<int16_t>(chop.above ^ 1);
  chop.row_index = static_cast<int16_t>(row_index + 1);
  if (full || chop.row_index == chop.image_height) write_open_shapes(shapes, here, row_index);
  return result;
}

}  // namespace

void set_chop_rule(shape_state& state, int16_t background, bool invert) {
  chop_state& chop = state.chop;
  chop.invert = invert;
  chop.background_captured = background >= 0;
  chop.background_index = static_cast<uint8_t>(background >= 0 ? background : 0);
}

int16_t chop_scan_line(shape_state& state, const uint8_t* row, int16_t count) {
  return state.chop.invert ? chop_row<true>(state, row, count) : chop_row<false>(state, row, count);
}

int16_t chop_repeated_line(shape_state& state, const uint8_t* row, int16_t count) {
  const chop_state& chop = state.chop;
  // The table's limit is checked as for any row; a row after a failing
  // one, or of another length, is chopped whole.
  const uint32_t limit =
      std::min<uint32_t>(state.limits.max_shapes, shape_column<float>::capacity - 1);
  if (state.shapes.shape_count <= limit && chop.row_index > 0 && chop.previous_count == count &&
      count <= chop.previous_capacity) {
    return repeat_row(state);
  }
  return chop_scan_line(state, row, count);
}

}  // namespace quiltra
