// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One whole conversion, from the picture's bytes (GIF or PNG) to the last
// scene line, with no files of its own: the program, the tests, the fuzzer
// and the benchmark all run it.
#include <cstdint>

#include "bounds/node_table.h"
#include "common/model_settings.h"
#include "driver/console.h"
#include "driver/messages.h"
#include "gif/gif_input.h"
#include "gif/gif_reader.h"
#include "mesh/mesh.h"
#include "mesh/mesh_writer.h"
#include "scene/scene_backend.h"
#include "scene/scene_output.h"
#include "shapes/parts.h"
#include "shapes/shape_table.h"
#include "sizing/model_frame.h"

namespace quiltra {

// Everything one conversion owns. It is large: allocate it value-initialised
// (std::make_unique<conversion_run>()), one per conversion.
struct conversion_run {
  run_settings settings;
  model_settings model;  // the long options; value-initialised, the classic run
  scene_language language;  // the scene file's language, DKB unless chosen
  // What the reading allows; left zero (max_shapes 0), the language's own
  // (limits_for). Tests set smaller ones to reach a ceiling quickly.
  run_limits limits;
  picture_format format;    // set by run_conversion from the picture's first bytes
  gif_reader_state reader;
  // The silhouette: every solid pixel, whatever its colour.
  shape_state shapes;
  // With --colours and a scene kind that carries them, the solid pixels of
  // each colour, centred as the silhouette is.
  colour_parts parts;
  // The object's size and plate, once the picture is read (read_phase).
  model_frame frame;
  node_table nodes;
  // Set, the STL or OBJ scene's mesh is kept in mesh for checks after the
  // run (the tests); the program writes it without keeping it.
  bool keep_mesh;
  triangle_mesh mesh;
  mesh_report mesh_counts;  // what the mesh counted before it was written
};

// The format of the picture whose first bytes come next from input: the
// PNG signature means PNG, anything else GIF. Nothing is consumed.
picture_format detect_picture_format(gif_input& input);

// Reads the picture in the given format into rows, within limits (the
// widest screen or image, and for a GIF whether it needs a global colour
// table); the reading phase's status.
int16_t read_picture(gif_reader_state& reader, gif_input& input, picture_format format,
                     const run_limits& limits, const row_consumer& rows);

// The reading phase alone, as run_conversion runs it: the picture's format
// from its first bytes, its progress line, and the picture read and chopped
// into the silhouette (and, with colours, the parts), centred; within the
// run's limits (its language's, unless set). Then the frame of the
// object's size, and with a plate and colours the plate's part first. The
// reading phase's status.
int16_t read_phase(conversion_run& run, gif_input& input, const console& messages);

// Writes the preamble, tells the picture's format, reads the picture and,
// when the reading succeeds, writes the rest of the scene, printing the
// progress lines on the way. The result
// is the reading phase's status: negative on failure, when the caller
// prints its message and drops the scene. The scene text may still sit in
// out's buffer: the caller flushes it.
int16_t run_conversion(conversion_run& run, gif_input& input, scene_output& out,
                       const console& messages);

}  // namespace quiltra
