#pragma once
// Where the decoded picture goes. The driver binds this to the chopper, so
// that the GIF input knows nothing of shapes.
#include <cstdint>

namespace quiltra {

struct row_consumer {
  void* context;
  // Called once, when the first image descriptor has been read whole and
  // accepted, before any row: the image's width and height.
  void (*begin_image)(void* context, int16_t width, int16_t height);
  // One row of colour indices, left to right, in display order. A negative
  // result is a failure status that ends the decoding and is passed on.
  int16_t (*take_row)(void* context, const uint8_t* row, int16_t count);
};

}  // namespace quiltra
