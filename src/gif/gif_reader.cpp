// SPDX-License-Identifier: GPL-3.0-or-later
#include "gif/gif_reader.h"

#include <cstring>

#include "common/status.h"

namespace quiltra {

namespace {

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Colours play no part in the scene: a table is read only to get past it.
// flags holds the table's size in its three low bits.
bool skip_colour_table(gif_reader_state& reader, gif_input& input, uint8_t flags) {
  const size_t bytes = (size_t{1} << ((flags & 7) + 1)) * 3;
  return read_gif_block(input, reader.colour_table, bytes) == bytes;
}

// The label and the sub-blocks, unexamined. False at end of file.
bool skip_extension(gif_input& input) {
  read_gif_byte(input);
  for (;;) {
    int16_t length = read_gif_byte(input);
    if (length == 0) return true;
    if (length < 0) return false;
    while (length-- > 0) read_gif_byte(input);
  }
}

int16_t read_first_image(gif_reader_state& reader, gif_input& input, const row_consumer& rows) {
  uint8_t* descriptor = reader.image_descriptor;
  if (read_gif_block(input, descriptor, 9) < 9) return ST_READ_GIF;
  const uint8_t flags = descriptor[8];
  if ((flags & 0x80) != 0 && !skip_colour_table(reader, input, flags)) return ST_READ_GIF;
  const auto width = static_cast<int16_t>(descriptor[4] | descriptor[5] << 8);
  const auto height = static_cast<int16_t>(descriptor[6] | descriptor[7] << 8);
  if (width == 0 || height == 0) return ST_READ_GIF;
  // Sizes above 32767 do not fit the 16-bit counts of rows and shapes.
  if (width < 0 || height < 0) return ST_TOO_LARGE;
  if (rows.begin_image != nullptr) rows.begin_image(rows.context, width, height);
  return lzw_decode_image(reader.lzw, input, width, height, (flags & 0x40) != 0, rows);
}

}  // namespace

int16_t read_gif_stream(gif_reader_state& reader, gif_input& input, const row_consumer& rows) {
  const uint8_t* header = reader.gif_header;
  if (read_gif_block(input, reader.gif_header, sizeof reader.gif_header) <
      sizeof reader.gif_header) {
    return ST_READ_GIF;
  }
  if (std::memcmp(header, "GIF", 3) != 0) return ST_READ_GIF;
  if (!is_digit(header[3]) || !is_digit(header[4]) || header[5] < 'A' || header[5] > 'z') {
    return ST_READ_GIF;
  }
  if ((header[6] | header[7] << 8) > reader.limits.max_screen_width) return ST_TOO_LARGE;
  const uint8_t flags = header[10];
  // The DKB side requires a global colour table, although the format allows
  // none; colours play no part in the scene, so the others do without.
  if ((flags & 0x80) == 0) {
    if (reader.limits.needs_global_table) return ST_READ_GIF;
  } else if (!skip_colour_table(reader, input, flags)) {
    return ST_READ_GIF;
  }

  for (;;) {
    int16_t introducer = read_gif_byte(input);
    if (introducer == '!') {
      if (!skip_extension(input)) return ST_OPEN_GIF;
    } else if (introducer == ',') {
      // Only the first image is read; nothing after it.
      return read_first_image(reader, input, rows);
    } else if (introducer == ';') {
      return ST_OK;
    } else {
      return ST_OPEN_GIF;
    }
  }
}

}  // namespace quiltra
