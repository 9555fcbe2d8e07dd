// SPDX-License-Identifier: GPL-3.0-or-later
// Wavefront OBJ text: one object, its shared vertices and its triangles by
// index, each vertex listed before the first triangle that uses it. A mesh
// unit is 1/256 pixel, so every coordinate is a decimal of at most eight
// places, written exactly and without trailing zeros.
#include <cstdio>
#include <cstring>

#include "mesh/mesh_writer.h"

namespace quiltra {

namespace {

static_assert(mesh_units == 256);

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes value in decimal; returns the length.
size_t format_whole(uint64_t value, char* out) {
  char digits[20];
  char* end = digits + sizeof digits;
  char* at = end;
  while (value >= 100) {
    at -= 2;
    std::memcpy(at, digit_pairs + (value % 100) * 2, 2);
    value /= 100;
  }
  if (value >= 10) {
    at -= 2;
    std::memcpy(at, digit_pairs + value * 2, 2);
  } else {
    *--at = static_cast<char>('0' + value);
  }
  const auto length = static_cast<size_t>(end - at);
  std::memcpy(out, at, length);
  return length;
}

// Writes value / 256 exactly; returns the length.
size_t format_units(int32_t value, char* out) {
  char* p = out;
  int64_t magnitude = value;
  if (magnitude < 0) {
    *p++ = '-';
    magnitude = -magnitude;
  }
  p += format_whole(static_cast<uint64_t>(magnitude / mesh_units), p);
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

// The longest line: "v", three coordinates of a sign, seven digits, a point
// and eight places, and the spaces; or "f" and three numbers of ten digits.
constexpr size_t longest_line = 96;

class obj_sink final : public mesh_sink {
 public:
  explicit obj_sink(mesh_bytes& out) : out_(out) {}

  void add_vertices(const mesh_vertex* vertices, size_t count) override {
    for (size_t v = 0; v < count; ++v) {
      const mesh_vertex& vertex = vertices[v];
      char* const line = out_.room(longest_line);
      char* p = line;
      *p++ = 'v';
      *p++ = ' ';
      // A corner's two vertices come one after the other and share x and
      // y: their text is made once.
      if (vertex.x != last_x_ || vertex.y != last_y_ || !have_last_) {
        char* q = xy_;
        q += format_units(vertex.x, q);
        *q++ = ' ';
        q += format_units(vertex.y, q);
        *q++ = ' ';
        xy_length_ = static_cast<size_t>(q - xy_);
        last_x_ = vertex.x;
        last_y_ = vertex.y;
        have_last_ = true;
      }
      std::memcpy(p, xy_, xy_length_);
      p += xy_length_;
      p += format_units(vertex.z, p);
      *p++ = '\n';
      out_.commit(static_cast<size_t>(p - line));
    }
  }

  void add_triangles(const placed_triangle* triangles, size_t count) override {
    for (size_t t = 0; t < count; ++t) {
      char* const line = out_.room(longest_line);
      char* p = line;
      *p++ = 'f';
      for (uint32_t index : triangles[t].t.v) {
        *p++ = ' ';
        p += format_whole(uint64_t{index} + 1, p);
      }
      *p++ = '\n';
      out_.commit(static_cast<size_t>(p - line));
    }
  }

 private:
  mesh_bytes& out_;
  bool have_last_ = false;
  int32_t last_x_ = 0;
  int32_t last_y_ = 0;
  char xy_[48];
  size_t xy_length_ = 0;
};

int16_t write_obj(mesh_source& source, const mesh_header& header, mesh_bytes& out) {
  char line[128];
  const int length = std::snprintf(line, sizeof line,
                                   "# quiltra mesh of a %d x %d pixel picture, 1 unit per pixel\n"
                                   "o quiltra_object\n",
                                   static_cast<int>(header.picture_width),
                                   static_cast<int>(header.picture_height));
  out.write(line, static_cast<size_t>(length));
  obj_sink sink(out);
  return source.stream(sink, mesh_pass::both);
}

}  // namespace

const mesh_format obj_mesh_format = {
    .progress_line = "Writing OBJ mesh to output file...\n",
    .write = write_obj,
};

}  // namespace quiltra
