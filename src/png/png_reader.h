// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PNG input through libspng: the default image of a PNG file, every colour
// type and bit depth, interlaced or not, turned into rows of solid (1) and
// background (0) pixels for the chopper.
#include <cstddef>
#include <cstdint>

#include "common/row_consumer.h"
#include "gif/gif_input.h"

namespace quiltra {

inline constexpr uint8_t png_signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// True when bytes[0, size) starts with the PNG signature.
bool is_png_signature(const uint8_t* bytes, size_t size);

// Reads the PNG from input, signature included. A pixel is solid when its
// colour differs from the top-left pixel's, compared at the file's own
// precision: samples as stored, palette pixels by their entry's RGBA, and
// every fully transparent pixel as one colour. Sides above 32767 are
// ST_TOO_LARGE, and so is a width above max_width; any other fault of the
// file (libspng's errors, a CRC mismatch in the image data or a later
// critical chunk) is ST_READ_GIF. rows.begin_image is called once the header
// and the chunks before the image data have been accepted; the rows follow
// top to bottom, each as soon as it is decoded, or for an interlaced image
// after the last pass. ST_OK, or a negative status (the consumer's own, or
// ST_NO_MEMORY).
int16_t read_png_stream(gif_input& input, int32_t max_width, const row_consumer& rows);

}  // namespace quiltra
