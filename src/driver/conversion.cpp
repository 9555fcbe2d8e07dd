// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver/conversion.h"

#include "bounds/assignment.h"
#include "mesh/mesh_builder.h"
#include "mesh/mesh_writer.h"
#include "png/png_reader.h"
#include "scene/scene_prism.h"
#include "scene/scene_writer.h"
#include "shapes/centring.h"
#include "shapes/chopper.h"
#include "trace/traced_mesh.h"
#include "trace/tracer.h"

namespace quiltra {

namespace {

// The decoded picture goes straight to the chopper.
void begin_image(void* context, int16_t width, int16_t height) {
  start_scene_extents(*static_cast<shape_state*>(context), width, height);
}

int16_t take_row(void* context, const uint8_t* row, int16_t count) {
  return chop_scan_line(*static_cast<shape_state*>(context), row, count);
}

// The reading phase of every scene kind: the format from the first bytes,
// its progress line, and the picture chopped into shapes.
int16_t read_and_chop(conversion_run& run, gif_input& input, const run_limits& limits,
                      const console& messages) {
  run.format = detect_picture_format(input);
  print(messages, run.format == picture_format::png ? "Reading and chopping png file...\n"
                                                    : "Reading and chopping gif file...\n");
  const row_consumer rows{&run.shapes, begin_image, take_row};
  return read_picture(run.reader, input, run.format, limits, rows);
}

// --trace: the outline of the rectangles traced into curves, as prisms or
// as the mesh of the curves flattened. DKB text has no traced form.
int16_t build_traced(conversion_run& run) {
  const shape_table* const silhouette[] = {&run.shapes.shapes};
  std::vector<traced_outline> stack;
  const int16_t traced = trace_stack(silhouette, stack);
  if (traced < 0) return traced;
  return build_traced_mesh(run.mesh, run.shapes, stack, {});
}

int16_t write_traced(conversion_run& run, scene_output& out) {
  traced_outline outline;
  const int16_t traced = trace_shapes(run.shapes.shapes, outline);
  if (traced < 0) return traced;
  write_traced_object(out, outline);
  return ST_OK;
}

// A mesh has nothing to write before the picture is known: its header
// counts the triangles. Nesting changes nothing in it.
int16_t run_mesh_conversion(conversion_run& run, const mesh_format& format, gif_input& input,
                            const run_limits& limits, scene_output& out,
                            const console& messages) {
  const int16_t status = read_and_chop(run, input, limits, messages);
  if (status < 0) return status;

  centre_scene(run.shapes);
  print(messages, "Determining bound areas with nesting...\n");
  print(messages, format.progress_line);
  const int16_t built =
      run.model.trace ? build_traced(run) : build_mesh(run.mesh, run.shapes, run.settings);
  if (built < 0) return built;
  const int16_t written = format.write(out, run.mesh);
  return written < 0 ? written : status;
}

}  // namespace

picture_format detect_picture_format(gif_input& input) {
  const size_t have = peek_gif_input(input, sizeof png_signature);
  return is_png_signature(input.pos, have) ? picture_format::png : picture_format::gif;
}

int16_t read_picture(gif_reader_state& reader, gif_input& input, picture_format format,
                     const run_limits& limits, const row_consumer& rows) {
  if (format == picture_format::png) return read_png_stream(input, limits.max_screen_width, rows);
  reader.limits = limits;
  return read_gif_stream(reader, input, rows);
}

int16_t run_conversion(conversion_run& run, gif_input& input, scene_output& out,
                       const console& messages) {
  const run_limits limits = run.limits.max_shapes != 0 ? run.limits : limits_for(run.language);
  run.shapes.limits = limits;
  if (const mesh_format* format = mesh_format_for(run.language)) {
    return run_mesh_conversion(run, *format, input, limits, out, messages);
  }
  const scene_backend& backend = scene_backend_for(run.language);
  // The preamble goes out before a single byte of the picture is read.
  write_scene_preamble(out, backend);
  const int16_t status = read_and_chop(run, input, limits, messages);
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
      run.model.trace && run.language == scene_language::pov
          ? write_traced(run, out)
          : emit_composite_tree(out, backend, run.nodes, run.shapes.shapes, run.settings);
  return written < 0 ? written : status;
}

}  // namespace quiltra
