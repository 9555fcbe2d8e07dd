// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver/conversion.h"

#include <memory>

#include "bounds/assignment.h"
#include "mesh/mesh_builder.h"
#include "mesh/mesh_writer.h"
#include "pixels/pixel_stage.h"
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

int16_t take_repeated_row(void* context, const uint8_t* row, int16_t count) {
  return chop_repeated_line(*static_cast<shape_state*>(context), row, count);
}

// The reading phase of every scene kind: the format from the first bytes,
// its progress line, and the picture chopped into shapes, centred. A run
// whose options decide what is solid, or ask for colours, goes through the
// pixel stage; every other goes straight to the chopper, as it always has.
int16_t read_and_chop(conversion_run& run, gif_input& input, const run_limits& limits,
                      const console& messages) {
  run.format = detect_picture_format(input);
  print(messages, run.format == picture_format::png ? "Reading and chopping png file...\n"
                                                    : "Reading and chopping gif file...\n");
  if (!needs_pixel_stage(run.model)) {
    row_consumer rows{&run.shapes, begin_image, take_row};
    rows.take_repeated_row = take_repeated_row;
    const int16_t status = read_picture(run.reader, input, run.format, limits, rows);
    if (status >= 0) centre_scene(run.shapes);
    return status;
  }
  pixel_stage stage;
  const bool colours = run.model.colours && carries_colours(run.language);
  int16_t status = start_pixel_stage(stage, run.model, colours, run.shapes, run.parts);
  if (status < 0) return status;
  status = read_picture(run.reader, input, run.format, limits, pixel_stage_consumer(stage));
  if (status < 0) return status;
  const int16_t finished = finish_pixel_stage(stage);
  if (finished < 0) return finished;
  centre_scene(run.shapes);
  centre_parts(run.parts, run.shapes);
  return status;
}

// The frame's plate in mesh units: whole and half pixels are whole units.
mesh_plate plate_of(const model_frame& frame) {
  if (!frame_has_plate(frame)) return mesh_plate{};
  const auto units = [](double pixels) { return static_cast<int32_t>(pixels * mesh_units); };
  return mesh_plate{true, units(frame.image_left), units(frame.image_right),
                    units(frame.image_bottom), units(frame.image_top)};
}

// --trace: the outline of the rectangles traced into curves, as prisms or
// as the mesh of the curves flattened; with colours, the parts' pixels as a
// stack of traces, so that the parts meet without gaps or overlaps. DKB
// text has no traced form.
struct traced_run {
  std::vector<traced_outline> stack;
  uint32_t colours[max_parts];
  uint32_t colour_count = 0;
};

// The parts from first on (all of them, or the silhouette without parts).
int16_t trace_run(const conversion_run& run, traced_run& traced, uint32_t first = 0) {
  const shape_table* tables[max_parts];
  uint32_t count = 0;
  for (; first + count < run.parts.count; ++count) {
    tables[count] = run.parts.part[first + count].shapes;
    traced.colours[count] = run.parts.part[first + count].colour;
  }
  traced.colour_count = count;
  if (run.parts.count == 0) tables[count++] = &run.shapes.shapes;
  return trace_stack(std::span(tables, count), traced.stack);
}

int16_t make_traced_source(const conversion_run& run, std::unique_ptr<mesh_source>& source) {
  traced_run traced;
  const int16_t status = trace_run(run, traced);
  if (status < 0) return status;
  return make_traced_mesh(traced.stack, std::span(traced.colours, traced.colour_count), source,
                          plate_of(run.frame));
}

int16_t write_traced(conversion_run& run, const scene_backend& backend, scene_output& out) {
  // A plate's part without solid pixels of its own is the plate alone: a
  // trace of it would be the next part's trace again, its walls on theirs.
  const bool plate_alone = frame_has_plate(run.frame) && run.parts.count != 0 &&
                           run.parts.part[0].shapes->shape_count == 0;
  traced_run traced;
  const int16_t status = trace_run(run, traced, plate_alone ? 1 : 0);
  if (status < 0) return status;
  if (run.parts.count == 0) {
    write_traced_object(out, traced.stack[0], run.frame);
    return ST_OK;
  }
  backend.part_looks(out, run.parts);
  model_frame frame = run.frame;
  if (plate_alone) {
    backend.part_begin(out, run.parts.part[0], 1);
    backend.plate(out, frame);
    if (frame_scales(frame)) backend.scale(out, frame);
    backend.part_end(out);
    frame.base = 0;  // the plate is written
  }
  if (traced.colour_count != 0) {
    write_traced_parts(out, traced.stack, std::span(traced.colours, traced.colour_count), frame);
  }
  backend.parts_object(out, run.parts);
  return ST_OK;
}

// A mesh has nothing to write before the picture is known: its header
// counts the triangles, and a mesh past the ceiling fails before the
// progress lines, as a picture past the rectangles' ceiling does. Nesting
// changes nothing in it.
struct mesh_progress {
  const console& messages;
  const mesh_format& format;
};

void print_mesh_progress(void* context) {
  const mesh_progress& progress = *static_cast<const mesh_progress*>(context);
  print(progress.messages, "Determining bound areas with nesting...\n");
  print(progress.messages, progress.format.progress_line);
}

int16_t run_mesh_conversion(conversion_run& run, const mesh_format& format, gif_input& input,
                            scene_output& out, const console& messages) {
  const int16_t status = read_phase(run, input, messages);
  if (status < 0) return status;

  mesh_progress progress{messages, format};
  // With colours, one mesh for each part, in part order; else the
  // silhouette's.
  mesh_part_input parts[max_parts];
  const bool colours = run.model.colours && carries_colours(run.language);
  const uint32_t part_count = colours ? run.parts.count : 0;
  for (uint32_t k = 0; k < part_count; ++k) {
    parts[k] = mesh_part_input{run.parts.part[k].shapes, run.parts.part[k].colour};
  }
  std::unique_ptr<mesh_source> source;
  const int16_t made = run.model.trace
                           ? make_traced_source(run, source)
                           : make_picture_mesh(run.shapes, std::span<const mesh_part_input>(parts, part_count),
                                               run.settings, source, plate_of(run.frame));
  if (made < 0) {
    // A builder found missing where the mesh would be written, after its
    // progress lines.
    if (made == ST_NO_MESH_BUILDER) print_mesh_progress(&progress);
    return made;
  }
  const bool solid = run.shapes.shapes.shape_count != 0;
  const mesh_scene scene{&format,
                         run.shapes.limits.max_triangles,
                         solid ? static_cast<int32_t>(run.shapes.picture_width) : 0,
                         solid ? static_cast<int32_t>(run.shapes.picture_height) : 0,
                         run.frame,
                         &progress,
                         print_mesh_progress,
                         run.keep_mesh ? &run.mesh : nullptr,
                         &run.mesh_counts,
                         colours ? run.materials : nullptr,
                         run.material_library};
  const int16_t written = write_mesh_scene(*source, scene, out);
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

int16_t read_phase(conversion_run& run, gif_input& input, const console& messages) {
  const run_limits limits = run.limits.max_shapes != 0 ? run.limits : limits_for(run.language);
  run.shapes.limits = limits;
  const int16_t status = read_and_chop(run, input, limits, messages);
  if (status < 0) return status;
  run.frame = frame_for(run.model, run.shapes);
  // Only a run that made parts has colours to give the plate.
  const bool coloured = run.model.colours && carries_colours(run.language);
  if (coloured && frame_has_plate(run.frame) && !add_plate_part(run.parts)) return ST_NO_MEMORY;
  return status;
}

int16_t run_conversion(conversion_run& run, gif_input& input, scene_output& out,
                       const console& messages) {
  if (const mesh_format* format = mesh_format_for(run.language)) {
    return run_mesh_conversion(run, *format, input, out, messages);
  }
  const scene_backend& backend = scene_backend_for(run.language);
  // The preamble goes out before a single byte of the picture is read.
  write_scene_preamble(out, backend);
  const int16_t status = read_phase(run, input, messages);
  if (status < 0) return status;

  print(messages, "Determining bound areas with nesting...\n");
  compute_node_regions(run.nodes, run.shapes);
  // Only a nesting language reads the nodes: /N changes nothing elsewhere.
  if (backend.nests) assign_shapes_to_nodes(run.shapes.shapes, run.nodes, run.settings);
  write_test_object(out, backend, run.shapes, run.frame);
  print(messages, run.language == scene_language::pov ? "Writing POV-Ray lines to output file...\n"
                                                      : "Writting DKB lines to output file...\n");
  // Colours, where the run made them, as parts; else the silhouette.
  const int16_t written =
      run.model.trace && run.language == scene_language::pov
          ? write_traced(run, backend, out)
      : run.model.colours && backend.parts_object != nullptr
          ? emit_colour_parts(out, backend, run.parts, run.settings, run.frame)
          : emit_composite_tree(out, backend, run.nodes, run.shapes.shapes, run.settings,
                                run.frame);
  return written < 0 ? written : status;
}

}  // namespace quiltra
