// SPDX-License-Identifier: GPL-3.0-or-later
// The POV-Ray 3.7 scene language: boxes by their corners, disks as
// cylinders along z, and one object for the whole picture, since POV-Ray
// bounds its objects by itself and faster than any bounded_by of ours.
#include "scene/scene_backend.h"

#include <cstring>

namespace quiltra {

namespace {

template <size_t N>
void write_literal(scene_output& out, const char (&text)[N]) {
  write_scene_text(out, text, N - 1);
}

constexpr scene_line_form box_line =
    make_scene_line_form("\tbox { <%5.1f, %5.1f, -0.5>, <%5.1f, %5.1f, 0.5> }\n");
constexpr scene_line_form grown_box_line =
    make_scene_line_form("\t\tbox { <%5.1f, %5.1f, -0.5>, <%5.1f, %5.1f, 0.5> }\n");
constexpr scene_line_form cylinder_line =
    make_scene_line_form("\tcylinder { <%5.1f, %5.1f, -0.5>, <%5.1f, %5.1f, 0.5>, %5.1f }\n");
// The unit cube placed as DKB places it: a side of s.1 has no corner
// that one decimal can say.
constexpr scene_line_form cutter_line = make_scene_line_form(
    "\t\tbox { <-0.5, -0.5, -0.5>, <0.5, 0.5, 0.5> scale <%d.1, %d.1, 1.1> "
    "translate <%5.1f, %5.1f, 0.0> }\n");
constexpr scene_line_form test_box_line =
    make_scene_line_form("\t<%5.1f, %5.1f, -0.5>, <%5.1f, %5.1f, 0.5>\n");

constexpr char object_texture[] =
    "\ttexture { quiltra_texture }\n"
    "}\n";

void preamble(scene_output& out) {
  // POV-Ray's own ambient (0.1) and diffuse (0.6) would darken the red.
  write_literal(out,
                "//----------------------------------------------------------------\n"
                "// Output from quiltra utility V1.0 for POV-Ray 3.7\n"
                "//----------------------------------------------------------------\n\n"
                "#declare quiltra_texture = texture {\n"
                "\tpigment { color rgb <1, 0, 0> }\n"
                "\tfinish { ambient 0.3 diffuse 0.7 }\n"
                "}\n\n");
}

void write_exact(scene_output& out, double value) {
  char text[exact_number_capacity];
  write_scene_text(out, text, format_exact_number(value, text));
}

// The picture's coordinates are pixels along x and y and its thickness
// along z; a scale makes them millimetres, and every line before it stays
// as a run without sizes writes it.
void scale(scene_output& out, const model_frame& frame) {
  write_literal(out, "\tscale <");
  write_exact(out, frame.pixel_x);
  write_literal(out, ", ");
  write_exact(out, frame.pixel_y);
  write_literal(out, ", ");
  write_exact(out, frame.thickness);
  write_literal(out, ">\n");
}

// Behind the picture, on its +z side, away from a camera in front of it:
// the whole image from the picture's back face on, as thick as the base
// (in the picture's coordinates, where the thickness is 1).
void plate(scene_output& out, const model_frame& frame) {
  write_literal(out, "\tbox { <");
  write_exact(out, frame.image_left);
  write_literal(out, ", ");
  write_exact(out, frame.image_bottom);
  write_literal(out, ", 0.5>, <");
  write_exact(out, frame.image_right);
  write_literal(out, ", ");
  write_exact(out, frame.image_top);
  write_literal(out, ", ");
  write_exact(out, 0.5 + frame.base / frame.thickness);
  write_literal(out, "> }\n");
}

void test_object(scene_output& out, const shape_state& state, const model_frame& frame) {
  const double half_width = state.picture_width * 0.5;
  const double half_height = state.picture_height * 0.5;
  write_literal(out,
                "// Simple object of actual size - use for quick render test\n"
                "#declare quiltra_test_object = box {\n");
  write_scene_form(out, test_box_line, {-half_width, -half_height, half_width, half_height});
  if (frame_scales(frame)) scale(out, frame);
  write_literal(out, object_texture);
  write_literal(out, "\n");
}

void no_node(scene_output&) {}
void no_node_end(scene_output&, const node_table&, const run_settings&, int16_t) {}

// POV-Ray warns about a union of one member.
void object_begin(scene_output& out, int members) {
  if (members == 1) {
    write_literal(out, "#declare quiltra_object = object {\n");
  } else {
    write_literal(out, "#declare quiltra_object = union {\n");
  }
}

void write_box(scene_output& out, const scene_line_form& form, const scene_solid& solid) {
  // A centre on whole or half pixels, as the shapes' are, and sides of
  // whole pixels: the corners in halves, as they would come out.
  int32_t x;
  int32_t y;
  if (scene_halves_of(solid.x, x) && scene_halves_of(solid.y, y) && x < 99999999 &&
      x > -99999999 && y < 99999999 && y > -99999999 && solid.scale_x >= 0 &&
      solid.scale_x < 1000000 && solid.scale_y >= 0 && solid.scale_y < 1000000) {
    write_scene_halves_form(out, form, {x - solid.scale_x, y - solid.scale_y, x + solid.scale_x,
                                        y + solid.scale_y});
    return;
  }
  const double half_x = solid.scale_x * 0.5;
  const double half_y = solid.scale_y * 0.5;
  write_scene_form(out, form,
                   {solid.x - half_x, solid.y - half_y, solid.x + half_x, solid.y + half_y});
}

void solid(scene_output& out, const scene_solid& solid) {
  switch (solid.kind) {
    case solid_kind::disk:
      // The unit disk's scale is the same both ways: its diameter.
      write_scene_form(out, cylinder_line,
                       {solid.x, solid.y, solid.x, solid.y, solid.scale_x * 0.5});
      break;
    case solid_kind::box:
      write_box(out, box_line, solid);
      break;
    case solid_kind::block_begin:
      write_literal(out, "\tdifference {\n");
      break;
    case solid_kind::grown_box:
      write_box(out, grown_box_line, solid);
      break;
    case solid_kind::cutter:
      write_scene_form(out, cutter_line,
                       {double(solid.scale_x), double(solid.scale_y), solid.x, solid.y});
      break;
    case solid_kind::block_end:
      write_literal(out, "\t}\n");
      break;
  }
}

void object_end(scene_output& out) { write_literal(out, object_texture); }

// A picture without solid pixels still declares its object, as one that
// no ray can hit, so that a scene using it renders without complaint.
void picture_end(scene_output& out, int objects) {
  if (objects != 0) return;
  write_literal(out,
                "// The picture has no solid pixels.\n"
                "#declare quiltra_object = object {\n"
                "\tsphere { <0, 0, 0>, 0 }\n");
  write_literal(out, object_texture);
}

void write_text(scene_output& out, const char* text) {
  write_scene_text(out, text, std::strlen(text));
}

// A channel's value over 255 in three decimals, trailing zeros left out
// (0, 1, 0.2, 0.502): the steps of 1/255 are more than twice a thousandth
// apart, so the value comes back when multiplied by 255 and rounded.
void write_channel(scene_output& out, uint32_t value) {
  const uint32_t thousandths = (value * 2000 + 255) / 510;
  if (thousandths == 0 || thousandths == 1000) {
    write_literal(out, thousandths == 0 ? "0" : "1");
    return;
  }
  char text[6] = {'0', '.', static_cast<char>('0' + thousandths / 100),
                  static_cast<char>('0' + thousandths / 10 % 10),
                  static_cast<char>('0' + thousandths % 10), '\0'};
  size_t length = 5;
  while (text[length - 1] == '0') --length;
  write_scene_text(out, text, length);
}

void write_srgb(scene_output& out, uint32_t colour) {
  write_literal(out, "<");
  write_channel(out, colour >> 16 & 0xFF);
  write_literal(out, ", ");
  write_channel(out, colour >> 8 & 0xFF);
  write_literal(out, ", ");
  write_channel(out, colour & 0xFF);
  write_literal(out, ">");
}

// The finish and every part's texture, each declared only where the scene
// that includes the file has not declared it already, so that it can
// change every part or one.
void part_looks(scene_output& out, const colour_parts& parts) {
  write_literal(out,
                "#ifndef (quiltra_finish)\n"
                "#declare quiltra_finish = finish { ambient 0.3 diffuse 0.7 }\n"
                "#end\n");
  for (uint32_t p = 0; p < parts.count; ++p) {
    const char* name = parts.part[p].name;
    write_literal(out, "#ifndef (quiltra_colour_");
    write_text(out, name);
    write_literal(out, ")\n#declare quiltra_colour_");
    write_text(out, name);
    write_literal(out, " = texture { pigment { color srgb ");
    write_srgb(out, parts.part[p].colour);
    write_literal(out, " } finish { quiltra_finish } }\n#end\n");
  }
  write_literal(out, "\n");
}

// A part's geometry, without a texture.
void part_begin(scene_output& out, const colour_part& part, int members) {
  write_literal(out, "#declare quiltra_part_");
  write_text(out, part.name);
  if (members == 1) {
    write_literal(out, " = object {\n");
  } else {
    write_literal(out, " = union {\n");
  }
}

void part_end(scene_output& out) { write_literal(out, "}\n\n"); }

void write_textured_part(scene_output& out, const colour_part& part) {
  write_literal(out, "object { quiltra_part_");
  write_text(out, part.name);
  write_literal(out, " texture { quiltra_colour_");
  write_text(out, part.name);
  write_literal(out, " } }\n");
}

// POV-Ray warns about a union of one member: one part stands alone.
void parts_object(scene_output& out, const colour_parts& parts) {
  if (parts.count == 1) {
    write_literal(out, "#declare quiltra_object = ");
    write_textured_part(out, parts.part[0]);
    return;
  }
  write_literal(out, "#declare quiltra_object = union {\n");
  for (uint32_t p = 0; p < parts.count; ++p) {
    write_literal(out, "\t");
    write_textured_part(out, parts.part[p]);
  }
  write_literal(out, "}\n");
}

}  // namespace

const scene_backend pov_scene_backend = {
    .nests = false,
    .preamble = preamble,
    .test_object = test_object,
    .node_begin = no_node,
    .node_end = no_node_end,
    .object_begin = object_begin,
    .solid = solid,
    .object_end = object_end,
    .picture_end = picture_end,
    .part_looks = part_looks,
    .part_begin = part_begin,
    .part_end = part_end,
    .parts_object = parts_object,
    .plate = plate,
    .scale = scale,
};

}  // namespace quiltra
