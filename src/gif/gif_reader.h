// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// GIF stream reader: header, global colour table, extensions, the first
// image descriptor; hands the image data to the LZW decoder.
#include <cstdint>
#include <memory>

#include "common/status.h"
#include "common/row_consumer.h"
#include "gif/gif_input.h"
#include "gif/lzw_decoder.h"

namespace quiltra {

struct gif_reader_state {
  uint8_t gif_header[13];
  // The colour table read last (the global one, then the image's local
  // one) and its number of entries: the table in force for the image.
  uint8_t colour_table[768];
  int16_t colour_entries;
  // The transparent index that the graphic control extension before the
  // image names, or -1 for none.
  int16_t transparent_index = -1;
  uint8_t image_descriptor[9];
  // Made with the first image: a PNG's run (the state is part of every
  // run) does not clear its 64 KB.
  std::unique_ptr<lzw_state> lzw;
  // What the scene kind allows: the widest logical screen and whether a
  // global colour table is required. The driver sets it for each run.
  run_limits limits = dkb_limits;
};

// Reads up to and including the first image. A logical screen wider than
// reader.limits.max_screen_width is ST_TOO_LARGE; a stream without a global
// colour table is ST_READ_GIF when reader.limits.needs_global_table. The
// first image's local colour table is skipped, its sizes must be 1 to 32767
// (ST_READ_GIF for 0, ST_TOO_LARGE above), and rows.begin_image is called
// just before its data is decoded, then rows.begin_colours when it is set,
// with the colour table in force. ST_OK when the trailer comes first;
// otherwise the decoder's result or a negative status.
int16_t read_gif_stream(gif_reader_state& reader, gif_input& input, const row_consumer& rows);

}  // namespace quiltra
