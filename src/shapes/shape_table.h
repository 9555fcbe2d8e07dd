// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rectangles of solid pixels, the bounding box of the solid pixels and
// the chopping state: filled by the reading phase, read by every later one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "common/status.h"

namespace quiltra {

// The DKB scene's table size: its pictures hold at most max_shapes - 1
// rectangles (dkb_limits.max_shapes).
inline constexpr int max_shapes = 4000;

// One column of the shape table, grown in fixed chunks that never move:
// the first chunk is part of the column, so a DKB picture never allocates,
// and the others come from new (std::nothrow) as the picture needs them. A
// column holds up to capacity entries, the largest limit and one more (the
// entry whose making fails the row).
template <typename T>
class shape_column {
 public:
  static constexpr uint32_t chunk_bits = 12;
  static constexpr uint32_t chunk_size = uint32_t{1} << chunk_bits;
  static constexpr uint32_t chunk_count = modern_limits.max_shapes / chunk_size + 1;
  static constexpr uint32_t capacity = chunk_count * chunk_size;

  shape_column() { chunks_ = first_chunk_list_; }
  ~shape_column() {
    for (uint32_t c = 1; c < chunks_made_; ++c) delete[] chunks_[c];
    if (chunks_ != first_chunk_list_) delete[] chunks_;
  }
  shape_column(const shape_column&) = delete;
  shape_column& operator=(const shape_column&) = delete;

  T& operator[](size_t i) { return chunks_[i >> chunk_bits][i & (chunk_size - 1)]; }
  const T& operator[](size_t i) const { return chunks_[i >> chunk_bits][i & (chunk_size - 1)]; }

  // Makes entries [0, count) usable; false when an allocation was refused
  // or count is above capacity. New entries are zero.
  bool make_room(size_t count) {
    if (count > capacity) return false;
    if (count > chunk_size && chunks_ == first_chunk_list_) {
      // The list of all chunks comes with the second chunk, so that a run
      // within the first (every DKB run) has no 32 KB of pointers to clear.
      T** list = new (std::nothrow) T*[chunk_count]();
      if (list == nullptr) return false;
      list[0] = first_;
      chunks_ = list;
    }
    while (size_t{chunks_made_} * chunk_size < count) {
      T* chunk = new (std::nothrow) T[chunk_size]();
      if (chunk == nullptr) return false;
      chunks_[chunks_made_++] = chunk;
    }
    return true;
  }

 private:
  T** chunks_;
  T* first_chunk_list_[1] = {first_};
  uint32_t chunks_made_ = 1;
  // Zero as the table that holds the column is value-initialised, or made
  // in zeroed memory (the tables of parts), which then costs only the
  // pages its shapes reach.
  T first_[chunk_size];
};

// Parallel arrays; entries from shape_count upward are never read. The
// first shape_column::chunk_size entries are always there; make_room
// provides the rest. Value-initialise it (or make it in zeroed memory).
struct shape_table {
  shape_column<int16_t> width;
  shape_column<int16_t> height;
  shape_column<float> x;
  shape_column<float> y;
  shape_column<int16_t> node;
  uint32_t shape_count;

  // Makes entries [0, count) usable in every column; false when memory is
  // refused.
  bool make_room(size_t count) {
    return width.make_room(count) && height.make_room(count) && x.make_room(count) &&
           y.make_room(count) && node.make_room(count);
  }
};

struct scene_extents {
  float min_x;
  float max_x;
  float min_y;
  float max_y;
};

// The runs of the row chopped last, left to right, with the shape each one
// ended up in and the row that shape began on: the only shapes a run of the
// next row can extend. A row of width w has at most (w + 1) / 2 runs. Each
// run is keyed start << 16 | length, so that one compare orders runs by
// start and another matches start and length.
struct chop_runs {
  int32_t count;
  uint32_t* key;    // capacity entries, in chop_state::storage
  uint32_t* shape;
  uint32_t* top;
};

// The two run lists swap roles after every row, so nothing is copied.
// The shapes of the row above are open: their height and y are those of
// their first row until they close (a row without their run), so that a
// row like the one above costs no work per shape. They are written when
// the image's last row or a failing row has been chopped, and by
// settle_open_shapes.
struct chop_state {
  uint8_t background_index;
  int16_t background_captured;
  bool invert;  // the pixels like the background are the solid ones
  int16_t row_index;
  int16_t image_height;  // from start_scene_extents
  int16_t above;  // which of runs holds the row above
  chop_runs runs[2];
  int32_t capacity;  // runs each list can hold
  std::unique_ptr<uint32_t[]> storage;
  // The pixels of the row chopped last, previous_count of them (-1 for
  // none): a row equal to it has its runs, which extend the same shapes.
  int32_t previous_count;
  int32_t previous_capacity;
  std::unique_ptr<uint8_t[]> previous_row;
};

// Everything the shape extraction of one run owns. Value-initialise it.
struct shape_state {
  shape_table shapes;
  scene_extents extents;
  chop_state chop;
  float picture_width;   // set by centre_scene
  float picture_height;
  float offset_x;  // what centre_scene took from x, and from y once rows count upwards
  float offset_y;
  // The whole image, every pixel with the background (start_scene_extents):
  // 0 until an image is begun.
  int16_t image_width;
  int16_t image_height;
  // What the scene kind allows; the driver sets it for each run.
  run_limits limits = dkb_limits;
};

}  // namespace quiltra
