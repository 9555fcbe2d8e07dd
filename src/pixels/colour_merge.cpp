// SPDX-License-Identifier: GPL-3.0-or-later
#include "pixels/colour_merge.h"

#include <algorithm>
#include <memory>
#include <new>

#include "pixels/colour_math.h"

namespace quiltra {

// Reduces a counted palette to parts: ranks the colours, keeps the first ones, folds each other
// colour into its nearest kept one, then ranks again, because the folded pixels can change the
// order. Indices pass through two maps, from colour to kept slot and from kept slot to part, which
// are joined at the end.
void order_parts(const uint32_t* part_colour, const uint32_t* part_pixels, uint32_t count,
                 uint32_t* order) {
  for (uint32_t i = 0; i < count; ++i) order[i] = i;
  std::sort(order, order + count, [&](uint32_t x, uint32_t y) {
    if (part_pixels[x] != part_pixels[y]) return part_pixels[x] > part_pixels[y];
    return part_colour[x] < part_colour[y];
  });
}

bool merge_colours(const counted_colour* colours, uint32_t count, uint32_t limit,
                   colour_merge& merge) {
  // Set first, so that a false return leaves no parts; the caller's arrays are written only after
  // the last allocation has succeeded.
  merge.part_count = 0;
  if (count == 0) return true;
  std::unique_ptr<uint32_t[]> by_pixels(new (std::nothrow) uint32_t[count]);
  std::unique_ptr<uint32_t[]> kept_pixels(new (std::nothrow) uint32_t[count]);
  std::unique_ptr<uint32_t[]> kept_colour(new (std::nothrow) uint32_t[count]);
  if (by_pixels == nullptr || kept_pixels == nullptr || kept_colour == nullptr) return false;
  for (uint32_t i = 0; i < count; ++i) {
    kept_colour[i] = colours[i].rgb;
    kept_pixels[i] = colours[i].pixels;
  }
  order_parts(kept_colour.get(), kept_pixels.get(), count, by_pixels.get());
  const uint32_t kept = limit == 0 ? count : std::min(limit, count);

  // The kept colours, most pixels first: a colour that is not kept goes to
  // the first of the nearest.
  std::unique_ptr<oklab[]> kept_lab(new (std::nothrow) oklab[kept]);
  std::unique_ptr<uint32_t[]> kept_index(new (std::nothrow) uint32_t[count]);  // by colour
  if (kept_lab == nullptr || kept_index == nullptr) return false;
  for (uint32_t k = 0; k < kept; ++k) {
    const uint32_t colour = by_pixels[k];
    kept_lab[k] = oklab_of(colours[colour].rgb);
    kept_index[colour] = k;
    // Read from colours, not from the kept arrays, whose slots this loop overwrites in rank order.
    kept_colour[k] = colours[colour].rgb;
    kept_pixels[k] = colours[colour].pixels;
  }
  for (uint32_t rank = kept; rank < count; ++rank) {
    const uint32_t colour = by_pixels[rank];
    const oklab lab = oklab_of(colours[colour].rgb);
    uint32_t nearest = 0;
    double best = oklab_distance(lab, kept_lab[0]);
    for (uint32_t k = 1; k < kept; ++k) {
      const double distance = oklab_distance(lab, kept_lab[k]);
      // Strictly less, so that a tie stays with the earlier slot, which ranked higher before any
      // colour was folded in.
      if (distance < best) {
        best = distance;
        nearest = k;
      }
    }
    kept_index[colour] = nearest;
    kept_pixels[nearest] += colours[colour].pixels;
  }

  // The parts in their order after the merge.
  order_parts(kept_colour.get(), kept_pixels.get(), kept, by_pixels.get());
  std::unique_ptr<uint32_t[]> part_of_kept(new (std::nothrow) uint32_t[kept]);
  if (part_of_kept == nullptr) return false;
  for (uint32_t p = 0; p < kept; ++p) {
    // With pixels 5, 6, 2 and limit 2, slots 0 and 1 start with 6 and 5. If the third colour joins
    // slot 1, that slot has 7 and becomes part 0, so part_of ends as 0, 1, 0.
    const uint32_t k = by_pixels[p];
    part_of_kept[k] = p;
    merge.part_colour[p] = kept_colour[k];
    merge.part_pixels[p] = kept_pixels[k];
  }
  for (uint32_t i = 0; i < count; ++i) merge.part_of[i] = part_of_kept[kept_index[i]];
  merge.part_count = kept;
  return true;
}

}  // namespace quiltra
