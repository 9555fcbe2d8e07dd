// SPDX-License-Identifier: GPL-3.0-or-later
// Binary STL: an 80-byte header, the triangle count, and per triangle its
// unit normal, its three corners and a zero attribute, all little-endian.
// A mesh unit is 1/256 pixel, so every corner is exact in a float.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mesh/mesh_writer.h"

namespace quiltra {

namespace {

void put_u32(unsigned char* at, uint32_t value) {
  for (int k = 0; k < 4; ++k) at[k] = static_cast<unsigned char>(value >> (8 * k));
}

void put_float(unsigned char* at, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  put_u32(at, bits);
}

int16_t write_stl(scene_output& out, const triangle_mesh& mesh) {
  // Not starting with "solid", which would mark it as the text format.
  char header[80] = {};
  std::snprintf(header, sizeof header, "quiltra mesh of a %d x %d pixel picture, 1 unit per pixel",
                static_cast<int>(mesh.picture_width), static_cast<int>(mesh.picture_height));
  write_scene_text(out, header, sizeof header);
  unsigned char count[4];
  put_u32(count, static_cast<uint32_t>(mesh.triangles.size()));
  write_scene_text(out, reinterpret_cast<const char*>(count), sizeof count);

  constexpr float unit = 1.0f / mesh_units;
  for (const mesh_triangle& t : mesh.triangles) {
    const mesh_vertex& a = mesh.vertices[t.v[0]];
    const mesh_vertex& b = mesh.vertices[t.v[1]];
    const mesh_vertex& c = mesh.vertices[t.v[2]];
    const int64_t ux = b.x - static_cast<int64_t>(a.x), uy = b.y - static_cast<int64_t>(a.y),
                  uz = b.z - static_cast<int64_t>(a.z);
    const int64_t vx = c.x - static_cast<int64_t>(a.x), vy = c.y - static_cast<int64_t>(a.y),
                  vz = c.z - static_cast<int64_t>(a.z);
    const double nx = static_cast<double>(uy * vz - uz * vy);
    const double ny = static_cast<double>(uz * vx - ux * vz);
    const double nz = static_cast<double>(ux * vy - uy * vx);
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    unsigned char record[50];
    put_float(record + 0, static_cast<float>(nx / length));
    put_float(record + 4, static_cast<float>(ny / length));
    put_float(record + 8, static_cast<float>(nz / length));
    const mesh_vertex* corners[3] = {&a, &b, &c};
    for (int k = 0; k < 3; ++k) {
      put_float(record + 12 + 12 * k, static_cast<float>(corners[k]->x) * unit);
      put_float(record + 16 + 12 * k, static_cast<float>(corners[k]->y) * unit);
      put_float(record + 20 + 12 * k, static_cast<float>(corners[k]->z) * unit);
    }
    record[48] = 0;
    record[49] = 0;
    write_scene_text(out, reinterpret_cast<const char*>(record), sizeof record);
  }
  return ST_OK;
}

}  // namespace

const mesh_format stl_mesh_format = {
    .progress_line = "Writing STL mesh to output file...\n",
    .write = write_stl,
    .write_with_materials = nullptr,
};

}  // namespace quiltra
