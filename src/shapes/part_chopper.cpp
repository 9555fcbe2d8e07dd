// SPDX-License-Identifier: GPL-3.0-or-later
#include "shapes/part_chopper.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/status.h"
#include "shapes/changes.h"

namespace quiltra {

// Turns rows of part numbers, or of values mapped to part numbers, into rectangles kept in one
// table per part. make_parts sets up the tables and start_part_chopping the height and limit; the
// row functions then take the rows from the top down, all through chop_parts. That function holds
// the runs of the row above against those of the new row: a run with the same columns and part
// extends its shape, any other starts one. An open shape has only its first row's height and y in
// the table; the real ones are written when it ends, after the last row, on failure or by
// settle_part_shapes.
void name_colour(uint32_t colour, char (&name)[7]) {
  static constexpr char digits[] = "0123456789abcdef";
  // The shift falls from 20 to 0, so the highest digit comes first: 0x12ab0f gives "12ab0f". Bits
  // above the low 24 are ignored.
  for (int i = 0; i < 6; ++i) name[i] = digits[colour >> (20 - 4 * i) & 0xF];
  name[6] = '\0';
}

bool part_tables::make(uint32_t count) {
  release();
  if (count == 0) return true;
  block_ = std::calloc(count, sizeof(shape_table));
  if (block_ == nullptr) return false;
  // Default-initialised in zeroed memory: the columns' first chunks stay
  // the zero pages they came as.
  for (uint32_t i = 0; i < count; ++i) (new (table(i)) shape_table)->shape_count = 0;
  // Set only once every table is constructed, as release destroys this many.
  count_ = count;
  return true;
}

void part_tables::release() {
  // The tables were constructed in place in calloc's memory, so their destructors have to be run
  // by hand before the block is freed.
  for (uint32_t i = 0; i < count_; ++i) table(i)->~shape_table();
  std::free(block_);
  block_ = nullptr;
  count_ = 0;
}

bool make_parts(colour_parts& parts, const uint32_t* colours, uint32_t count) {
  // Emptied before anything can fail, and the parts go before the tables their shapes pointers
  // lead into.
  parts.count = 0;
  parts.part.reset();
  if (!parts.tables.make(count)) return false;
  if (count == 0) return true;
  std::unique_ptr<colour_part[]> made(new (std::nothrow) colour_part[count]());
  if (made == nullptr) return false;
  for (uint32_t i = 0; i < count; ++i) {
    made[i].colour = colours[i];
    name_colour(colours[i], made[i].name);
    made[i].shapes = parts.tables.table(i);
  }
  parts.part = std::move(made);
  parts.count = count;
  return true;
}

namespace {

// The open shapes of runs as they are after last_row.
void write_open_shapes(colour_parts& parts, const part_runs& runs, int last_row) {
  const auto y = static_cast<float>(-last_row);
  for (int i = 0; i < runs.count; ++i) {
    // Part numbers start at 1, and background never becomes a run, so the index is never below 0.
    shape_table& shapes = *parts.part[runs.part[i] - 1].shapes;
    const uint32_t shape = runs.shape[i];
    // Both end rows count: top 3 and last_row 5 give height 3.
    shapes.height[shape] = static_cast<int16_t>(last_row + 1 - static_cast<int>(runs.top[i]));
    shapes.y[shape] = y;
  }
}

// The run lists and the kept row for rows of up to width pixels of bytes
// bytes each. A row of parts can change part at every pixel, so it has up
// to width runs.
int16_t make_room(part_chop_state& chop, int32_t width, size_t bytes) {
  const auto row_bytes = static_cast<int64_t>(width) * static_cast<int64_t>(bytes);
  // Measured in bytes, as rows of different value sizes share the buffer: 100 pixels take 100
  // bytes as uint8_t but 400 as uint32_t.
  if (row_bytes > chop.previous_capacity) {
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[static_cast<size_t>(row_bytes)]);
    if (row == nullptr) return ST_NO_MEMORY;
    chop.previous_row = std::move(row);
    chop.previous_capacity = row_bytes;
    // The new buffer holds no row yet, so the next comparison must not match it.
    chop.previous_bytes = -1;
  }
  const int32_t needed = std::max(width, 1);
  if (needed <= chop.capacity) return ST_OK;
  // Four lists for each of the two rows, in one allocation.
  std::unique_ptr<uint32_t[]> storage(new (std::nothrow) uint32_t[8 * static_cast<size_t>(needed)]);
  if (storage == nullptr) return ST_NO_MEMORY;
  part_runs& above = chop.runs[chop.above];
  part_runs& here = chop.runs[chop.above ^ 1];
  uint32_t* lists[8];
  for (int k = 0; k < 8; ++k) lists[k] = storage.get() + static_cast<size_t>(k) * needed;
  // The open runs must be copied before chop.storage is replaced, which frees the lists they are
  // in. The other row's runs are not needed again.
  if (above.count > 0) {
    const size_t copied = sizeof(uint32_t) * static_cast<size_t>(above.count);
    std::memcpy(lists[0], above.key, copied);
    std::memcpy(lists[1], above.part, copied);
    std::memcpy(lists[2], above.shape, copied);
    std::memcpy(lists[3], above.top, copied);
  }
  above.key = lists[0];
  above.part = lists[1];
  above.shape = lists[2];
  above.top = lists[3];
  here.key = lists[4];
  here.part = lists[5];
  here.shape = lists[6];
  here.top = lists[7];
  here.count = 0;
  chop.storage = std::move(storage);
  chop.capacity = needed;
  return ST_OK;
}

// The chopper itself: part_of(value) is the part of a value of the row,
// map the table behind it (null for rows of part numbers), so that a row is
// like the one above only when both its values and their meaning are.
template <typename T, typename PartOf>
int16_t chop_parts(part_chop_state& chop, colour_parts& parts, const T* row, int16_t count,
                   PartOf part_of, const uint32_t* map) {
  const uint32_t limit = chop.limit;
  // The shape that is one too many is still made, so total can stand at limit + 1; later calls
  // then stop here and change nothing.
  if (chop.total > limit) return ST_TOO_COMPLEX;
  if (make_room(chop, count, sizeof(T)) != ST_OK) {
    settle_part_shapes(chop, parts);
    return ST_NO_MEMORY;
  }
  const int16_t row_index = chop.row_index;
  const auto row_y = static_cast<float>(-row_index);
  const part_runs& above = chop.runs[chop.above];
  part_runs& here = chop.runs[chop.above ^ 1];
  const int above_count = above.count;

  // A row like the one above has its runs, which extend the same shapes.
  const auto bytes = static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(T));
  // The map is compared by its address alone, so its contents must stay the same from row to row.
  if (row_index > 0 && chop.previous_bytes == bytes && chop.previous_map == map &&
      std::memcmp(chop.previous_row.get(), row, static_cast<size_t>(bytes)) == 0) {
    // take_run is not reached for a repeated row, so its pixels are added here; the low 16 bits of
    // a key are the run's length.
    if (chop.pixels != nullptr) {
      for (int i = 0; i < above_count; ++i) chop.pixels[above.part[i]] += above.key[i] & 0xFFFF;
    }
    chop.row_index = static_cast<int16_t>(row_index + 1);
    if (chop.row_index == chop.image_height) write_open_shapes(parts, above, row_index);
    return 1;
  }
  chop.previous_bytes = bytes;
  chop.previous_map = map;
  if (bytes > 0) std::memcpy(chop.previous_row.get(), row, static_cast<size_t>(bytes));

  int cursor = 0;
  int runs = 0;
  uint32_t total = chop.total;
  int16_t failure = ST_TOO_COMPLEX;
  const auto last_y = static_cast<float>(-(row_index - 1));
  auto close_above = [&](int i) {
    shape_table& shapes = *parts.part[above.part[i] - 1].shapes;
    const uint32_t shape = above.shape[i];
    // The shape ended on the row before this one: top 2 closed at row 5 covers rows 2 to 4, height
    // 3.
    shapes.height[shape] = static_cast<int16_t>(row_index - static_cast<int>(above.top[i]));
    shapes.y[shape] = last_y;
  };
  // A run of one part: a new shape of its table, or one more row of the
  // part's shape above. False when the tables have filled up or cannot grow.
  auto take_run = [&](int start, int stop, uint32_t part) {
    const int length = stop - start;
    const uint32_t start_key = static_cast<uint32_t>(start) << 16;
    // Start 5 and length 3 give 0x00050003. Keys thus sort by start, and start_key, with length 0,
    // is below any run that starts in the same column.
    const uint32_t key = start_key | static_cast<uint32_t>(length);
    while (cursor < above_count && above.key[cursor] < start_key) close_above(cursor++);
    uint32_t shape;
    uint32_t top;
    // A run above with the same start but another length or part is not passed here; it is closed
    // by the next run of the row, or after the last one.
    if (cursor < above_count && above.key[cursor] == key && above.part[cursor] == part) {
      shape = above.shape[cursor];
      top = above.top[cursor++];
    } else {
      shape_table& shapes = *parts.part[part - 1].shapes;
      const uint32_t made = shapes.shape_count;
      // Room is asked for only when the count reaches a whole number of chunks, and before
      // anything is recorded, so a refusal leaves tables and run lists in step.
      if ((made & (shape_column<float>::chunk_size - 1)) == 0 && made != 0 &&
          !shapes.make_room(made + 1)) {
        failure = ST_NO_MEMORY;
        return false;
      }
      shape = made;
      shapes.shape_count = made + 1;
      shapes.width[shape] = static_cast<int16_t>(length);
      shapes.height[shape] = 1;
      // The middle of the run: start 4 and length 3 give 5.5.
      shapes.x[shape] = static_cast<float>(length * 0.5 + start);
      shapes.y[shape] = row_y;
      shapes.node[shape] = 0;
      top = static_cast<uint32_t>(row_index);
      ++total;
    }
    here.key[runs] = key;
    here.part[runs] = part;
    here.shape[runs] = shape;
    here.top[runs] = top;
    ++runs;
    if (chop.pixels != nullptr) chop.pixels[part] += static_cast<uint32_t>(length);
    // total grows by one at a time from at most limit, so it cannot step over this value.
    return total != limit + 1;
  };

  bool full = false;
  const int end = count;
  int start = 0;
  uint32_t open = end > 0 ? part_of(row[0]) : 0;  // the part of the run at start, 0 for none
  for (int at = 1; at <= end && !full;) {
    at = next_change(row, at, end);
    // The end of the row counts as background, which closes a run that reaches it.
    const uint32_t next = at < end ? part_of(row[at]) : 0;
    // Different values can have the same part, so a change of value ends a run only when the part
    // changes too.
    if (next != open) {
      if (open != 0 && !take_run(start, at, open)) full = true;
      start = at;
      open = next;
    }
    ++at;
  }
  while (cursor < above_count) close_above(cursor++);
  int16_t result = 1;
  if (full) {
    result = failure;
    // The row was kept before it was chopped, but its runs are incomplete, so it must not be taken
    // for a row to repeat.
    chop.previous_bytes = -1;
  }
  chop.total = total;
  here.count = runs;
  // This row's lists become the row above, and the old ones are overwritten by the next row.
  chop.above = static_cast<int16_t>(chop.above ^ 1);
  chop.row_index = static_cast<int16_t>(row_index + 1);
  if (full || chop.row_index == chop.image_height) write_open_shapes(parts, here, row_index);
  return result;
}

}  // namespace

void start_part_chopping(part_chop_state& chop, int16_t height, uint32_t limit) {
  chop.image_height = height;
  // The shape one past the limit has index limit, which must still be inside a table even if one
  // part has all the shapes.
  chop.limit = std::min<uint32_t>(limit, shape_column<float>::capacity - 1);
  chop.previous_bytes = -1;
}

namespace {

// Numbers above the count become 0, which also keeps the index into parts.part in range.
template <typename T>
int16_t chop_numbers(part_chop_state& chop, colour_parts& parts, const T* row, int16_t count) {
  const uint32_t part_count = parts.count;
  return chop_parts(
      chop, parts, row, count, [part_count](T value) -> uint32_t { return value <= part_count ? value : 0; },
      nullptr);
}

// Nothing is checked here: part_of needs an entry for every value in the row, and none above
// parts.count.
template <typename T>
int16_t chop_values(part_chop_state& chop, colour_parts& parts, const T* row,
                    const uint32_t* part_of, int16_t count) {
  return chop_parts(
      chop, parts, row, count, [part_of](T value) { return part_of[value]; }, part_of);
}

}  // namespace

int16_t chop_part_row(part_chop_state& chop, colour_parts& parts, const uint8_t* row,
                      int16_t count) {
  return chop_numbers(chop, parts, row, count);
}

int16_t chop_part_row(part_chop_state& chop, colour_parts& parts, const uint16_t* row,
                      int16_t count) {
  return chop_numbers(chop, parts, row, count);
}

int16_t chop_value_row(part_chop_state& chop, colour_parts& parts, const uint8_t* row,
                       const uint32_t* part_of, int16_t count) {
  return chop_values(chop, parts, row, part_of, count);
}

int16_t chop_value_row(part_chop_state& chop, colour_parts& parts, const uint16_t* row,
                       const uint32_t* part_of, int16_t count) {
  return chop_values(chop, parts, row, part_of, count);
}

int16_t chop_value_row(part_chop_state& chop, colour_parts& parts, const uint32_t* row,
                       const uint32_t* part_of, int16_t count) {
  return chop_values(chop, parts, row, part_of, count);
}

// Row and run lists stay as they are, so later rows can still extend these shapes and write their
// height and y again.
void settle_part_shapes(part_chop_state& chop, colour_parts& parts) {
  write_open_shapes(parts, chop.runs[chop.above], chop.row_index - 1);
}

}  // namespace quiltra
