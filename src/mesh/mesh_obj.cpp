// SPDX-License-Identifier: GPL-3.0-or-later
// Wavefront OBJ text: one object, its shared vertices and its triangles by
// index. A mesh unit is 1/256 pixel, so every coordinate is a decimal of
// at most eight places, written exactly and without trailing zeros.
#include <cstdio>
#include <cstring>

#include "mesh/mesh_writer.h"

namespace quiltra {

namespace {

static_assert(mesh_units == 256);

// Writes value / 256 exactly; returns the length.
size_t format_units(int32_t value, char* out) {
  char* p = out;
  int64_t magnitude = value;
  if (magnitude < 0) {
    *p++ = '-';
    magnitude = -magnitude;
  }
  p += std::snprintf(p, 16, "%lld", static_cast<long long>(magnitude / mesh_units));
  // 1/256 = 0.00390625: eight places hold any fraction of 256ths exactly.
  int64_t fraction = (magnitude % mesh_units) * 390625;
  if (fraction != 0) {
    char digits[8];
    for (int k = 7; k >= 0; --k) {
      digits[k] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    int length = 8;
    while (digits[length - 1] == '0') --length;
    *p++ = '.';
    std::memcpy(p, digits, static_cast<size_t>(length));
    p += length;
  }
  return static_cast<size_t>(p - out);
}

void write_obj(scene_output& out, const triangle_mesh& mesh) {
  char line[128];
  int length = std::snprintf(line, sizeof line,
                             "# quiltra mesh of a %d x %d pixel picture, 1 unit per pixel\n"
                             "o quiltra_object\n",
                             static_cast<int>(mesh.picture_width),
                             static_cast<int>(mesh.picture_height));
  write_scene_text(out, line, static_cast<size_t>(length));
  for (const mesh_vertex& v : mesh.vertices) {
    char* p = line;
    *p++ = 'v';
    for (int32_t coordinate : {v.x, v.y, v.z}) {
      *p++ = ' ';
      p += format_units(coordinate, p);
    }
    *p++ = '\n';
    write_scene_text(out, line, static_cast<size_t>(p - line));
  }
  for (const mesh_triangle& t : mesh.triangles) {
    length = std::snprintf(line, sizeof line, "f %u %u %u\n", t.v[0] + 1, t.v[1] + 1, t.v[2] + 1);
    write_scene_text(out, line, static_cast<size_t>(length));
  }
}

}  // namespace

const mesh_format obj_mesh_format = {
    .progress_line = "Writing OBJ mesh to output file...\n",
    .write = write_obj,
};

}  // namespace quiltra
