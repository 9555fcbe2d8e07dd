#pragma once
// One whole conversion, from the GIF bytes to the last scene line, with no
// files of its own: the program, the tests, the fuzzer and the benchmark
// all run it.
#include <cstdint>

#include "bounds/node_table.h"
#include "driver/console.h"
#include "driver/status.h"
#include "gif/gif_input.h"
#include "gif/gif_reader.h"
#include "scene/scene_backend.h"
#include "scene/scene_output.h"
#include "shapes/shape_table.h"

namespace quiltra {

// Everything one conversion owns. It is large: allocate it value-initialised
// (std::make_unique<conversion_run>()), one per conversion.
struct conversion_run {
  run_settings settings;
  scene_language language;  // the scene file's language, DKB unless chosen
  // What the reading allows; left zero (max_shapes 0), the language's own
  // (limits_for). Tests set smaller ones to reach a ceiling quickly.
  run_limits limits;
  gif_reader_state reader;
  shape_state shapes;
  node_table nodes;
};

// Writes the preamble, reads the GIF and, when the reading succeeds, writes
// the rest of the scene, printing the progress lines on the way. The result
// is the reading phase's status: negative on failure, when the caller
// prints its message and drops the scene. The scene text may still sit in
// out's buffer: the caller flushes it.
int16_t run_conversion(conversion_run& run, gif_input& input, scene_output& out,
                       const console& messages);

}  // namespace quiltra
