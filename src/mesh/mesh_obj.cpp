// SPDX-License-Identifier: GPL-3.0-or-later
// Wavefront OBJ text: its vertices and its triangles by index, each vertex
// listed before the first triangle that uses it. A mesh unit is 1/256
// pixel, so every coordinate is a decimal of at most eight places, written
// exactly and without trailing zeros; in millimetres of other sizes, as
// mesh_scale.h writes them. A mesh without parts is one object,
// quiltra_object; each colour part is an object of its own with its own
// vertices and a material of its colour from the material library (MTL)
// beside the scene.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mesh/mesh_scale.h"
#include "mesh/mesh_writer.h"

namespace quiltra {

namespace {

static_assert(mesh_units == 256);

// Writes value in decimal; returns the length.
size_t format_whole(uint64_t value, char* out) {
  char* p = out;
  const size_t length = decimal_length(value);
  for (size_t k = length; k-- > 0;) {
    p[k] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return length;
}

// The longest line: "v" and three coordinates with their spaces, or "f"
// and three numbers of ten digits; with room for the fixed-size copies
// below.
constexpr size_t longest_line = 4 + 4 * mesh_scale::text_capacity;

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
    return put(value, out, [](int32_t v, char* text) { return format_mesh_units(v, text); });
  }

  // With the text made by format(value, text).
  template <typename Format>
  char* put(int32_t value, char* out, Format&& format) {
    size_t k = 0;
    while (k < slots && !(filled_[k] && values_[k] == value)) ++k;
    if (k == slots) {
      k = next_;
      next_ = (next_ + 1) % slots;
      const size_t length = format(value, texts_[k]);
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
  char texts_[slots][mesh_scale::text_capacity];
  size_t next_ = 0;
};

class obj_sink final : public mesh_sink {
 public:
  obj_sink(mesh_bytes& out, const std::vector<mesh_part>& parts, const mesh_scale& scale)
      : out_(out), parts_(parts), scale_(scale), numbers_(new number_text[number_slots]) {
    for (size_t k = 0; k < number_slots; ++k) numbers_[k].vertex = UINT32_MAX;
    std::memset(next_number_, 0, sizeof next_number_);
    next_number_[0] = '1';
  }

  // A part is an object of its own; its material is named before its
  // first face.
  void begin_part(size_t part) override {
    char line[48];
    const int length = std::snprintf(line, sizeof line, "o quiltra_part_%06x\n",
                                     static_cast<unsigned>(parts_[part].colour & 0xffffff));
    out_.write(line, static_cast<size_t>(length));
    material_due_ = true;
    part_ = part;
  }

  void add_vertices(const mesh_vertex* vertices, size_t count) override {
    for (size_t v = 0; v < count; ++v) {
      const mesh_vertex& vertex = vertices[v];
      char* const line = out_.room(longest_line);
      char* p = line;
      *p++ = 'v';
      *p++ = ' ';
      if (!scale_.unit()) {
        const auto x = [&](int32_t units, char* text) { return scale_.x_text(units, text); };
        const auto y = [&](int32_t units, char* text) { return scale_.y_text(units, text); };
        const auto z = [&](int32_t units, char* text) { return scale_.z_text(units, text); };
        p = z_.put(vertex.z, y_.put(vertex.y, x_.put(vertex.x, p, x), y), z);
        p[-1] = '\n';
      } else {
        p = y_.put(vertex.y, x_.put(vertex.x, p));
        if (vertex.z == mesh_half_thickness) {
          std::memcpy(p, "0.5\n", 4);
          p += 4;
        } else if (vertex.z == -mesh_half_thickness) {
          std::memcpy(p, "-0.5\n", 5);
          p += 5;
        } else {
          p += format_mesh_units(vertex.z, p);
          *p++ = '\n';
        }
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
    if (material_due_ && count != 0) {
      char line[48];
      const int length = std::snprintf(line, sizeof line, "usemtl quiltra_%06x\n",
                                       static_cast<unsigned>(parts_[part_].colour & 0xffffff));
      out_.write(line, static_cast<size_t>(length));
      material_due_ = false;
    }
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
  const std::vector<mesh_part>& parts_;
  const mesh_scale& scale_;
  bool material_due_ = false;
  size_t part_ = 0;
  std::unique_ptr<number_text[]> numbers_;
  uint32_t vertex_count_ = 0;
  char next_number_[16];
  size_t next_number_length_ = 1;
  coordinate_texts x_;
  coordinate_texts y_;
  coordinate_texts z_;
};

// The OBJ, with a material library when library_name is given.
int16_t write_obj_scene(mesh_source& source, const mesh_header& header, scene_output& scene,
                        const char* library_name) {
  mesh_bytes out(scene);
  char line[160];
  const mesh_scale scale(header.frame);
  int length = std::snprintf(line, sizeof line, "# quiltra mesh of a %d x %d pixel picture, %s\n",
                             static_cast<int>(header.picture_width),
                             static_cast<int>(header.picture_height),
                             scale.unit() ? "1 unit per pixel" : "in millimetres");
  out.write(line, static_cast<size_t>(length));
  if (library_name != nullptr) {
    length = std::snprintf(line, sizeof line, "mtllib %s\n", library_name);
    if (length >= static_cast<int>(sizeof line)) {
      out.write("mtllib ", 7);
      out.write(library_name, std::strlen(library_name));
      out.write("\n", 1);
    } else {
      out.write(line, static_cast<size_t>(length));
    }
  }
  if (header.parts.empty()) out.write("o quiltra_object\n", 17);
  obj_sink sink(out, header.parts, scale);
  const int16_t status = source.stream(sink, mesh_pass::both);
  out.flush();
  return status;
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
void write_materials(scene_output& out, const std::vector<mesh_part>& parts) {
  constexpr char header[] = "# quiltra materials, one for each colour part\n";
  write_scene_text(out, header, sizeof header - 1);
  for (const mesh_part& part : parts) {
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

int16_t write_obj(mesh_source& source, const mesh_header& header, scene_output& out) {
  return write_obj_scene(source, header, out, nullptr);
}

int16_t write_obj_with_materials(mesh_source& source, const mesh_header& header, scene_output& out,
                                 scene_output& materials, const char* library_name) {
  write_materials(materials, header.parts);
  return write_obj_scene(source, header, out, library_name);
}

}  // namespace

const mesh_format obj_mesh_format = {
    .progress_line = "Writing OBJ mesh to output file...\n",
    .write = write_obj,
    .write_with_materials = write_obj_with_materials,
};

}  // namespace quiltra
