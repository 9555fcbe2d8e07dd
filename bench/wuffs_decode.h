// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fastest GIF decoder we know of, wuffs (the single-file release in
// ../shared/third-party/wuffs, Apache 2.0), as a comparison point for the
// benchmarks only: the first frame of a GIF in memory, decoded to palette
// indices, one byte per pixel, in a buffer of the picture's size.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Where wuffs decodes to; zero it before the first use, free it with
// wuffs_frame_free. The buffers are kept from one decode to the next.
struct wuffs_frame {
  void* decoder;
  uint8_t* memory;  // the palette (1024 bytes), then width x height indices
  size_t capacity;
  uint32_t width;   // of the whole picture, which holds the first frame
  uint32_t height;
  uint32_t frame_left;  // where the first frame lies in it
  uint32_t frame_top;
  uint32_t frame_width;
  uint32_t frame_height;
};

// Decodes the first frame of the GIF at data; the pixels decoded (the
// frame's width times height), or -1 when wuffs refuses the file. With
// reuse_decoder, the decoder's memory is kept from the last call, as a
// long-running program would; else it is allocated anew, as one run would.
long wuffs_decode_first_frame(struct wuffs_frame* frame, const uint8_t* data, size_t size,
                              int reuse_decoder);

// The palette indices of the picture, row after row (width x height).
const uint8_t* wuffs_frame_pixels(const struct wuffs_frame* frame);

void wuffs_frame_free(struct wuffs_frame* frame);

#ifdef __cplusplus
}
#endif
