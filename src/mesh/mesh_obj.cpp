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

size_t digit_count(uint64_t value) {
  size_t count = 1;
  for (uint64_t power = 10; value >= power && count < 20; power *= 10) ++count;
  return count;
}

// Writes value in decimal; returns the length.
size_t format_whole(uint64_t value, char* out) {
  const size_t length = digit_count(value);
  char* at = out + length;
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
  const int64_t units = magnitude % mesh_units;
  if (units == mesh_units / 2) {  // the half pixels of every /S0 corner
    std::memcpy(p, ".5", 2);
    return static_cast<size_t>(p + 2 - out);
  }
  // 1/256 = 0.00390625: eight places hold any fraction of 256ths exactly.
  int64_t fraction = units * 390625;
  if (fraction != 0) {
    char digits[8];
    for (int k = 7; k >= 0; --k) {
      digits[k] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    int length = 8;
    while (digits[length - 1] == '0') --length;
    *p++ = '.';
    std::memcpy(p, digits, 8);
    p += length;
  }
  return static_cast<size_t>(p - out);
}

// The longest line: "v", three coordinates of a sign, seven digits, a point
// and eight places, and the spaces; or "f" and three numbers of ten digits;
// with room for the fixed-size copies below.
constexpr size_t longest_line = 128;

// The text of a vertex's number as a triangle names it, kept from when the
// vertex was written: triangles name recent vertices, three times each.
struct number_text {
  uint32_t vertex;
  uint32_t length;
  char digits[16];
};

// The text of the last coordinates written, with a space after each: the
// corners of a run share their x, a row's corners their y.
class coordinate_texts {
 public:
  char* put(int32_t value, char* out) {
    size_t k = 0;
    while (k < slots && !(filled_[k] && values_[k] == value)) ++k;
    if (k == slots) {
      k = next_;
      next_ = (next_ + 1) % slots;
      const size_t length = format_units(value, texts_[k]);
      texts_[k][length] = ' ';
      lengths_[k] = length + 1;
      values_[k] = value;
      filled_[k] = true;
    }
    std::memcpy(out, texts_[k], sizeof texts_[k]);
    return out + lengths_[k];
  }

 private:
  static constexpr size_t slots = 4;
  int32_t values_[slots] = {};
  bool filled_[slots] = {};
  size_t lengths_[slots] = {};
  char texts_[slots][24];
  size_t next_ = 0;
};

class obj_sink final : public mesh_sink {
 public:
  explicit obj_sink(mesh_bytes& out) : out_(out), numbers_(new number_text[number_slots]) {
    for (size_t k = 0; k < number_slots; ++k) numbers_[k].vertex = UINT32_MAX;
    std::memset(next_number_, 0, sizeof next_number_);
    next_number_[0] = '1';
  }

  void add_vertices(const mesh_vertex* vertices, size_t count) override {
    for (size_t v = 0; v < count; ++v) {
      const mesh_vertex& vertex = vertices[v];
      char* const line = out_.room(longest_line);
      char* p = line;
      *p++ = 'v';
      *p++ = ' ';
      p = x_.put(vertex.x, p);
      p = y_.put(vertex.y, p);
      if (vertex.z == mesh_half_thickness) {
        std::memcpy(p, "0.5\n", 4);
        p += 4;
      } else if (vertex.z == -mesh_half_thickness) {
        std::memcpy(p, "-0.5\n", 5);
        p += 5;
      } else {
        p += format_units(vertex.z, p);
        *p++ = '\n';
      }
      out_.commit(static_cast<size_t>(p - line));
      number_text& number = numbers_[vertex_count_ & (number_slots - 1)];
      number.vertex = vertex_count_;
      number.length = static_cast<uint32_t>(next_number_length_);
      std::memcpy(number.digits, next_number_, sizeof number.digits);
      ++vertex_count_;
      count_up();
    }
  }

  void add_triangles(const placed_triangle* triangles, size_t count) override {
    for (size_t t = 0; t < count; ++t) {
      char* const line = out_.room(longest_line);
      char* p = line;
      *p++ = 'f';
      for (uint32_t index : triangles[t].t.v) {
        *p++ = ' ';
        const number_text& number = numbers_[index & (number_slots - 1)];
        if (number.vertex == index) {
          std::memcpy(p, number.digits, sizeof number.digits);
          p += number.length;
        } else {
          p += format_whole(uint64_t{index} + 1, p);
        }
      }
      *p++ = '\n';
      out_.commit(static_cast<size_t>(p - line));
    }
  }

 private:
  static constexpr size_t number_slots = 8192;

  // The next vertex's number, one more than its count, in decimal.
  void count_up() {
    for (size_t k = next_number_length_; k-- > 0;) {
      if (next_number_[k] != '9') {
        ++next_number_[k];
        return;
      }
      next_number_[k] = '0';
    }
    std::memmove(next_number_ + 1, next_number_, next_number_length_);
    next_number_[0] = '1';
    ++next_number_length_;
  }

  mesh_bytes& out_;
  std::unique_ptr<number_text[]> numbers_;
  uint32_t vertex_count_ = 0;
  char next_number_[16];
  size_t next_number_length_ = 1;
  coordinate_texts x_;
  coordinate_texts y_;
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
