// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// --despeckle=N: regions joined through their sides. Every region of solid
// pixels of fewer than N pixels becomes background; then every region of
// background pixels of fewer than N pixels that does not touch the
// picture's border becomes solid.
#include <cstdint>

#include "pixels/bitmap.h"

namespace quiltra {

// Where a despeckle changed the picture, for a caller that needs to know.
struct despeckle_changes {
  // One flag a row, height entries: 1 where a pixel of the row changed.
  uint8_t* changed_rows;
  // Pixels of the filled regions set here (a bitmap of the picture's size),
  // and for each region one of its pixels, through the callback.
  bitmap* filled;
  void* context;
  // False ends the despeckle with ST_NO_MEMORY.
  bool (*filled_region)(void* context, int32_t x, int32_t y);
};

// Despeckles picture in place, in time linear in its pixels and memory
// linear in its width beside the regions it changes. ST_OK, or
// ST_NO_MEMORY. changes may be null.
int16_t despeckle(bitmap& picture, uint32_t n, const despeckle_changes* changes);

}  // namespace quiltra
