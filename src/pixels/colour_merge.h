// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture's colours become parts: with a limit of K, the K colours that
// cover the most pixels are kept (ties by the hex name), every other colour
// goes to the kept colour nearest to it in OKLab (ties to the one that
// covers more pixels), and the parts are ordered by the pixels they cover
// after the merge, most first, ties by the hex name.
#include <cstdint>

namespace quiltra {

struct counted_colour {
  uint32_t rgb;  // 0xRRGGBB, each colour once
  uint32_t pixels;
};

struct colour_merge {
  uint32_t part_count;
  uint32_t* part_of;      // for each colour given, its part (caller's, count entries)
  uint32_t* part_colour;  // for each part, its colour (caller's, count entries)
  uint32_t* part_pixels;  // for each part, the pixels it covers (caller's, count entries)
};

// limit 0 keeps every colour. False when memory is refused.
bool merge_colours(const counted_colour* colours, uint32_t count, uint32_t limit,
                   colour_merge& merge);

// Orders parts by pixels, most first, ties by colour: order[k] is the part
// that comes k-th. Used again once a despeckle has filled holes.
void order_parts(const uint32_t* part_colour, const uint32_t* part_pixels, uint32_t count,
                 uint32_t* order);

}  // namespace quiltra
