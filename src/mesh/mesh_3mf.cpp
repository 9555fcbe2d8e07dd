// SPDX-License-Identifier: GPL-3.0-or-later
// 3MF: a zip of the package's content types and relationships, the model
// (3D/3dmodel.model: one object, its vertices, then its triangles part by
// part, and one build item) and PrusaSlicer's config, which names each part
// of the object as a volume on an extruder of its own. With colours, each
// triangle names its part's colour in a colour group of the materials
// extension, a group for each part.
//
// One unit is a pixel, in millimetres, as in the STL, unless the run gave
// sizes (mesh_scale.h). The vertices are the mesh's, exact (a mesh unit is
// 1/256 pixel), moved by whole mesh units so that the object's corner is
// the origin: 3MF places models in the positive
// octant, and a translation in the build item would be lost on the parts
// by PrusaSlicer's reader. The text is streamed into the zip as it is
// made, the vertices in one pass over the mesh and the triangles in
// another; its length is bounded first, from the same description and the
// mesh's counts, so that the zip knows from the start whether the model
// needs zip64 fields. The lists are the model's bulk (some 800 bytes a
// rectangle at /S0): their elements stand one after the other without
// spaces or line ends, and the zip's threads make their text, a few
// thousand elements at a time, as well as deflate it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "mesh/mesh_scale.h"
#include "mesh/mesh_writer.h"
#include "mesh/zip_writer.h"

namespace quiltra {

namespace {

constexpr char content_types[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
    " <Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
    " <Default Extension=\"model\" "
    "ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/>\n"
    " <Default Extension=\"config\" ContentType=\"application/xml\"/>\n"
    "</Types>\n";

constexpr char relationships[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
    " <Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
    "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/>\n"
    "</Relationships>\n";

// What a text will hold, in bytes, without making it, or more.
struct text_length {
  uint64_t total = 0;

  template <size_t N>
  void literal(const char (&)[N]) {
    total += N - 1;
  }
  void number(uint64_t value) { total += decimal_length(value); }
  void hex(uint32_t) { total += 6; }
  void put(const char*, size_t length) { total += length; }
};

constexpr char upper_digits[] = "0123456789ABCDEF";
constexpr char lower_digits[] = "0123456789abcdef";

// The text of one zip entry, handed to the zip 64 KiB at a time.
class entry_text {
 public:
  explicit entry_text(zip_writer& zip) : zip_(zip) {}

  template <size_t N>
  void literal(const char (&text)[N]) {
    put(text, N - 1);
  }
  void number(uint64_t value) {
    make_room(20);
    used_ += format_decimal(value, buffer_ + used_);
  }
  // Six hex digits of a colour: capitals for a colour value, small letters
  // in a name.
  void hex(uint32_t colour, const char* digits = upper_digits) {
    make_room(6);
    for (int k = 0; k < 6; ++k) buffer_[used_ + k] = digits[colour >> (20 - 4 * k) & 0xf];
    used_ += 6;
  }
  void put(const char* text, size_t length) {
    while (length > sizeof buffer_ - used_) {
      const size_t room = sizeof buffer_ - used_;
      std::memcpy(buffer_ + used_, text, room);
      used_ += room;
      text += room;
      length -= room;
      flush();
    }
    std::memcpy(buffer_ + used_, text, length);
    used_ += length;
  }
  // Hands the rest to the zip, then a piece to make after it.
  bool piece(std::unique_ptr<zip_piece> piece) { return flush() && zip_.write_piece(std::move(piece)); }
  // Hands the rest to the zip; false when any write failed.
  bool flush() {
    const bool written = zip_.write(buffer_, used_);
    used_ = 0;
    return written;
  }

 private:
  void make_room(size_t length) {
    if (sizeof buffer_ - used_ < length) flush();
  }

  zip_writer& zip_;
  size_t used_ = 0;
  char buffer_[1 << 16];
};

// text_length says the lengths of names the same way.
void name_hex(text_length& text, uint32_t colour) { text.hex(colour); }
void name_hex(entry_text& text, uint32_t colour) { text.hex(colour, lower_digits); }

// The mesh as the writers see it: its parts in order, the whole mesh as
// one part without a colour when it has none, and the corner the vertices
// are measured from.
struct model_view {
  const mesh_header& header;
  mesh_source& source;
  std::span<const mesh_part> parts;
  bool coloured;
  mesh_vertex low;
  const mesh_scale& scale;  // from low
};

// The elements of the lists, written as the model holds them.
constexpr char vertex_open[] = "<vertex x=\"";
constexpr char vertex_y[] = "\" y=\"";
constexpr char vertex_z[] = "\" z=\"";
constexpr char element_close[] = "\"/>";
constexpr char triangle_open[] = "<triangle v1=\"";
constexpr char triangle_v2[] = "\" v2=\"";
constexpr char triangle_v3[] = "\" v3=\"";
constexpr char triangle_pid[] = "\" pid=\"";
constexpr char triangle_p1[] = "\" p1=\"0";

template <size_t N>
char* put_literal(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + N - 1;
}

// The longest text of one vertex or triangle.
size_t vertex_capacity(const mesh_scale& scale) {
  const size_t number = scale.unit() ? mesh_units_capacity + 8 : mesh_scale::text_capacity;
  return sizeof vertex_open + sizeof vertex_y + sizeof vertex_z + sizeof element_close + 3 * number;
}
constexpr size_t triangle_capacity = sizeof triangle_open + sizeof triangle_v2 + sizeof triangle_v3 +
                                     sizeof triangle_pid + sizeof triangle_p1 + sizeof element_close + 4 * 20;

// A run of vertices, or of one part's triangles, made into text on a
// thread of the zip's: it holds what the text needs, not the view.
class list_piece final : public zip_piece {
 public:
  list_piece(const model_view& view, size_t part)
      : scale_(view.scale), low_(view.low), coloured_(view.coloured), part_(part) {}

  std::vector<mesh_vertex> vertices;
  std::vector<mesh_triangle> triangles;

  size_t capacity() const override {
    return vertices.size() * vertex_capacity(scale_) + triangles.size() * triangle_capacity;
  }
  size_t make(char* text) const override {
    char* out = text;
    for (const mesh_vertex& v : vertices) out = vertex(v, out);
    for (const mesh_triangle& t : triangles) out = triangle(t, out);
    return static_cast<size_t>(out - text);
  }

 private:
  char* vertex(const mesh_vertex& v, char* out) const {
    out = put_literal(out, vertex_open);
    if (scale_.unit()) {
      out += format_mesh_units(v.x - low_.x, out);
      out = put_literal(out, vertex_y);
      out += format_mesh_units(v.y - low_.y, out);
      out = put_literal(out, vertex_z);
      out += format_mesh_units(v.z - low_.z, out);
    } else {
      out += scale_.x_text(v.x, out);
      out = put_literal(out, vertex_y);
      out += scale_.y_text(v.y, out);
      out = put_literal(out, vertex_z);
      out += scale_.z_text(v.z, out);
    }
    return put_literal(out, element_close);
  }

  // Each triangle names its group as well as the colour in it: the
  // object's group is only the default.
  char* triangle(const mesh_triangle& t, char* out) const {
    out = put_literal(out, triangle_open);
    out += format_decimal(t.v[0], out);
    out = put_literal(out, triangle_v2);
    out += format_decimal(t.v[1], out);
    out = put_literal(out, triangle_v3);
    out += format_decimal(t.v[2], out);
    if (coloured_) {
      out = put_literal(out, triangle_pid);
      out += format_decimal(part_ + 2, out);
      out = put_literal(out, triangle_p1);
    }
    return put_literal(out, element_close);
  }

  mesh_scale scale_;
  mesh_vertex low_;
  bool coloured_;
  size_t part_;
};

// The vertices and triangles as the model lists them, from the source,
// handed to the zip a piece at a time.
class model_lists final : public mesh_sink {
 public:
  model_lists(entry_text& text, const model_view& view) : text_(text), view_(view) {}

  void begin_part(size_t part) override {
    hand_on();
    part_ = part;
  }

  void add_vertices(const mesh_vertex* vertices, size_t count) override {
    while (count > 0 && filling(true)) {
      list_piece& piece = *piece_;
      const size_t take = std::min(count, piece_vertices - piece.vertices.size());
      piece.vertices.insert(piece.vertices.end(), vertices, vertices + take);
      vertices += take;
      count -= take;
      if (piece.vertices.size() == piece_vertices) hand_on();
    }
  }

  void add_triangles(const placed_triangle* triangles, size_t count) override {
    while (count > 0 && filling(false)) {
      list_piece& piece = *piece_;
      const size_t take = std::min(count, piece_triangles - piece.triangles.size());
      for (size_t k = 0; k < take; ++k) piece.triangles.push_back(triangles[k].t);
      triangles += take;
      count -= take;
      if (piece.triangles.size() == piece_triangles) hand_on();
    }
  }

  // What is left, to the zip; false when anything failed.
  bool finish() {
    hand_on();
    return !failed_;
  }

 private:
  // Some 200 KiB of text a piece.
  static constexpr size_t piece_vertices = 6144;
  static constexpr size_t piece_triangles = 4096;

  // A piece to fill, with room for all it takes (the source may be the
  // module, through which nothing may be thrown); false after a failure.
  bool filling(bool vertices) {
    if (failed_) return false;
    try {
      if (piece_ == nullptr) piece_ = std::make_unique<list_piece>(view_, part_);
      if (vertices) {
        piece_->vertices.reserve(piece_vertices);
      } else {
        piece_->triangles.reserve(piece_triangles);
      }
    } catch (const std::bad_alloc&) {
      piece_.reset();
      failed_ = true;
    }
    return !failed_;
  }

  void hand_on() {
    if (piece_ == nullptr) return;
    if (!failed_ && !text_.piece(std::move(piece_))) failed_ = true;
    piece_.reset();
  }

  entry_text& text_;
  const model_view& view_;
  size_t part_ = 0;
  std::unique_ptr<list_piece> piece_;
  bool failed_ = false;
};

// The lists themselves: streamed into the entry, or their longest length
// from the counts (every coordinate as long as any can be, every index as
// long as the last).
int16_t stream_list(entry_text& text, const model_view& view, mesh_pass pass) {
  model_lists lists(text, view);
  int16_t status = view.source.stream(lists, pass);
  if (!lists.finish() && status >= 0) status = ST_NO_MEMORY;
  return status;
}
int16_t vertex_list(entry_text& text, const model_view& view) {
  return stream_list(text, view, mesh_pass::vertices);
}
int16_t vertex_list(text_length& text, const model_view& view) {
  const size_t longest = view.scale.unit() ? mesh_units_capacity : mesh_scale::text_capacity;
  text.total += view.header.totals.vertices *
                (sizeof vertex_open + sizeof vertex_y + sizeof vertex_z + sizeof element_close - 4 + 3 * longest);
  return ST_OK;
}
int16_t triangle_list(entry_text& text, const model_view& view) {
  return stream_list(text, view, mesh_pass::triangles);
}
int16_t triangle_list(text_length& text, const model_view& view) {
  const uint64_t vertices = view.header.totals.vertices;
  uint64_t line = sizeof triangle_open + sizeof triangle_v2 + sizeof triangle_v3 + sizeof element_close - 4 +
                  3 * decimal_length(vertices == 0 ? 0 : vertices - 1);
  if (view.coloured) {
    line += sizeof triangle_pid + sizeof triangle_p1 - 2 + decimal_length(view.parts.size() + 1);
  }
  text.total += view.header.totals.triangles * line;
  return ST_OK;
}

template <class Text>
int16_t model_text(Text& text, const model_view& view) {
  const mesh_header& header = view.header;
  text.literal("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<model unit=\"millimeter\" xml:lang=\"en-US\" "
               "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\"");
  if (view.coloured) {
    text.literal(" xmlns:m=\"http://schemas.microsoft.com/3dmanufacturing/material/2015/02\"");
  }
  text.literal(">\n <metadata name=\"Title\">quiltra mesh of a ");
  text.number(static_cast<uint32_t>(header.picture_width));
  text.literal(" x ");
  text.number(static_cast<uint32_t>(header.picture_height));
  text.literal(" pixel picture</metadata>\n"
               " <metadata name=\"Application\">quiltra 1.0</metadata>\n"
               " <resources>\n");
  // A colour group for each part, resources 2 on, each of one colour, so
  // that a reader taking a group for a filament finds one a part, in part
  // order. The object is resource 1; a picture without a solid pixel has
  // neither object nor item.
  if (view.coloured) {
    for (size_t k = 0; k < view.parts.size(); ++k) {
      text.literal("  <m:colorgroup id=\"");
      text.number(k + 2);
      text.literal("\">\n   <m:color color=\"#");
      text.hex(view.parts[k].colour);
      text.literal("\"/>\n  </m:colorgroup>\n");
    }
  }
  const bool object = header.totals.triangles != 0;
  if (object) {
    text.literal("  <object id=\"1\" name=\"quiltra_object\" type=\"model\"");
    if (view.coloured) text.literal(" pid=\"2\" pindex=\"0\"");
    text.literal(">\n   <mesh>\n    <vertices>\n");
    int16_t status = vertex_list(text, view);
    if (status < 0) return status;
    text.literal("\n    </vertices>\n    <triangles>\n");
    status = triangle_list(text, view);
    if (status < 0) return status;
    text.literal("\n    </triangles>\n   </mesh>\n  </object>\n");
  }
  text.literal(" </resources>\n <build>\n");
  if (object) text.literal("  <item objectid=\"1\"/>\n");
  text.literal(" </build>\n</model>\n");
  return ST_OK;
}

// PrusaSlicer's description of the object: each part a volume, by the
// range of its triangles in the model, named by its colour and printed
// by an extruder of its own.
template <class Text>
void config_text(Text& text, const model_view& view) {
  text.literal("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n");
  if (view.header.totals.triangles != 0) {
    text.literal(" <object id=\"1\" instances_count=\"1\">\n"
                 "  <metadata type=\"object\" key=\"name\" value=\"quiltra_object\"/>\n");
    uint64_t first = 0;
    for (size_t k = 0; k < view.parts.size(); ++k) {
      const mesh_part& part = view.parts[k];
      if (part.triangle_count == 0) continue;
      text.literal("  <volume firstid=\"");
      text.number(first);
      text.literal("\" lastid=\"");
      text.number(first + part.triangle_count - 1);
      text.literal("\">\n   <metadata type=\"volume\" key=\"name\" value=\"quiltra_");
      if (view.coloured) {
        name_hex(text, part.colour);
      } else {
        text.literal("object");
      }
      text.literal("\"/>\n"
                   "   <metadata type=\"volume\" key=\"volume_type\" value=\"ModelPart\"/>\n"
                   "   <metadata type=\"volume\" key=\"extruder\" value=\"");
      text.number(k + 1);
      text.literal("\"/>\n  </volume>\n");
      first += part.triangle_count;
    }
    text.literal(" </object>\n");
  }
  text.literal("</config>\n");
}

template <class Text>
int16_t constant_text(Text& text, const char* content) {
  text.put(content, std::strlen(content));
  return ST_OK;
}

struct package_writer {
  zip_writer zip;
  entry_text text{zip};
  int16_t status = ST_OK;

  template <class Make>
  bool entry(const char* name, const model_view& view, Make make) {
    text_length length;
    make(length, view);
    if (!zip.begin_entry(name, length.total)) return false;
    status = make(text, view);
    return status >= 0 && text.flush() && zip.end_entry();
  }
};

int16_t write_3mf(mesh_source& source, const mesh_header& header, scene_output& out) {
  std::unique_ptr<package_writer> package(new (std::nothrow) package_writer());
  if (package == nullptr) return ST_NO_MEMORY;
  const int16_t opened = package->zip.open(out);
  if (opened < 0) return opened;

  const mesh_part whole{0, static_cast<uint32_t>(header.totals.triangles), 0};
  const bool coloured = !header.parts.empty();
  const mesh_scale scale(header.frame, header.totals.low);
  const model_view view{header, source,
                        coloured ? std::span<const mesh_part>(header.parts)
                                 : std::span<const mesh_part>(&whole, 1),
                        coloured, header.totals.low, scale};
  const bool written =
      package->entry("[Content_Types].xml", view,
                     [](auto& text, const model_view&) { return constant_text(text, content_types); }) &&
      package->entry("_rels/.rels", view,
                     [](auto& text, const model_view&) { return constant_text(text, relationships); }) &&
      package->entry("3D/3dmodel.model", view,
                     [](auto& text, const model_view& v) { return model_text(text, v); }) &&
      package->entry("Metadata/Slic3r_PE_model.config", view,
                     [](auto& text, const model_view& v) {
                       config_text(text, v);
                       return ST_OK;
                     }) &&
      package->zip.close();
  if (package->status < 0) return package->status;
  // A failed write shows in out; minizip fails otherwise only for memory.
  return written || out.failed ? ST_OK : ST_NO_MEMORY;
}

}  // namespace

const mesh_format threemf_mesh_format = {
    .progress_line = "Writing 3MF mesh to output file...\n",
    .write = write_3mf,
    .write_with_materials = nullptr,
};

}  // namespace quiltra
