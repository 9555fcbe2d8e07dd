// SPDX-License-Identifier: GPL-3.0-or-later
#include "scene/scene_prism.h"

#include <charconv>
#include <cstring>

#include "scene/scene_backend.h"

namespace quiltra {

namespace {

template <size_t N>
void write_literal(scene_output& out, const char (&text)[N]) {
  write_scene_text(out, text, N - 1);
}

void write_text(scene_output& out, const char* text) {
  write_scene_text(out, text, std::strlen(text));
}

// Four decimals (a twentieth of a thousandth of a pixel off at most),
// without the zeros after the last digit that counts: potrace's points
// are doubles, and the same double always gives the same text, so that
// segments meet exactly.
char* put_number(char* at, double value) {
  char digits[48];
  const std::to_chars_result r =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 4);
  char* end = r.ptr;
  while (end[-1] == '0') --end;
  if (end[-1] == '.') --end;
  if (end - digits == 2 && digits[0] == '-' && digits[1] == '0') {
    *at++ = '0';
    return at;
  }
  std::memcpy(at, digits, static_cast<size_t>(end - digits));
  return at + (end - digits);
}

char* put_point(char* at, const trace_point& p) {
  *at++ = '<';
  at = put_number(at, p.x);
  *at++ = ',';
  *at++ = ' ';
  at = put_number(at, p.y);
  *at++ = '>';
  return at;
}

trace_point along(const trace_point& a, const trace_point& b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// One Bezier segment of the spline: its four points on a line.
void write_segment(scene_output& out, const trace_point (&points)[4], bool last) {
  char line[4 * 2 * 48 + 16];
  char* at = line;
  *at++ = '\t';
  *at++ = '\t';
  for (int k = 0; k < 4; ++k) {
    at = put_point(at, points[k]);
    if (k < 3 || !last) *at++ = ',';
    if (k < 3) *at++ = ' ';
  }
  *at++ = '\n';
  write_scene_text(out, line, static_cast<size_t>(at - line));
}

// A straight side as a Bezier segment: the control points a third of the
// way from each end.
void write_side(scene_output& out, const trace_point& from, const trace_point& to, bool last) {
  const trace_point points[4] = {from, along(from, to, 1.0 / 3), along(from, to, 2.0 / 3), to};
  write_segment(out, points, last);
}

size_t spline_points(const trace_region& region) {
  size_t points = 0;
  for (const trace_ring& ring : region.rings) {
    for (const trace_segment& s : ring.segments) points += s.corner ? 8 : 4;
  }
  return points;
}

// The prism lies in POV-Ray's x-z plane, swept along y: turned by -90
// degrees about x, its points' x and z become the scene's x and y, and its
// heights -z. Every closed curve of the spline bounds the region (POV-Ray
// takes the points inside an odd number of them), and sturm keeps POV-Ray
// 3.7 from missing the cubic walls.
void write_prism(scene_output& out, const trace_region& region, const char* heights) {
  write_literal(out, "\tprism {\n\t\tbezier_spline ");
  write_text(out, heights);
  char count[24];
  const std::to_chars_result r = std::to_chars(count, count + sizeof count, spline_points(region));
  write_scene_text(out, count, static_cast<size_t>(r.ptr - count));
  write_literal(out, ",\n");
  size_t rings_left = region.rings.size();
  for (const trace_ring& ring : region.rings) {
    --rings_left;
    if (ring.segments.empty()) continue;
    trace_point at = ring.segments.back().c[2];
    for (size_t k = 0; k < ring.segments.size(); ++k) {
      const trace_segment& s = ring.segments[k];
      const bool last = rings_left == 0 && k + 1 == ring.segments.size();
      if (s.corner) {
        write_side(out, at, s.c[1], false);
        write_side(out, s.c[1], s.c[2], last);
      } else {
        const trace_point points[4] = {at, s.c[0], s.c[1], s.c[2]};
        write_segment(out, points, last);
      }
      at = s.c[2];
    }
  }
  write_literal(out,
                "\t\tsturm\n"
                "\t\trotate -90*x\n"
                "\t}\n");
}

// The slab's own faces, and for the traces that only cut the first one a
// taller sweep, so that no two caps of a part ever meet in one plane.
constexpr const char slab_heights[] = "-0.5, 0.5, ";
constexpr const char cutting_heights[] = "-1, 1, ";

void write_hex(scene_output& out, uint32_t colour) {
  static constexpr char hex[] = "0123456789abcdef";
  char name[6];
  for (int k = 0; k < 6; ++k) name[k] = hex[(colour >> (20 - 4 * k)) & 0xf];
  write_scene_text(out, name, sizeof name);
}

void write_trace_declaration(scene_output& out, const traced_outline& trace, uint32_t colour,
                             const char* heights) {
  write_literal(out, "#declare quiltra_trace_");
  write_hex(out, colour);
  if (trace.regions.empty()) {
    write_literal(out, " = object {\n\tsphere { <0, 0, 0>, 0 }\n}\n");
    return;
  }
  if (trace.regions.size() == 1) {
    write_literal(out, " = object {\n");
  } else {
    write_literal(out, " = union {\n");
  }
  for (const trace_region& region : trace.regions) write_prism(out, region, heights);
  write_literal(out, "}\n");
}

void write_trace_use(scene_output& out, uint32_t colour, bool inverse) {
  write_literal(out, "\tobject { quiltra_trace_");
  write_hex(out, colour);
  if (inverse) {
    write_literal(out, " inverse }\n");
  } else {
    write_literal(out, " }\n");
  }
}

}  // namespace

void write_traced_object(scene_output& out, const traced_outline& outline,
                         const model_frame& frame) {
  const scene_backend& pov = pov_scene_backend;
  const bool plate = frame_has_plate(frame);
  if (outline.regions.empty() && !plate) {
    pov.picture_end(out, 0);
    return;
  }
  pov.object_begin(out, static_cast<int>(outline.regions.size()) + (plate ? 1 : 0));
  if (plate) pov.plate(out, frame);
  for (const trace_region& region : outline.regions) write_prism(out, region, slab_heights);
  if (frame_scales(frame)) pov.scale(out, frame);
  pov.object_end(out);
}

void write_traced_parts(scene_output& out, const std::vector<traced_outline>& stack,
                        std::span<const uint32_t> colours, const model_frame& frame) {
  const size_t k = stack.size();
  for (size_t i = 0; i < k; ++i) {
    write_trace_declaration(out, stack[i], colours[i], i == 0 ? slab_heights : cutting_heights);
  }
  const scene_backend& pov = pov_scene_backend;
  for (size_t i = 0; i < k; ++i) {
    write_literal(out, "#declare quiltra_part_");
    write_hex(out, colours[i]);
    // The plate's part: the plate with the part's own traced solid.
    const bool plate = i == 0 && frame_has_plate(frame);
    if (plate) {
      write_literal(out, " = union {\n");
      pov.plate(out, frame);
      write_literal(out, "\t");
    } else {
      write_literal(out, " = ");
    }
    if (k == 1) {
      write_literal(out, "object {\n");
    } else if (i == 0) {
      write_literal(out, "difference {\n");
    } else {
      write_literal(out, "intersection {\n");
    }
    for (size_t j = 0; j <= i; ++j) write_trace_use(out, colours[j], false);
    if (i + 1 < k) write_trace_use(out, colours[i + 1], i > 0);
    if (plate) write_literal(out, "\t}\n");
    if (frame_scales(frame)) pov.scale(out, frame);
    write_literal(out, "}\n");
  }
}

}  // namespace quiltra
