// SPDX-License-Identifier: GPL-3.0-or-later
// Wavefront OBJ text: its vertices and its triangles by index. A mesh unit
// is 1/256 pixel, so every coordinate is a decimal of at most eight places,
// written exactly and without trailing zeros. A mesh without parts is one
// object, quiltra_object; each colour part is an object of its own with
// its own vertices and a material of its colour from the material library
// (MTL) beside the scene.
#include <algorithm>
#include <cstdio>

#include "mesh/mesh_writer.h"

namespace quiltra {

namespace {

void write_vertices(scene_output& out, const triangle_mesh& mesh, size_t first, size_t end) {
  char line[8 + 3 * mesh_units_capacity];
  for (size_t k = first; k < end; ++k) {
    const mesh_vertex& v = mesh.vertices[k];
    char* p = line;
    *p++ = 'v';
    for (int32_t coordinate : {v.x, v.y, v.z}) {
      *p++ = ' ';
      p += format_mesh_units(coordinate, p);
    }
    *p++ = '\n';
    write_scene_text(out, line, static_cast<size_t>(p - line));
  }
}

void write_faces(scene_output& out, const triangle_mesh& mesh, size_t first, size_t end) {
  char line[48];
  for (size_t k = first; k < end; ++k) {
    const mesh_triangle& t = mesh.triangles[k];
    const int length =
        std::snprintf(line, sizeof line, "f %u %u %u\n", t.v[0] + 1, t.v[1] + 1, t.v[2] + 1);
    write_scene_text(out, line, static_cast<size_t>(length));
  }
}

// The OBJ, with a material library when library_name is given.
int16_t write_obj_scene(scene_output& out, const triangle_mesh& mesh, const char* library_name) {
  char line[160];
  int length = std::snprintf(line, sizeof line,
                             "# quiltra mesh of a %d x %d pixel picture, 1 unit per pixel\n",
                             static_cast<int>(mesh.picture_width),
                             static_cast<int>(mesh.picture_height));
  write_scene_text(out, line, static_cast<size_t>(length));
  if (library_name != nullptr) {
    write_scene_text(out, "mtllib ", 7);
    write_scene_text(out, library_name, std::char_traits<char>::length(library_name));
    write_scene_text(out, "\n", 1);
  }
  if (mesh.parts.empty()) {
    write_scene_text(out, "o quiltra_object\n", 17);
    write_vertices(out, mesh, 0, mesh.vertices.size());
    write_faces(out, mesh, 0, mesh.triangles.size());
    return ST_OK;
  }
  // Each part's vertices after its object line: those up to the last its
  // triangles use, so that every vertex stands where the mesh has it and
  // before the first face that uses it.
  size_t written = 0;
  for (const mesh_part& part : mesh.parts) {
    const unsigned colour = part.colour & 0xffffff;
    length = std::snprintf(line, sizeof line, "o quiltra_part_%06x\n", colour);
    write_scene_text(out, line, static_cast<size_t>(length));
    size_t end = written;
    for (uint32_t t = part.first_triangle; t < part.first_triangle + part.triangle_count; ++t) {
      for (uint32_t v : mesh.triangles[t].v) end = std::max<size_t>(end, size_t{v} + 1);
    }
    write_vertices(out, mesh, written, end);
    written = end;
    length = std::snprintf(line, sizeof line, "usemtl quiltra_%06x\n", colour);
    write_scene_text(out, line, static_cast<size_t>(length));
    write_faces(out, mesh, part.first_triangle, size_t{part.first_triangle} + part.triangle_count);
  }
  write_vertices(out, mesh, written, mesh.vertices.size());
  return ST_OK;
}

// A channel of 0 to 255 over 255, to six places without trailing zeros:
// times 255 it rounds back to the channel.
size_t format_channel(uint32_t channel, char* out) {
  if (channel == 0 || channel == 255) {
    out[0] = channel == 0 ? '0' : '1';
    return 1;
  }
  uint32_t millionths = (channel * 2000000 + 255) / 510;
  char digits[6];
  for (int k = 5; k >= 0; --k) {
    digits[k] = static_cast<char>('0' + millionths % 10);
    millionths /= 10;
  }
  int places = 6;
  while (digits[places - 1] == '0') --places;
  out[0] = '0';
  out[1] = '.';
  std::copy(digits, digits + places, out + 2);
  return static_cast<size_t>(2 + places);
}

// One material for each part, its diffuse colour the part's, lit without
// highlights.
void write_materials(scene_output& out, const triangle_mesh& mesh) {
  constexpr char header[] = "# quiltra materials, one for each colour part\n";
  write_scene_text(out, header, sizeof header - 1);
  for (const mesh_part& part : mesh.parts) {
    char line[96];
    int length = std::snprintf(line, sizeof line, "\nnewmtl quiltra_%06x\nKa 0 0 0\nKd",
                               static_cast<unsigned>(part.colour & 0xffffff));
    char* p = line + length;
    for (int shift : {16, 8, 0}) {
      *p++ = ' ';
      p += format_channel(part.colour >> shift & 0xff, p);
    }
    constexpr char rest[] = "\nKs 0 0 0\nd 1\nillum 1\n";
    std::copy(rest, rest + sizeof rest - 1, p);
    p += sizeof rest - 1;
    write_scene_text(out, line, static_cast<size_t>(p - line));
  }
}

int16_t write_obj(scene_output& out, const triangle_mesh& mesh) {
  return write_obj_scene(out, mesh, nullptr);
}

int16_t write_obj_with_materials(scene_output& out, scene_output& materials,
                                 const char* library_name, const triangle_mesh& mesh) {
  write_materials(materials, mesh);
  return write_obj_scene(out, mesh, library_name);
}

}  // namespace

const mesh_format obj_mesh_format = {
    .progress_line = "Writing OBJ mesh to output file...\n",
    .write = write_obj,
    .write_with_materials = write_obj_with_materials,
};

}  // namespace quiltra
