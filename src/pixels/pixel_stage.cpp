// SPDX-License-Identifier: GPL-3.0-or-later
#include "pixels/pixel_stage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/status.h"
#include "pixels/bitmap.h"
#include "pixels/colour_math.h"
#include "pixels/colour_merge.h"
#include "pixels/despeckle.h"
#include "pixels/pod_array.h"
#include "shapes/changes.h"
#include "shapes/chopper.h"
#include "shapes/part_chopper.h"

namespace quiltra {

namespace {

// f(value, start, stop) for each run of equal values of row[0, count).
template <typename T, typename F>
void for_each_run(const T* row, int32_t count, F&& f) {
  for (int32_t start = 0; start < count;) {
    const int32_t stop = next_change(row, start + 1, count);
    f(row[start], start, stop);
    start = stop;
  }
}

// Eight 0 or 1 bytes for each eight bits, the lowest bit first.
constexpr auto bit_bytes = [] {
  std::array<uint64_t, 256> table{};
  for (int bits = 0; bits < 256; ++bits) {
    for (int i = 0; i < 8; ++i) table[bits] |= static_cast<uint64_t>((bits >> i) & 1) << (8 * i);
  }
  return table;
}();

// Bits 0 to 15: pixels i of sixteen that differ from background.
inline uint32_t sixteen_unlike(const uint8_t* pixels, uint8_t background) {
#if defined(__SSE2__)
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
  const __m128i same = _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(background)));
  return ~static_cast<uint32_t>(_mm_movemask_epi8(same)) & 0xFFFF;
#else
  uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= static_cast<uint32_t>(pixels[i] != background) << i;
  return bits;
#endif
}

// Bits 0 to 7: pixels i of eight that differ from background, lowest first.
inline uint8_t eight_unlike(const uint8_t* pixels, uint8_t background) {
  uint64_t word;
  std::memcpy(&word, pixels, sizeof word);
  if constexpr (std::endian::native == std::endian::little) {
    word ^= 0x0101010101010101u * background;
    word = ((word & 0x7f7f7f7f7f7f7f7fu) + 0x7f7f7f7f7f7f7f7fu) | word;
    word &= 0x8080808080808080u;
    return static_cast<uint8_t>((word >> 7) * 0x0102040810204080u >> 56);
  } else {
    uint8_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint8_t>((pixels[i] != background) << i);
    return bits;
  }
}

// The colours of a PNG's solid pixels, each given a number from 1 up as it
// first appears: an open-addressing table from the 8-bit colour.
class colour_numbers {
 public:
  // The colour's number, made when it is new; false when memory is refused.
  bool number(uint32_t rgb, uint32_t& number) {
    if (2 * (count_ + 1) > slots_ && !grow()) return false;
    const uint32_t key = rgb | present;
    size_t slot = hash(rgb) & (slots_ - 1);
    for (;; slot = (slot + 1) & (slots_ - 1)) {
      if (keys_[slot] == key) {
        number = numbers_[slot];
        return true;
      }
      if (keys_[slot] == 0) break;
    }
    if (!colours_.reserve(count_ + 2)) return false;
    keys_[slot] = key;
    numbers_[slot] = ++count_;
    colours_[count_] = rgb;
    number = count_;
    return true;
  }
  uint32_t count() const { return count_; }
  // Number k's colour, for k from 1 to count().
  uint32_t colour(uint32_t k) const { return colours_[k]; }

 private:
  static constexpr uint32_t present = 1u << 24;
  static size_t hash(uint32_t rgb) { return (rgb * 0x9E3779B1u) >> 8; }

  bool grow() {
    const size_t slots = slots_ == 0 ? 1024 : slots_ * 2;
    pod_array<uint32_t> keys;
    pod_array<uint32_t> numbers;
    if (!keys.assign_zero(slots) || !numbers.assign_zero(slots)) return false;
    for (size_t i = 0; i < slots_; ++i) {
      if (keys_[i] == 0) continue;
      size_t slot = hash(keys_[i] & ~present) & (slots - 1);
      while (keys[slot] != 0) slot = (slot + 1) & (slots - 1);
      keys[slot] = keys_[i];
      numbers[slot] = numbers_[i];
    }
    keys_.swap(keys);
    numbers_.swap(numbers);
    slots_ = slots;
    return true;
  }

  pod_array<uint32_t> keys_;     // colour | present, 0 for an empty slot
  pod_array<uint32_t> numbers_;  // by slot
  pod_array<uint32_t> colours_;  // by number
  size_t slots_ = 0;
  uint32_t count_ = 0;
};

enum class stage_mode : uint8_t {
  stream,  // rows straight on to the chopper
  bits,    // held at one bit per pixel for the despeckle
  plane,   // held at one value per pixel for the colours
};

}  // namespace

struct pixel_work {
  pixel_work(const model_settings& settings, bool make_parts, shape_state& shapes,
             colour_parts& colour_list)
      : model(settings), colours(make_parts), silhouette(shapes), parts(colour_list) {}

  const model_settings model;
  const bool colours;
  // With colours and no despeckle the silhouette is chopped as the rows
  // come, as without colours; the parts after.
  const bool silhouette_streamed = colours && model.despeckle <= 1;
  shape_state& silhouette;
  colour_parts& parts;
  stage_mode mode = stage_mode::stream;
  int16_t status = ST_OK;  // a failure while the rows came

  int32_t width = 0;
  int32_t height = 0;  // declared
  int32_t rows = 0;    // taken

  // What begin_colours told.
  bool indexed = false;
  int depth = 8;
  pixel_rgba palette[256] = {};
  uint8_t root_map[256] = {};

  // The rule of rows of values: solid where unlike the background (the
  // first pixel unless fixed), or inverted, like it.
  bool background_known = false;
  uint8_t background_value = 0;
  bool invert_values = false;
  // The rule of rows of colours, without a threshold: the top-left pixel's
  // key.
  pixel_rgba background_key = 0;

  pod_array<uint8_t> row;  // a row of 0 and 1, or of part numbers
  pod_array<uint32_t> numbers;  // a row of colour numbers
  bitmap solid;

  // The picture of values, rows of width values of value_bytes each, and
  // how many pixels each row has (the rest were not supplied).
  pod_array<uint8_t> plane;
  int value_bytes = 1;
  pod_array<int16_t> row_length;
  colour_numbers colour_list;
  uint32_t last_rgb = 0;
  uint32_t last_number = 0;
  bool last_known = false;

  bool threshold_rule(pixel_rgba colour) const {
    return threshold_solid(colour, depth, model.threshold, model.invert);
  }
  // A colour's pixel, solid or not by the rule.
  bool colour_rule(pixel_rgba colour) const {
    if (model.has_threshold) return threshold_rule(colour);
    return (comparison_key(colour) != background_key) != model.invert;
  }

  template <typename T>
  T* plane_row(int32_t y) {
    return reinterpret_cast<T*>(plane.data()) + static_cast<size_t>(y) * width;
  }
  // f(row pointer of the plane's type) once.
  template <typename F>
  void with_plane(F&& f) {
    switch (value_bytes) {
      case 1:
        f(static_cast<uint8_t*>(nullptr));
        break;
      case 2:
        f(static_cast<uint16_t*>(nullptr));
        break;
      default:
        f(static_cast<uint32_t*>(nullptr));
        break;
    }
  }

  bool add_plane_row() {
    const size_t values = static_cast<size_t>(rows + 1) * width;
    return plane.reserve(values * value_bytes) && row_length.reserve(static_cast<size_t>(rows) + 1);
  }

  // The plane's values made wide enough for number.
  bool widen_for(uint32_t number) {
    const int bytes = number <= 0xFF ? 1 : number <= 0xFFFF ? 2 : 4;
    if (bytes <= value_bytes) return true;
    const size_t values = static_cast<size_t>(rows) * width;
    pod_array<uint8_t> wider;
    if (!wider.reserve((values + width) * bytes)) return false;
    auto copy = [&](auto* to) {
      using wide = std::remove_pointer_t<decltype(to)>;
      wide* out = reinterpret_cast<wide*>(wider.data());
      with_plane([&](auto* from) {
        using narrow = std::remove_pointer_t<decltype(from)>;
        const narrow* in = reinterpret_cast<const narrow*>(plane.data());
        for (size_t i = 0; i < values; ++i) out[i] = in[i];
      });
    };
    if (bytes == 2) {
      copy(static_cast<uint16_t*>(nullptr));
    } else {
      copy(static_cast<uint32_t*>(nullptr));
    }
    plane.swap(wider);
    value_bytes = bytes;
    return true;
  }
};

pixel_stage::pixel_stage() = default;
pixel_stage::~pixel_stage() = default;

namespace {

void begin_image(void* context, int16_t width, int16_t height) {
  pixel_work& work = *static_cast<pixel_work*>(context);
  work.width = width;
  work.height = height;
  start_scene_extents(work.silhouette, width, height);
  if (!work.row.reserve(static_cast<size_t>(width) * 2 + 8) ||
      !work.numbers.reserve(static_cast<size_t>(width))) {
    work.status = ST_NO_MEMORY;
  }
  if (work.mode == stage_mode::bits && !make_bitmap(work.solid, width, 0)) {
    work.status = ST_NO_MEMORY;
  }
}

const uint8_t* begin_colours(void* context, const picture_colours& colours) {
  pixel_work& work = *static_cast<pixel_work*>(context);
  work.indexed = colours.indexed;
  work.depth = colours.depth;
  std::copy(colours.palette, colours.palette + 256, work.palette);
  if (colours.indexed && work.model.has_threshold) {
    for (int i = 0; i < 256; ++i) {
      work.root_map[i] = work.threshold_rule(colours.palette[i]) ? 1 : 0;
    }
  }
  if (work.mode == stage_mode::plane) {
    // Colours need the indices. Without a despeckle the silhouette is
    // chopped as the rows come: a GIF's by today's rule straight from its
    // indices, the others from the rule's 0 and 1.
    if (work.silhouette_streamed && colours.indexed && !work.model.has_threshold) {
      set_chop_rule(work.silhouette, -1, work.model.invert);
    }
    return nullptr;
  }
  // A threshold alone needs one bit of each index, which the decoder then
  // writes in place of the index.
  return colours.indexed && work.model.has_threshold ? work.root_map : nullptr;
}

// Row y of the bitmap from solid flags of 0 and 1 (or values against the
// rule), count of them.
void keep_bits(pixel_work& work, const uint8_t* row, int32_t count, uint8_t background,
               bool invert) {
  uint64_t* words = work.solid.row(work.solid.height - 1);
  const uint32_t flip = invert ? 0xFFFF : 0;
  int32_t x = 0;
  for (; x + 16 <= count; x += 16) {
    words[x >> 6] |= uint64_t{sixteen_unlike(row + x, background) ^ flip} << (x & 63);
  }
  for (; x + 8 <= count; x += 8) {
    const uint64_t eight = static_cast<uint8_t>(eight_unlike(row + x, background) ^ flip);
    words[x >> 6] |= eight << (x & 63);
  }
  for (; x < count; ++x) {
    if ((row[x] != background) != invert) words[x >> 6] |= uint64_t{1} << (x & 63);
  }
}

int16_t take_row(void* context, const uint8_t* row, int16_t count) {
  pixel_work& work = *static_cast<pixel_work*>(context);
  if (work.status < 0) return work.status;
  count = static_cast<int16_t>(std::clamp<int32_t>(count, 0, work.width));
  switch (work.mode) {
    case stage_mode::stream:
      return chop_scan_line(work.silhouette, row, count);
    case stage_mode::bits: {
      if (!work.background_known && count > 0) {
        work.background_value = row[0];
        work.background_known = true;
      }
      if (!add_bitmap_row(work.solid)) return work.status = ST_NO_MEMORY;
      keep_bits(work, row, count, work.background_value, work.invert_values);
      ++work.rows;
      return 1;
    }
    case stage_mode::plane: {
      if (!work.add_plane_row()) return work.status = ST_NO_MEMORY;
      uint8_t* kept = work.plane_row<uint8_t>(work.rows);
      std::memcpy(kept, row, static_cast<size_t>(count));
      // What the row does not supply is never read as a value; zero, so
      // that it is not left unset either.
      std::memset(kept + count, 0, static_cast<size_t>(work.width - count));
      work.row_length[work.rows++] = count;
      if (!work.silhouette_streamed) return 1;
      if (!work.model.has_threshold) return chop_scan_line(work.silhouette, row, count);
      uint8_t* flags = work.row.data();
      for (int32_t x = 0; x < count; ++x) flags[x] = work.root_map[row[x]];
      return chop_scan_line(work.silhouette, flags, count);
    }
  }
  return 1;
}

int16_t take_colour_row(void* context, const pixel_rgba* colours, int16_t count) {
  pixel_work& work = *static_cast<pixel_work*>(context);
  if (work.status < 0) return work.status;
  count = static_cast<int16_t>(std::clamp<int32_t>(count, 0, work.width));
  if (work.rows == 0 && count > 0) {
    // The top-left pixel: today's rule compares with it, and the parts
    // name the background after it.
    work.background_key = comparison_key(colours[0]);
    if (work.colours) {
      work.parts.background =
          rgba_alpha(colours[0]) == 0 ? 0xFFFFFF : colour_rgb8(colours[0], work.depth);
    }
  }
  uint8_t* flags = work.row.data();
  if (work.mode != stage_mode::plane) {
    for (int32_t x = 0; x < count; ++x) flags[x] = work.colour_rule(colours[x]) ? 1 : 0;
    if (work.mode == stage_mode::stream) {
      ++work.rows;
      return chop_scan_line(work.silhouette, flags, count);
    }
    if (!add_bitmap_row(work.solid)) return work.status = ST_NO_MEMORY;
    keep_bits(work, flags, count, 0, false);
    ++work.rows;
    return 1;
  }
  // Each solid pixel's colour number, 0 for the background.
  uint32_t* numbers = work.numbers.data();
  uint32_t largest = 0;
  for (int32_t x = 0; x < count; ++x) {
    if (!work.colour_rule(colours[x])) {
      numbers[x] = 0;
      continue;
    }
    const uint32_t rgb = colour_rgb8(colours[x], work.depth);
    if (!work.last_known || rgb != work.last_rgb) {
      if (!work.colour_list.number(rgb, work.last_number)) return work.status = ST_NO_MEMORY;
      work.last_rgb = rgb;
      work.last_known = true;
    }
    numbers[x] = work.last_number;
    largest = std::max(largest, work.last_number);
  }
  if (!work.widen_for(largest) || !work.add_plane_row()) return work.status = ST_NO_MEMORY;
  work.with_plane([&](auto* type) {
    using value = std::remove_pointer_t<decltype(type)>;
    value* out = work.plane_row<value>(work.rows);
    for (int32_t x = 0; x < count; ++x) out[x] = static_cast<value>(numbers[x]);
  });
  work.row_length[work.rows++] = count;
  if (!work.silhouette_streamed) return 1;
  for (int32_t x = 0; x < count; ++x) flags[x] = numbers[x] != 0;
  return chop_scan_line(work.silhouette, flags, count);
}

// The despeckled bitmap, row by row, to the silhouette: a word of bits at a
// time, those all 0 or all 1 at once.
int16_t chop_bits(pixel_work& work) {
  uint8_t* flags = work.row.data();
  const int32_t width = work.width;
  for (int32_t y = 0; y < work.rows; ++y) {
    const uint64_t* words = work.solid.row(y);
    for (int32_t x = 0; x < width; x += 64) {
      const uint64_t word = words[x >> 6];
      const auto pixels = static_cast<size_t>(std::min(64, width - x));
      if (word == 0 || word == ~uint64_t{0}) {
        std::memset(flags + x, word == 0 ? 0 : 1, pixels);
        continue;
      }
      uint8_t eights[64];
      for (int k = 0; k < 8; ++k) {
        std::memcpy(eights + 8 * k, &bit_bytes[(word >> (8 * k)) & 0xFF], 8);
      }
      std::memcpy(flags + x, eights, pixels);
    }
    const int16_t result = chop_scan_line(work.silhouette, flags, static_cast<int16_t>(work.width));
    if (result < 0) return result;
  }
  return ST_OK;
}

// What the plane's values stand for, once the picture is complete.
struct value_table {
  uint32_t count = 0;
  pod_array<uint8_t> solid;     // by the rule
  pod_array<uint32_t> colour;   // 0xRRGGBB
  pod_array<uint32_t> pixels;   // solid pixels of their own colour
  pod_array<uint32_t> part;     // 0 for none, k for the k-th part
};

// The filled regions' seeds, for their colours.
struct filled_seeds {
  pod_array<int32_t> xy;  // x, y of each
  size_t count = 0;

  static bool add(void* context, int32_t x, int32_t y) {
    auto& seeds = *static_cast<filled_seeds*>(context);
    if (!seeds.xy.reserve(2 * seeds.count + 2)) return false;
    seeds.xy[2 * seeds.count] = x;
    seeds.xy[2 * seeds.count + 1] = y;
    ++seeds.count;
    return true;
  }
};

class plane_finish {
 public:
  explicit plane_finish(pixel_work& work) : work_(work) {}

  int16_t run() {
    if (!describe_values()) return ST_NO_MEMORY;
    const bool despeckled = work_.model.despeckle > 1;
    if (despeckled) {
      const int16_t status = despeckle_plane();
      if (status != ST_OK) return status;
    } else if (!merges()) {
      return chop_then_order();
    }
    if (!count_pixels()) return ST_NO_MEMORY;
    const int16_t status = make_parts_of_colours();
    if (status != ST_OK) return status;
    if (despeckled && !colour_filled_regions()) return ST_NO_MEMORY;
    if (!name_parts()) return ST_NO_MEMORY;
    return chop();
  }

 private:
  bool describe_values() {
    value_table& v = values_;
    v.count = work_.indexed ? 256 : work_.colour_list.count() + 1;
    if (!v.solid.assign_zero(v.count) || !v.colour.assign_zero(v.count) ||
        !v.pixels.assign_zero(v.count) || !v.part.assign_zero(v.count)) {
      return false;
    }
    if (!work_.indexed) {
      for (uint32_t k = 1; k < v.count; ++k) {
        v.solid[k] = 1;
        v.colour[k] = work_.colour_list.colour(k);
      }
      return true;
    }
    const bool known = work_.rows > 0 && work_.row_length[0] > 0;
    const int background = known ? work_.plane_row<uint8_t>(0)[0] : -1;
    if (known) {
      const pixel_rgba top_left = work_.palette[background];
      work_.parts.background = rgba_alpha(top_left) == 0 ? 0xFFFFFF : colour_rgb8(top_left, 8);
    }
    for (uint32_t i = 0; i < 256; ++i) {
      const bool solid = work_.model.has_threshold
                             ? work_.threshold_rule(work_.palette[i])
                             : (static_cast<int>(i) != background) != work_.model.invert;
      v.solid[i] = solid ? 1 : 0;
      v.colour[i] = colour_rgb8(work_.palette[i], 8);
    }
    return true;
  }

  int32_t length(int32_t y) const { return work_.row_length[y]; }

  // Every value's colour as a number from 1 (the colours in the order of
  // their first value), 0 for the values that are not solid; the count of
  // colours.
  uint32_t number_colours(pod_array<uint32_t>& colour_number, pod_array<uint32_t>& colours) {
    const value_table& v = values_;
    if (!colour_number.assign_zero(v.count) || !colours.assign_zero(v.count + 1)) return 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < v.count; ++i) {
      if (v.solid[i] == 0) continue;
      uint32_t c = 1;
      if (work_.indexed) {
        while (c <= count && colours[c] != v.colour[i]) ++c;
      } else {
        c = count + 1;
      }
      if (c > count) colours[++count] = v.colour[i];
      colour_number[i] = c;
    }
    return count;
  }

  // Whether colours merge: only a limit below the number of colours that
  // may have pixels makes them.
  bool merges() {
    pod_array<uint32_t> number;
    pod_array<uint32_t> colours;
    const uint32_t count = number_colours(number, colours);
    const uint32_t limit = work_.model.colour_limit;
    return limit != 0 && limit < count;
  }

  // Without merging (or a despeckle) the colours need no counting first:
  // each colour is chopped as its own part, its pixels counted on the way,
  // and the parts put in their order after. A PNG's colours all have pixels;
  // of a GIF's palette, the colours without pixels are left out.
  int16_t chop_then_order() {
    pod_array<uint32_t> number;
    pod_array<uint32_t> colours;
    const uint32_t count = number_colours(number, colours);
    if (count > max_parts) {
      work_.parts.colours_found = count;
      return ST_TOO_MANY_COLOURS;
    }
    for (uint32_t i = 0; i < values_.count; ++i) values_.part[i] = number[i];
    part_count_ = count;
    if (!make_parts(work_.parts, colours.data() + 1, count)) return ST_NO_MEMORY;
    const int16_t status = chop();
    if (status != ST_OK) return status;
    colour_parts& parts = work_.parts;
    uint32_t kept = 0;
    for (uint32_t p = 0; p < parts.count; ++p) {
      parts.part[p].pixel_count = chopped_pixels_[p + 1];
      if (parts.part[p].pixel_count != 0) parts.part[kept++] = std::move(parts.part[p]);
    }
    parts.count = kept;
    parts.colours_found = kept;
    std::sort(parts.part.get(), parts.part.get() + kept,
              [](const colour_part& a, const colour_part& b) {
                if (a.pixel_count != b.pixel_count) return a.pixel_count > b.pixel_count;
                return a.colour < b.colour;
              });
    return ST_OK;
  }

  int16_t despeckle_plane() {
    const int32_t rows = work_.rows;
    if (!make_bitmap(work_.solid, work_.width, rows) || !make_bitmap(filled_, work_.width, rows) ||
        !changed_.assign_zero(static_cast<size_t>(rows) + 1)) {
      return ST_NO_MEMORY;
    }
    work_.with_plane([&](auto* type) {
      using value = std::remove_pointer_t<decltype(type)>;
      for (int32_t y = 0; y < rows; ++y) {
        for_each_run(work_.plane_row<value>(y), length(y), [&](value v, int32_t start, int32_t stop) {
          if (values_.solid[v] != 0) fill_bits(work_.solid, y, start, stop, true);
        });
      }
    });
    const despeckle_changes changes{changed_.data(), &filled_, &seeds_, filled_seeds::add};
    return despeckle(work_.solid, work_.model.despeckle, &changes);
  }

  bool changed(int32_t y) const { return changed_.data() != nullptr && changed_[y] != 0; }

  // The solid pixels of their own colour, by value: a row the despeckle
  // left alone by its runs, the others pixel by pixel.
  bool count_pixels() {
    work_.with_plane([&](auto* type) {
      using value = std::remove_pointer_t<decltype(type)>;
      for (int32_t y = 0; y < work_.rows; ++y) {
        const value* row = work_.plane_row<value>(y);
        if (!changed(y)) {
          for_each_run(row, length(y), [&](value v, int32_t start, int32_t stop) {
            if (values_.solid[v] != 0) values_.pixels[v] += static_cast<uint32_t>(stop - start);
          });
          continue;
        }
        for (int32_t x = 0; x < work_.width; ++x) {
          if (work_.solid.get(x, y) && !filled_.get(x, y)) ++values_.pixels[row[x]];
        }
      }
    });
    return true;
  }

  int16_t make_parts_of_colours() {
    value_table& v = values_;
    // The distinct colours of the values that have pixels.
    pod_array<uint32_t> colour_of_value;
    pod_array<counted_colour> counted;
    if (!colour_of_value.assign_zero(v.count) || !counted.reserve(v.count)) return ST_NO_MEMORY;
    uint32_t colours = 0;
    if (work_.indexed) {
      // Two entries of one colour are one colour.
      for (uint32_t i = 0; i < v.count; ++i) {
        if (v.pixels[i] == 0) continue;
        uint32_t c = 0;
        while (c < colours && counted[c].rgb != v.colour[i]) ++c;
        if (c == colours) counted[colours++] = {v.colour[i], 0};
        counted[c].pixels += v.pixels[i];
        colour_of_value[i] = c;
      }
    } else {
      for (uint32_t i = 1; i < v.count; ++i) {
        if (v.pixels[i] == 0) continue;
        colour_of_value[i] = colours;
        counted[colours++] = {v.colour[i], v.pixels[i]};
      }
    }
    work_.parts.colours_found = colours;
    if (work_.model.colour_limit == 0 && colours > max_parts) return ST_TOO_MANY_COLOURS;
    if (!part_of_colour_.assign_zero(colours + 1) || !part_colour_.assign_zero(colours + 1) ||
        !part_pixels_.assign_zero(colours + 1)) {
      return ST_NO_MEMORY;
    }
    colour_merge merge{0, part_of_colour_.data(), part_colour_.data(), part_pixels_.data()};
    const uint32_t limit = std::min<uint32_t>(work_.model.colour_limit, max_parts);
    if (!merge_colours(counted.data(), colours, limit == 0 ? max_parts : limit, merge)) {
      return ST_NO_MEMORY;
    }
    part_count_ = merge.part_count;
    for (uint32_t i = 0; i < v.count; ++i) {
      if (v.pixels[i] != 0) v.part[i] = part_of_colour_[colour_of_value[i]] + 1;
    }
    return ST_OK;
  }

  // Each filled region takes as a whole the part that shares the most
  // pixel sides with it, ties to the part that comes first; its pixels then
  // hold a value of that part.
  bool colour_filled_regions() {
    value_table& v = values_;
    pod_array<uint32_t> value_of_part;
    pod_array<uint32_t> sides;
    if (!value_of_part.assign_zero(part_count_ + 1) || !sides.assign_zero(part_count_ + 1)) {
      return false;
    }
    for (uint32_t i = v.count; i-- > 0;) {
      if (v.part[i] != 0) value_of_part[v.part[i]] = i;
    }
    pod_array<int32_t> region;  // x, y of each pixel
    for (size_t s = 0; s < seeds_.count && part_count_ > 0; ++s) {
      size_t pixels = 0;
      if (!collect_region(seeds_.xy[2 * s], seeds_.xy[2 * s + 1], region, pixels)) return false;
      std::fill(sides.data(), sides.data() + part_count_ + 1, 0u);
      work_.with_plane([&](auto* type) {
        using value = std::remove_pointer_t<decltype(type)>;
        for (size_t k = 0; k < pixels; ++k) {
          const int32_t x = region[2 * k];
          const int32_t y = region[2 * k + 1];
          const int32_t around[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
          for (const auto& n : around) {
            if (n[0] < 0 || n[1] < 0 || n[0] >= work_.width || n[1] >= work_.rows) continue;
            if (filled_.get(n[0], n[1]) || !work_.solid.get(n[0], n[1])) continue;
            ++sides[v.part[work_.plane_row<value>(n[1])[n[0]]]];
          }
        }
      });
      uint32_t best = 1;
      for (uint32_t p = 2; p <= part_count_; ++p) {
        if (sides[p] > sides[best]) best = p;
      }
      part_pixels_[best - 1] += static_cast<uint32_t>(pixels);
      work_.with_plane([&](auto* type) {
        using value = std::remove_pointer_t<decltype(type)>;
        for (size_t k = 0; k < pixels; ++k) {
          work_.plane_row<value>(region[2 * k + 1])[region[2 * k]] =
              static_cast<value>(value_of_part[best]);
        }
      });
    }
    return true;
  }

  // The pixels of the filled region of (x, y), their bits left set.
  bool collect_region(int32_t x, int32_t y, pod_array<int32_t>& region, size_t& pixels) {
    pod_array<int32_t> stack;
    size_t depth = 0;
    auto push = [&](int32_t px, int32_t py) {
      if (!stack.reserve(2 * depth + 2)) return false;
      stack[2 * depth] = px;
      stack[2 * depth + 1] = py;
      ++depth;
      return true;
    };
    if (!push(x, y)) return false;
    filled_.row(y)[x >> 6] &= ~(uint64_t{1} << (x & 63));
    while (depth > 0) {
      --depth;
      const int32_t px = stack[2 * depth];
      const int32_t py = stack[2 * depth + 1];
      if (!region.reserve(2 * pixels + 2)) return false;
      region[2 * pixels] = px;
      region[2 * pixels + 1] = py;
      ++pixels;
      const int32_t around[4][2] = {{px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}};
      for (const auto& n : around) {
        if (n[0] < 0 || n[1] < 0 || n[0] >= work_.width || n[1] >= work_.rows) continue;
        if (!filled_.get(n[0], n[1])) continue;
        filled_.row(n[1])[n[0] >> 6] &= ~(uint64_t{1} << (n[0] & 63));
        if (!push(n[0], n[1])) return false;
      }
    }
    // Back, so that the sides counted next tell the region from its
    // neighbours.
    for (size_t k = 0; k < pixels; ++k) filled_.set(region[2 * k], region[2 * k + 1]);
    return true;
  }

  // The parts in their order by the pixels they cover, filled ones too.
  bool name_parts() {
    const uint32_t count = part_count_;
    pod_array<uint32_t> order;
    pod_array<uint32_t> rank;
    pod_array<uint32_t> colours;
    if (!order.assign_zero(count + 1) || !rank.assign_zero(count + 1) ||
        !colours.assign_zero(count + 1)) {
      return false;
    }
    order_parts(part_colour_.data(), part_pixels_.data(), count, order.data());
    for (uint32_t k = 0; k < count; ++k) {
      rank[order[k]] = k;
      colours[k] = part_colour_[order[k]];
    }
    for (uint32_t i = 0; i < values_.count; ++i) {
      if (values_.part[i] != 0) values_.part[i] = rank[values_.part[i] - 1] + 1;
    }
    if (!make_parts(work_.parts, colours.data(), count)) return false;
    for (uint32_t k = 0; k < count; ++k) work_.parts.part[k].pixel_count = part_pixels_[order[k]];
    return true;
  }

  // Rows of part numbers, each to the silhouette's chopper (solid where
  // not 0) and to the parts' chopper.
  int16_t chop() {
    if (!chopped_pixels_.assign_zero(static_cast<size_t>(part_count_) + 1)) return ST_NO_MEMORY;
    part_chop_state chopper{};
    start_part_chopping(chopper, static_cast<int16_t>(work_.height),
                        work_.silhouette.limits.max_shapes);
    chopper.pixels = chopped_pixels_.data();
    const bool wide = part_count_ > 0xFF;
    int16_t status = ST_OK;
    work_.with_plane([&](auto* type) {
      status = wide ? chop_rows<std::remove_pointer_t<decltype(type)>, uint16_t>(chopper)
                    : chop_rows<std::remove_pointer_t<decltype(type)>, uint8_t>(chopper);
    });
    if (status == ST_OK) settle_part_shapes(chopper, work_.parts);
    return status;
  }

  template <typename value, typename part>
  int16_t chop_rows(part_chop_state& chopper) {
    const int32_t width = work_.width;
    const uint32_t* part_of = values_.part.data();
    if (work_.silhouette_streamed) {
      // The silhouette is chopped: the parts from the values themselves.
      for (int32_t y = 0; y < work_.rows; ++y) {
        const int16_t result = chop_value_row(chopper, work_.parts, work_.plane_row<value>(y),
                                              part_of, static_cast<int16_t>(length(y)));
        if (result < 0) return result;
      }
      return ST_OK;
    }
    // After a despeckle: rows of part numbers, from the values where the
    // despeckle changed nothing in the row, else from the bitmap.
    part* parts = reinterpret_cast<part*>(work_.row.data());
    uint8_t* flags = work_.row.data() + sizeof(part) * width;
    if constexpr (sizeof(part) == 2) {
      if (!flag_row_.reserve(static_cast<size_t>(width))) return ST_NO_MEMORY;
      flags = flag_row_.data();
    }
    for (int32_t y = 0; y < work_.rows; ++y) {
      const value* row = work_.plane_row<value>(y);
      if (!changed(y)) {
        const int32_t supplied = length(y);
        for_each_run(row, supplied, [&](value v, int32_t start, int32_t stop) {
          std::fill(parts + start, parts + stop, static_cast<part>(part_of[v]));
        });
        std::fill(parts + supplied, parts + width, part{0});
      } else {
        for (int32_t x = 0; x < width; ++x) {
          parts[x] = work_.solid.get(x, y) ? static_cast<part>(part_of[row[x]]) : part{0};
        }
      }
      const uint8_t* silhouette_row = reinterpret_cast<const uint8_t*>(parts);
      if constexpr (sizeof(part) == 2) {
        for (int32_t x = 0; x < width; ++x) flags[x] = parts[x] != 0;
        silhouette_row = flags;
      }
      const auto count = static_cast<int16_t>(width);
      int16_t result = chop_scan_line(work_.silhouette, silhouette_row, count);
      if (result < 0) return result;
      result = chop_part_row(chopper, work_.parts, parts, count);
      if (result < 0) return result;
    }
    return ST_OK;
  }

  pixel_work& work_;
  value_table values_;
  bitmap filled_;
  pod_array<uint8_t> changed_;
  filled_seeds seeds_;
  uint32_t part_count_ = 0;
  pod_array<uint32_t> part_of_colour_;
  pod_array<uint32_t> part_colour_;  // before the parts are put in order
  pod_array<uint32_t> part_pixels_;
  pod_array<uint8_t> flag_row_;
  pod_array<uint32_t> chopped_pixels_;  // by part number, counted while chopping
};

}  // namespace

int16_t start_pixel_stage(pixel_stage& stage, const model_settings& model, bool colours,
                          shape_state& silhouette, colour_parts& parts) {
  stage.work.reset(new (std::nothrow) pixel_work(model, colours, silhouette, parts));
  if (stage.work == nullptr) return ST_NO_MEMORY;
  pixel_work& work = *stage.work;
  if (colours) {
    work.mode = stage_mode::plane;
  } else if (model.despeckle > 1) {
    work.mode = stage_mode::bits;
  }
  // The rows the chopper is given: 0 and 1 (a threshold decides, or the
  // stage), or with --invert alone the rows as they come, inverted.
  if (work.mode == stage_mode::stream && !model.has_threshold) {
    set_chop_rule(silhouette, -1, model.invert);
  } else {
    set_chop_rule(silhouette, 0, false);
  }
  // Rows of values held as bits: against the first pixel, or (0 and 1 from
  // a threshold's root map) against 0.
  work.invert_values = !model.has_threshold && model.invert;
  work.background_known = model.has_threshold;
  return ST_OK;
}

row_consumer pixel_stage_consumer(pixel_stage& stage) {
  pixel_work& work = *stage.work;
  row_consumer rows{&work, begin_image, take_row};
  if (work.colours || work.model.has_threshold) {
    rows.begin_colours = begin_colours;
    rows.take_colour_row = take_colour_row;
  }
  return rows;
}

int16_t finish_pixel_stage(pixel_stage& stage) {
  pixel_work& work = *stage.work;
  if (work.status < 0) return work.status;
  switch (work.mode) {
    case stage_mode::stream:
      return ST_OK;
    case stage_mode::bits: {
      const int16_t status = despeckle(work.solid, work.model.despeckle, nullptr);
      return status != ST_OK ? status : chop_bits(work);
    }
    case stage_mode::plane: {
      plane_finish finish(work);
      return finish.run();
    }
  }
  return ST_OK;
}

}  // namespace quiltra
