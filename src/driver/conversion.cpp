#include "driver/conversion.h"

#include "bounds/assignment.h"
#include "scene/scene_writer.h"
#include "shapes/centring.h"
#include "shapes/chopper.h"

namespace quiltra {

namespace {

// The decoded picture goes straight to the chopper. A refused run list
// shows at the first row, which asks for it again.
void begin_image(void* context, int16_t width, int16_t height) {
  begin_chopping(*static_cast<shape_state*>(context), width, height);
}

int16_t take_row(void* context, const uint8_t* row, int16_t count) {
  return chop_scan_line(*static_cast<shape_state*>(context), row, count);
}

}  // namespace

int16_t run_conversion(conversion_run& run, gif_input& input, scene_output& out,
                       const console& messages) {
  const scene_backend& backend = scene_backend_for(run.language);
  const run_limits limits = run.limits.max_shapes != 0 ? run.limits : limits_for(run.language);
  run.reader.limits = limits;
  run.shapes.limits = limits;
  // The preamble goes out before a single byte of the GIF is read.
  write_scene_preamble(out, backend);
  print(messages, "Reading and chopping gif file...\n");
  const row_consumer rows{&run.shapes, begin_image, take_row};
  const int16_t status = read_gif_stream(run.reader, input, rows);
  if (status < 0) return status;

  centre_scene(run.shapes);
  print(messages, "Determining bound areas with nesting...\n");
  compute_node_regions(run.nodes, run.shapes);
  // Only a nesting language reads the nodes: /N changes nothing elsewhere.
  if (backend.nests) assign_shapes_to_nodes(run.shapes.shapes, run.nodes, run.settings);
  write_test_object(out, backend, run.shapes);
  print(messages, run.language == scene_language::pov ? "Writing POV-Ray lines to output file...\n"
                                                      : "Writting DKB lines to output file...\n");
  const int16_t written =
      emit_composite_tree(out, backend, run.nodes, run.shapes.shapes, run.settings);
  return written < 0 ? written : status;
}

}  // namespace quiltra
