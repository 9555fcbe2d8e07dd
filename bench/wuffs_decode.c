// SPDX-License-Identifier: GPL-3.0-or-later
// wuffs compiled with its GIF and LZW modules only, and the decode the
// benchmarks compare with.
#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__GIF
#define WUFFS_CONFIG__MODULE__LZW
#include "wuffs-v0.4.c"

#include "wuffs_decode.h"

#include <stdlib.h>

// Decodes the first frame of a GIF in memory to palette indices, in a buffer laid out as the
// palette followed by one byte per canvas pixel. The caller's wuffs_frame owns the decoder and
// that buffer across calls, so it must start zeroed and end with wuffs_frame_free. Pixels are read
// through wuffs_frame_pixels, after a decode that did not return -1.
enum { palette_bytes = WUFFS_BASE__PIXEL_FORMAT__INDEXED__PALETTE_BYTE_LENGTH };

long wuffs_decode_first_frame(struct wuffs_frame* frame, const uint8_t* data, size_t size,
                              int reuse_decoder) {
  if (frame->decoder == NULL || !reuse_decoder) {
    free(frame->decoder);
    frame->decoder = malloc(sizeof__wuffs_gif__decoder());
    if (frame->decoder == NULL) return -1;
  }
  wuffs_gif__decoder* decoder = (wuffs_gif__decoder*)frame->decoder;
  // A decoder must be initialized again before each new stream, even when its memory is reused.
  // The flag spares clearing the large internal buffers on every decode.
  wuffs_base__status status = wuffs_gif__decoder__initialize(
      decoder, sizeof__wuffs_gif__decoder(), WUFFS_VERSION,
      WUFFS_INITIALIZE__LEAVE_INTERNAL_BUFFERS_UNINITIALIZED);
  if (!wuffs_base__status__is_ok(&status)) return -1;

  // The true marks the input as complete, so a cut-off file ends in an error rather than a request
  // for more bytes.
  wuffs_base__io_buffer source = wuffs_base__ptr_u8__reader((uint8_t*)data, size, true);
  wuffs_base__image_config config;
  status = wuffs_gif__decoder__decode_image_config(decoder, &config, &source);
  if (!wuffs_base__status__is_ok(&status)) return -1;
  const uint32_t width = wuffs_base__pixel_config__width(&config.pixcfg);
  const uint32_t height = wuffs_base__pixel_config__height(&config.pixcfg);
  wuffs_base__pixel_config__set(&config.pixcfg, WUFFS_BASE__PIXEL_FORMAT__INDEXED__BGRA_BINARY,
                                WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, width, height);
  // A 256 x 256 canvas needs 1024 + 65536 = 66560 bytes. The buffer only grows, so a smaller
  // picture reuses it.
  const size_t needed = palette_bytes + (size_t)width * height;
  if (needed > frame->capacity) {
    free(frame->memory);
    frame->memory = (uint8_t*)malloc(needed);
    // Capacity falls to 0 with a failed allocation, so that a later call allocates again instead
    // of writing through NULL.
    frame->capacity = frame->memory == NULL ? 0 : needed;
    if (frame->memory == NULL) return -1;
  }
  frame->width = width;
  frame->height = height;
  wuffs_base__pixel_buffer buffer;
  status = wuffs_base__pixel_buffer__set_from_slice(
      &buffer, &config.pixcfg, wuffs_base__make_slice_u8(frame->memory, needed));
  if (!wuffs_base__status__is_ok(&status)) return -1;

  wuffs_base__frame_config frame_config;
  status = wuffs_gif__decoder__decode_frame_config(decoder, &frame_config, &source);
  if (!wuffs_base__status__is_ok(&status)) return -1;
  // The GIF decoder needs no work buffer.
  status = wuffs_gif__decoder__decode_frame(decoder, &buffer, &source, WUFFS_BASE__PIXEL_BLEND__SRC,
                                            wuffs_base__empty_slice_u8(), NULL);
  if (!wuffs_base__status__is_ok(&status)) return -1;
  // The frame may cover only part of the canvas, so its place is kept for finding the rows.
  const wuffs_base__rect_ie_u32 bounds = wuffs_base__frame_config__bounds(&frame_config);
  frame->frame_left = bounds.min_incl_x;
  frame->frame_top = bounds.min_incl_y;
  frame->frame_width = wuffs_base__rect_ie_u32__width(&bounds);
  frame->frame_height = wuffs_base__rect_ie_u32__height(&bounds);
  return (long)frame->frame_width * (long)frame->frame_height;
}

const uint8_t* wuffs_frame_pixels(const struct wuffs_frame* frame) {
  return frame->memory + palette_bytes;
}

// Clearing the pointers and the capacity lets the same struct be decoded into or freed again.
void wuffs_frame_free(struct wuffs_frame* frame) {
  free(frame->decoder);
  free(frame->memory);
  frame->decoder = NULL;
  frame->memory = NULL;
  frame->capacity = 0;
}
