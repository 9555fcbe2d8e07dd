// SPDX-License-Identifier: GPL-3.0-or-later
// Binary STL: an 80-byte header, the triangle count, and per triangle its
// unit normal, its three corners and a zero attribute, all little-endian.
// A mesh unit is 1/256 pixel, so every corner is exact in a float; in
// millimetres of other sizes each is the float nearest to it (mesh_scale.h).
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mesh/mesh_scale.h"
#include "mesh/mesh_writer.h"

namespace quiltra {

namespace {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

void put_u32(char* at, uint32_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &value, sizeof value);
  } else {
    for (int k = 0; k < 4; ++k) at[k] = static_cast<char>(value >> (8 * k));
  }
}

void put_float(char* at, float value) { put_u32(at, std::bit_cast<uint32_t>(value)); }

constexpr size_t record_size = 50;

class stl_sink final : public mesh_sink {
 public:
  stl_sink(mesh_bytes& out, const mesh_scale& scale) : out_(out), scale_(scale) {}

  void add_vertices(const mesh_vertex*, size_t) override {}

  void add_triangles(const placed_triangle* triangles, size_t count) override {
    constexpr size_t per_block = mesh_bytes::capacity / record_size;
    while (count != 0) {
      const size_t part = count < per_block ? count : per_block;
      char* at = out_.room(part * record_size);
      for (size_t t = 0; t < part; ++t) {
        if (scale_.unit()) {
          write_record(triangles[t], at + t * record_size);
        } else {
          write_scaled_record(triangles[t], at + t * record_size);
        }
      }
      out_.commit(part * record_size);
      triangles += part;
      count -= part;
    }
  }

 private:
  static void write_record(const placed_triangle& triangle, char* record) {
    const mesh_vertex& a = triangle.corner[0];
    const mesh_vertex& b = triangle.corner[1];
    const mesh_vertex& c = triangle.corner[2];
    const int64_t ux = b.x - static_cast<int64_t>(a.x), uy = b.y - static_cast<int64_t>(a.y),
                  uz = b.z - static_cast<int64_t>(a.z);
    const int64_t vx = c.x - static_cast<int64_t>(a.x), vy = c.y - static_cast<int64_t>(a.y),
                  vz = c.z - static_cast<int64_t>(a.z);
    const int64_t nx = uy * vz - uz * vy;
    const int64_t ny = uz * vx - ux * vz;
    const int64_t nz = ux * vy - uy * vx;
    float normal[3];
    // Faces and the walls of straight sides face along an axis: their
    // normal is a sign, with no root to take.
    if (nx == 0 && ny == 0) {
      normal[0] = 0.0f;
      normal[1] = 0.0f;
      normal[2] = nz > 0 ? 1.0f : -1.0f;
    } else if (nz == 0 && (nx == 0 || ny == 0)) {
      normal[0] = nx == 0 ? 0.0f : nx > 0 ? 1.0f : -1.0f;
      normal[1] = ny == 0 ? 0.0f : ny > 0 ? 1.0f : -1.0f;
      normal[2] = 0.0f;
    } else {
      const double x = static_cast<double>(nx), y = static_cast<double>(ny), z = static_cast<double>(nz);
      const double length = std::sqrt(x * x + y * y + z * z);
      normal[0] = static_cast<float>(x / length);
      normal[1] = static_cast<float>(y / length);
      normal[2] = static_cast<float>(z / length);
    }
    for (int k = 0; k < 3; ++k) put_float(record + 4 * k, normal[k]);
    constexpr float unit = 1.0f / mesh_units;
    // The nine coordinates lie in a row, as the record has them.
    static_assert(sizeof(mesh_vertex) == 3 * sizeof(int32_t));
    const int32_t* coordinates = &triangle.corner[0].x;
#if defined(__SSE2__)
    if constexpr (std::endian::native == std::endian::little) {
      const __m128 scale = _mm_set1_ps(unit);
      const __m128 first = _mm_mul_ps(
          _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coordinates))), scale);
      const __m128 second = _mm_mul_ps(
          _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coordinates + 4))), scale);
      _mm_storeu_ps(reinterpret_cast<float*>(record + 12), first);
      _mm_storeu_ps(reinterpret_cast<float*>(record + 28), second);
      put_float(record + 44, static_cast<float>(coordinates[8]) * unit);
    } else
#endif
    {
      for (int k = 0; k < 9; ++k) put_float(record + 12 + 4 * k, static_cast<float>(coordinates[k]) * unit);
    }
    record[48] = 0;
    record[49] = 0;
  }

  // In millimetres: a face's normal is still a sign, and a wall's follows
  // the stretch of the pixels (a wall stays upright whatever the
  // thickness).
  void write_scaled_record(const placed_triangle& triangle, char* record) const {
    write_record(triangle, record);
    const mesh_vertex* corner = triangle.corner;
    const int64_t ux = corner[1].x - static_cast<int64_t>(corner[0].x);
    const int64_t uy = corner[1].y - static_cast<int64_t>(corner[0].y);
    const int64_t vx = corner[2].x - static_cast<int64_t>(corner[0].x);
    const int64_t vy = corner[2].y - static_cast<int64_t>(corner[0].y);
    const int64_t uz = corner[1].z - static_cast<int64_t>(corner[0].z);
    const int64_t vz = corner[2].z - static_cast<int64_t>(corner[0].z);
    if (ux * vy - uy * vx == 0 && scale_.pixel_x() != scale_.pixel_y()) {
      // Upright: its normal lies in the x-y plane, (ny, -nx) along the
      // wall's bottom turned by the stretch.
      const double nx = static_cast<double>(uy * vz - uz * vy) * scale_.pixel_y();
      const double ny = static_cast<double>(uz * vx - ux * vz) * scale_.pixel_x();
      const double length = std::sqrt(nx * nx + ny * ny);
      put_float(record, static_cast<float>(nx / length));
      put_float(record + 4, static_cast<float>(ny / length));
    }
    for (int k = 0; k < 3; ++k) {
      put_float(record + 12 + 12 * k, scale_.x(corner[k].x));
      put_float(record + 16 + 12 * k, scale_.y(corner[k].y));
      put_float(record + 20 + 12 * k, scale_.z(corner[k].z));
    }
  }

  mesh_bytes& out_;
  const mesh_scale& scale_;
};

int16_t write_stl(mesh_source& source, const mesh_header& header, scene_output& scene) {
  mesh_bytes out(scene);
  // Not starting with "solid", which would mark it as the text format.
  char head[84] = {};
  const mesh_scale scale(header.frame);
  std::snprintf(head, 80, "quiltra mesh of a %d x %d pixel picture, %s",
                static_cast<int>(header.picture_width), static_cast<int>(header.picture_height),
                scale.unit() ? "1 unit per pixel" : "in millimetres");
  put_u32(head + 80, static_cast<uint32_t>(header.totals.triangles));
  out.write(head, sizeof head);
  stl_sink sink(out, scale);
  const int16_t status = source.stream(sink, mesh_pass::triangles);
  out.flush();
  return status;
}

}  // namespace

const mesh_format stl_mesh_format = {
    .progress_line = "Writing STL mesh to output file...\n",
    .write = write_stl,
    .write_with_materials = nullptr,
};

}  // namespace quiltra
