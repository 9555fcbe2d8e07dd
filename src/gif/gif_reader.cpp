// SPDX-License-Identifier: GPL-3.0-or-later
#include "gif/gif_reader.h"

#include <cstring>
#include <new>

#include "common/status.h"

namespace quiltra {

namespace {

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// A table is kept only for the runs that ask for colours; the last one read
// is the one in force. flags holds the table's size in its three low bits.
bool read_colour_table(gif_reader_state& reader, gif_input& input, uint8_t flags) {
  const size_t entries = size_t{1} << ((flags & 7) + 1);
  reader.colour_entries = static_cast<int16_t>(entries);
  return read_gif_block(input, reader.colour_table, entries * 3) == entries * 3;
}

constexpr int16_t graphic_control_label = 0xF9;
constexpr int16_t plain_text_label = 0x01;

// The label and the sub-blocks; of a graphic control extension, the
// transparent index is kept for the image that follows it. False at end of
// file.
bool skip_extension(gif_reader_state& reader, gif_input& input) {
  const int16_t label = read_gif_byte(input);
  // Plain text is drawn too: an extension before it was its own.
  if (label == plain_text_label) reader.transparent_index = -1;
  bool first = true;
  for (;;) {
    int16_t length = read_gif_byte(input);
    if (length == 0) return true;
    if (length < 0) return false;
    if (first && label == graphic_control_label && length >= 4) {
      // Packed fields (bit 0: a transparent index is given), the delay,
      // the index.
      const int16_t packed = read_gif_byte(input);
      read_gif_byte(input);
      read_gif_byte(input);
      const int16_t index = read_gif_byte(input);
      if (index < 0) return false;
      reader.transparent_index = (packed & 1) != 0 ? index : int16_t{-1};
      length = static_cast<int16_t>(length - 4);
    }
    first = false;
    while (length-- > 0) read_gif_byte(input);
  }
}

// The colours of the table in force, for a run that asked for them.
const uint8_t* begin_colours(const gif_reader_state& reader, const row_consumer& rows) {
  picture_colours colours;
  colours.indexed = true;
  colours.depth = 8;
  for (int i = 0; i < 256; ++i) {
    const uint8_t* entry = reader.colour_table + 3 * i;
    colours.palette[i] = i < reader.colour_entries ? make_rgba(entry[0], entry[1], entry[2], 255)
                                                   : make_rgba(0, 0, 0, 255);
  }
  if (reader.transparent_index >= 0) {
    colours.palette[reader.transparent_index] &= ~pixel_rgba{0xFFFF};
  }
  return rows.begin_colours(rows.context, colours);
}

int16_t read_first_image(gif_reader_state& reader, gif_input& input, const row_consumer& rows) {
  uint8_t* descriptor = reader.image_descriptor;
  if (read_gif_block(input, descriptor, 9) < 9) return ST_READ_GIF;
  const uint8_t flags = descriptor[8];
  if ((flags & 0x80) != 0 && !read_colour_table(reader, input, flags)) return ST_READ_GIF;
  const auto width = static_cast<int16_t>(descriptor[4] | descriptor[5] << 8);
  const auto height = static_cast<int16_t>(descriptor[6] | descriptor[7] << 8);
  if (width == 0 || height == 0) return ST_READ_GIF;
  // Sizes above 32767 do not fit the 16-bit counts of rows and shapes.
  if (width < 0 || height < 0) return ST_TOO_LARGE;
  if (rows.begin_image != nullptr) rows.begin_image(rows.context, width, height);
  lzw_output output{};
  if (rows.begin_colours != nullptr) {
    output.root_map = begin_colours(reader, rows);
    // Without a map the rows keep their indices, also when interlaced.
    output.keep_indices = output.root_map == nullptr;
  }
  if (reader.lzw == nullptr) {
    reader.lzw.reset(new (std::nothrow) lzw_state());
    if (reader.lzw == nullptr) return ST_NO_MEMORY;
  }
  return lzw_decode_image(*reader.lzw, input, width, height, (flags & 0x40) != 0, rows, output);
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
  // none; the others do without (every index is then black).
  if ((flags & 0x80) == 0) {
    if (reader.limits.needs_global_table) return ST_READ_GIF;
  } else if (!read_colour_table(reader, input, flags)) {
    return ST_READ_GIF;
  }

  for (;;) {
    int16_t introducer = read_gif_byte(input);
    if (introducer == '!') {
      if (!skip_extension(reader, input)) return ST_OPEN_GIF;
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
