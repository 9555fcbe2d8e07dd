// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// LZW decoder of the first image: codes in, rows of colour indices out.
#include <cstdint>

#include "common/row_consumer.h"
#include "gif/gif_input.h"

namespace quiltra {

// Decoder state of one run. Zero it before the first use (value-initialise
// the owning object); the tables are never reset between clear codes.
struct lzw_state {
  int16_t clear_code;
  int16_t end_code;
  int16_t first_free_code;
  int16_t next_free_code;
  int16_t code_width;
  int16_t width_limit;

  // Code reader: the bits taken from the data and not yet used, lowest
  // first, and the current sub-block.
  uint64_t bit_buffer;
  int16_t bit_count;
  int16_t block_pos;
  int16_t block_length;
  uint8_t block_buffer[256];

  // The table as the data defines it: each entry is the string of its
  // prefix code followed by its suffix pixel.
  uint16_t prefix_table[4096];
  uint8_t suffix_table[4096];

  // The same strings, kept so that they can be written eight pixels at a
  // time: the length of each entry's string, 0 when its prefix chain cannot
  // be trusted (corrupt codes); its last one to eight pixels; and the code
  // whose string is all the pixels before those, a multiple of eight long.
  // Valid for the roots and for the entries made since the last clear code;
  // string_length is 0 from next_free_code on.
  uint16_t string_length[4096];
  uint16_t block_prefix[4096];
  uint8_t string_tail[4096][8];

  // Strings of untrusted entries are built here backwards, pixel by pixel.
  uint8_t decode_stack[4096];
};

// root_map: the pixel each root stands for, by its low 8 bits; null for
// the root's own low 8 bits.
void lzw_init_codes(lzw_state& lzw, int16_t code_size, const uint8_t* root_map = nullptr);
// The next code, 0 to 4095, or the negative result of a failed byte read.
int16_t lzw_read_code(lzw_state& lzw, gif_input& input);

// What the decoded pixels become. Value-initialised: the palette indices,
// and an interlaced image held as one bit per pixel against its first pixel.
struct lzw_output {
  // The value each index stands for (index i becomes root_map[i]), written
  // by the decoder as it writes the index, at no cost: a consumer that
  // needs one bit of each index has it decided before the first code. The
  // map's values are 0 and 1, and an interlaced image is then held as one
  // bit per pixel, its value (the pixels not supplied taking the first
  // pixel's).
  const uint8_t* root_map;
  // An interlaced image held as one byte per pixel, its index, so that the
  // rows keep their indices (the pixels the data did not supply taking the
  // first pixel's).
  bool keep_indices;
};

// Reads the code-size byte and the image data that follow the image
// descriptor and delivers at most height rows of width pixels to rows; it
// stops reading once the last row is complete, and pixels beyond the image
// are ignored. An end code before that delivers the short last row.
// interlaced: the rows are stored in the four interlace passes and are
// delivered in display order after the whole image has been decoded, the
// pixels that the data did not supply taking the first pixel's value; the
// rows below the last one with a supplied pixel are not delivered. The
// image is held as one bit per pixel, solid or background, against its first
// pixel, so its rows come out as 0 (background) and 1 (solid).
// output changes the pixels' values and how an interlaced image is held.
// Result: 0, or the consumer's result for a short last row (1), on success;
// else a negative status: ST_OPEN_GIF (end of file at the code-size byte),
// ST_BAD_CODE_SIZE, ST_NO_MEMORY, ST_READ_GIF (the data ends before the
// image is complete, or a looping prefix chain), or the consumer's own.
int16_t lzw_decode_image(lzw_state& lzw, gif_input& input, int16_t width, int16_t height,
                         bool interlaced, const row_consumer& rows,
                         const lzw_output& output = {});

}  // namespace quiltra
