// SPDX-License-Identifier: GPL-3.0-or-later
// Wavefront OBJ text: one object, its shared vertices and its triangles by
// index. A mesh unit is 1/256 pixel, so every coordinate is a decimal of
// at most eight places, written exactly and without trailing zeros.
#include <cstdio>

#include "mesh/mesh_writer.h"

namespace quiltra {

namespace {

int16_t write_obj(scene_output& out, const triangle_mesh& mesh) {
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
      p += format_mesh_units(coordinate, p);
    }
    *p++ = '\n';
    write_scene_text(out, line, static_cast<size_t>(p - line));
  }
  for (const mesh_triangle& t : mesh.triangles) {
    length = std::snprintf(line, sizeof line, "f %u %u %u\n", t.v[0] + 1, t.v[1] + 1, t.v[2] + 1);
    write_scene_text(out, line, static_cast<size_t>(length));
  }
  return ST_OK;
}

}  // namespace

const mesh_format obj_mesh_format = {
    .progress_line = "Writing OBJ mesh to output file...\n",
    .write = write_obj,
};

}  // namespace quiltra
