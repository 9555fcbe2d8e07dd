// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the decoded picture goes. The driver binds this to the chopper, so
// that the picture readers (GIF, PNG) know nothing of shapes.
#include <cstdint>

namespace quiltra {

struct row_consumer {
  void* context;
  // Called once, when the image's header has been read whole and accepted
  // (a GIF's first image descriptor, a PNG's IHDR), before any row: the
  // image's width and height.
  void (*begin_image)(void* context, int16_t width, int16_t height);
  // One row of colour indices (for a PNG: 0 where the pixel has the top-left
  // pixel's colour, 1 elsewhere), left to right, in display order. A negative
  // result is a failure status that ends the decoding and is passed on.
  int16_t (*take_row)(void* context, const uint8_t* row, int16_t count);
};

}  // namespace quiltra
