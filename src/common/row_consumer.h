// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the decoded picture goes. The driver binds this to the chopper, or
// to the pixel stage in front of it, so that the picture readers (GIF, PNG)
// know nothing of shapes.
#include <cstdint>

namespace quiltra {

// A pixel's colour at its source's precision: red, green, blue and alpha,
// 16 bits each, red highest. An 8-bit source keeps its 8-bit values (its
// maximum is 255), a 16-bit one its 16-bit values.
using pixel_rgba = uint64_t;

constexpr pixel_rgba make_rgba(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
  return pixel_rgba{red} << 48 | pixel_rgba{green} << 32 | pixel_rgba{blue} << 16 | alpha;
}
constexpr uint32_t rgba_red(pixel_rgba c) { return static_cast<uint32_t>(c >> 48) & 0xFFFF; }
constexpr uint32_t rgba_green(pixel_rgba c) { return static_cast<uint32_t>(c >> 32) & 0xFFFF; }
constexpr uint32_t rgba_blue(pixel_rgba c) { return static_cast<uint32_t>(c >> 16) & 0xFFFF; }
constexpr uint32_t rgba_alpha(pixel_rgba c) { return static_cast<uint32_t>(c) & 0xFFFF; }

// What a picture's pixels are, for a consumer that asked for colours.
struct picture_colours {
  // Indexed (a GIF): the rows are palette indices and come through
  // take_row; today's rule takes a pixel as solid when its index differs
  // from the top-left pixel's. Otherwise (a PNG) the rows are colours and
  // come through take_colour_row; today's rule compares them whole, every
  // pixel of alpha 0 being one colour whatever its red, green and blue.
  bool indexed;
  // Bits a channel: 8, or 16 for a PNG of 16-bit samples.
  uint8_t depth;
  // Indexed: the colour of each index, from the colour table in force (the
  // image's local one, else the global one); indices beyond the table are
  // opaque black, and the transparent index of the graphic control
  // extension before the image has alpha 0.
  pixel_rgba palette[256];
};

struct row_consumer {
  void* context;
  // Called once, when the image's header has been read whole and accepted
  // (a GIF's first image descriptor, a PNG's IHDR), before any row: the
  // image's width and height.
  void (*begin_image)(void* context, int16_t width, int16_t height);
  // One row of pixel values, left to right, in display order: a GIF's
  // colour indices (or the values of a root map, see begin_colours); for a
  // PNG read without colours, 0 where the pixel has the top-left pixel's
  // colour, 1 elsewhere. A row shorter than the image's width leaves the
  // rest unsupplied. A negative result is a failure status that ends the
  // decoding and is passed on.
  int16_t (*take_row)(void* context, const uint8_t* row, int16_t count);

  // Optional: take_row for a row that the reader knows has the pixels of
  // the row it gave last (a PNG line whose stored bytes are those of the
  // line above), which the consumer may take as such without comparing
  // them. Left null, such a row comes through take_row.
  int16_t (*take_repeated_row)(void* context, const uint8_t* row, int16_t count) = nullptr;

  // Set only by a consumer that needs the pixels' colours: the reader then
  // calls it once, after begin_image and before the first row. For an
  // indexed picture it may return a root map, 256 values that the rows
  // then carry in place of the indices (index i becomes map[i]); null keeps
  // the indices. The map must live until the last row.
  const uint8_t* (*begin_colours)(void* context, const picture_colours& colours) = nullptr;
  // The rows of a picture that is not indexed, once begin_colours asked for
  // colours: count pixels' colours, left to right, in display order.
  int16_t (*take_colour_row)(void* context, const pixel_rgba* row, int16_t count) = nullptr;
};

}  // namespace quiltra
