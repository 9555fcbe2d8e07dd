// SPDX-License-Identifier: GPL-3.0-or-later
// The DKB scene language: declared unit solids placed by SCALE and
// TRANSLATE, and nested COMPOSITE blocks each closed by a bounding box.
#include "scene/scene_backend.h"
#include "scene/scene_writer.h"

namespace quiltra {

namespace {

// Writes a string literal without its terminator.
template <size_t N>
void write_literal(scene_output& out, const char (&text)[N]) {
  // N counts the terminator of the literal, so a char buffer only partly filled must not be passed
  // here: all of it but the last byte would be written.
  write_scene_text(out, text, N - 1);
}

// Values go in as scale x, scale y, centre x, centre y. %d prints a whole scale and the template
// adds its ".0", so scale 7 at 3.5 gives SCALE <7.0 7.0 1.0> TRANSLATE <  3.5   3.5 0.0>. SCALE
// stands before TRANSLATE because the unit solid is centred on the origin; the other way round the
// centre would be scaled as well.
constexpr scene_line_form disk_line = make_scene_line_form(
    "\t\t\tINTERSECTION quiltra_disk SCALE <%d.0 %d.0 1.0> TRANSLATE <%5.1f %5.1f 0.0> "
    "END_INTERSECTION\n");
constexpr scene_line_form box_line = make_scene_line_form(
    "\t\t\tINTERSECTION quiltra_square SCALE <%d.0 %d.0 1.0> TRANSLATE <%5.1f %5.1f 0.0> "
    "END_INTERSECTION\n");
// The tenth is literal text behind the whole scale: 3 becomes 3.1, which holds only for scales of
// 0 and up. INVERSE turns the cutter inside out, so intersecting the block with it takes the
// cutter's volume away.
constexpr scene_line_form cut_line = make_scene_line_form(
    "\t\t\t\tINTERSECTION quiltra_square SCALE <%d.1 %d.1 1.1> TRANSLATE <%5.1f %5.1f 0.0> INVERSE "
    "END_INTERSECTION\n");
// 1.1 in z leaves 0.05 on either face of solids that are 1 thick.
constexpr scene_line_form size_line = make_scene_line_form("\t\t\tSCALE <%5.1f %5.1f 1.1> {BS1}\n");
constexpr scene_line_form centre_line = make_scene_line_form("\t\t\tTRANSLATE <%5.1f %5.1f 0.0>\n");

// Must come first, as all later lines refer to these names. The six planes lie 0.5 from the
// origin, giving a cube of side 1; the quadric is x*x + y*y = 0.25, a radius of 0.5, cut to
// thickness 1 by two planes.
void preamble(scene_output& out) {
  write_literal(out,
                "{----------------------------------------------------------------}\n"
                "{ Output from quiltra utility V1.0                               }\n"
                "{----------------------------------------------------------------}\n\n"
                "DECLARE quiltra_texture = \n"
                "TEXTURE\n"
                "\tAMBIENT 0.3\n"
                "\tDIFFUSE 0.7\n"
                "\tCOLOR RED 1.0 GREEN 0.0 BLUE 0.0\n"
                "END_TEXTURE\n\n"
                "DECLARE quiltra_square = \n"
                "INTERSECTION\n"
                "\tPLANE <0.0 0.0 1.0> 0.5 END_PLANE\n"
                "\tPLANE <0.0 0.0 -1.0> 0.5 END_PLANE\n"
                "\tPLANE <0.0 1.0 0.0> 0.5 END_PLANE\n"
                "\tPLANE <0.0 -1.0 0.0> 0.5 END_PLANE\n"
                "\tPLANE <1.0 0.0 0.0> 0.5 END_PLANE\n"
                "\tPLANE <-1.0 0.0 0.0> 0.5 END_PLANE\n"
                "END_INTERSECTION\n\n"
                "DECLARE quiltra_disk = \n"
                "INTERSECTION\n"
                "\tQUADRIC <1.0 1.0 0.0><0.0 0.0 0.0><0.0 0.0 0.0> -0.25 END_QUADRIC\n"
                "\tPLANE <0.0 0.0 -1.0> 0.5 END_PLANE\n"
                "\tPLANE <0.0 0.0 1.0> 0.5 END_PLANE\n"
                "END_INTERSECTION\n\n");
}

void test_object(scene_output& out, const shape_state& state, const model_frame&) {
  write_literal(out,
                "{ Simple object of actual size - use for quick render test }\n"
                "DECLARE quiltra_test_object = \n"
                "OBJECT\n");
  write_scene_line(out, "\tINTERSECTION quiltra_square SCALE <%5.1f %5.1f 1.0> END_INTERSECTION\n",
                   {state.picture_width, state.picture_height});
  // The last line leaves the declaration of quiltra_object open. The root's COMPOSITE completes
  // it, so nothing else may be written between this call and the root's node_begin.
  write_literal(out,
                "\tTEXTURE\n"
                "\t\tquiltra_texture\n"
                "\tEND_TEXTURE\n"
                "END_OBJECT\n\n"
                "DECLARE quiltra_object = \n");
}

void node_begin(scene_output& out) { write_literal(out, "COMPOSITE\n"); }

// A block that holds nothing (the root of a picture without a shape) is
// closed without bounds: the DKB ray tracer crashes on a COMPOSITE whose
// bound encloses nothing, and takes an empty one.
void node_end(scene_output& out, const node_table& nodes, const run_settings& settings,
              int16_t node) {
  if (nodes.member_count[node] != 0) emit_node_bounds(out, nodes, settings, node);
  write_literal(out, "END_COMPOSITE\n");
}

// DKB takes a union of any number of solids.
void object_begin(scene_output& out, int) { write_literal(out, "\tOBJECT\n\t\tUNION\n"); }

void solid(scene_output& out, const scene_solid& solid) {
  // Widened by name: the forms take a list of doubles, and an int variable inside braces would be
  // a narrowing error.
  const double scale_x = solid.scale_x;
  const double scale_y = solid.scale_y;
  switch (solid.kind) {
    case solid_kind::disk:
      write_scene_form(out, disk_line, {scale_x, scale_y, solid.x, solid.y});
      break;
    // Inside a block the grown box is simply the first member of the open INTERSECTION, so it
    // needs no line of its own.
    case solid_kind::box:
    case solid_kind::grown_box:
      write_scene_form(out, box_line, {scale_x, scale_y, solid.x, solid.y});
      break;
    case solid_kind::block_begin:
      write_literal(out, "\t\t\tINTERSECTION\n");
      break;
    case solid_kind::cutter:
      write_scene_form(out, cut_line, {scale_x, scale_y, solid.x, solid.y});
      break;
    case solid_kind::block_end:
      write_literal(out, "\t\t\tEND_INTERSECTION\n");
      break;
  }
}

// Closes the UNION and the OBJECT that object_begin opened; the one texture covers all the solids
// between.
void object_end(scene_output& out) {
  write_literal(out,
                "\t\tEND_UNION\n"
                "\t\tTEXTURE\n"
                "\t\t\tquiltra_texture\n"
                "\t\tEND_TEXTURE\n"
                "\tEND_OBJECT\n");
}

// The root's block already closes the declaration.
void picture_end(scene_output&, int) {}

}  // namespace

// Scales the unit cube to the node's extent plus a margin and moves it to the middle. For x from
// 10 to 30, dx is 20, cx is 20 and the width is 21.1.
void emit_node_bounds(scene_output& out, const node_table& nodes, const run_settings& settings,
                      int16_t node) {
  const float dx = static_cast<float>(static_cast<double>(nodes.x_max[node]) - nodes.x_min[node]);
  const float dy = static_cast<float>(static_cast<double>(nodes.y_max[node]) - nodes.y_min[node]);
  const float cx = static_cast<float>(nodes.x_min[node] + dx * 0.5);
  const float cy = static_cast<float>(nodes.y_max[node] - dy * 0.5);
  write_literal(out,
                "\tBOUNDED_BY\n"
                "\t\tINTERSECTION\n"
                "\t\t\tquiltra_square\n");
  // 0.55 of margin a side, and s more when smoothing grows the shapes.
  double width = dx + 1.1;
  double height = dy + 1.1;
  // Each side grows by the smooth level, hence twice that in all: at level 2 an extent of 20 gives
  // 4 + 20 + 1.1 = 25.1.
  if (settings.smooth_level != 0) {
    const double grow = 2 * settings.smooth_level;
    width = (grow + dx) + 1.1;
    height = (grow + dy) + 1.1;
  }
  write_scene_form(out, size_line, {width, height});
  write_scene_form(out, centre_line, {double(cx), double(cy)});
  write_literal(out,
                "\t\tEND_INTERSECTION\n"
                "\tEND_BOUND\n");
}

// The members for colours, plate and scale are not set and stay null, so a caller has to test them
// before calling.
const scene_backend dkb_scene_backend = {
    .nests = true,
    .preamble = preamble,
    .test_object = test_object,
    .node_begin = node_begin,
    .node_end = node_end,
    .object_begin = object_begin,
    .solid = solid,
    .object_end = object_end,
    .picture_end = picture_end,
};

}  // namespace quiltra
