// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mesh file formats: each one a table entry in a file of its own,
// writing what a mesh_source streams to it and differing only in bytes. A
// format asks the source for the passes it needs (mesh_sink.h): STL for
// the triangles alone, OBJ for both kinds together, 3MF for every vertex
// and then every triangle. Nothing holds the whole mesh.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/status.h"
#include "mesh/mesh.h"
#include "mesh/mesh_sink.h"
#include "scene/scene_output.h"
#include "sizing/model_frame.h"

namespace quiltra {

// A mesh scene's bytes, gathered into large blocks that go to the scene's
// stream as they are, without a copy into the scene buffer: a mesh can be
// gigabytes.
class mesh_bytes {
 public:
  static constexpr size_t capacity = size_t{1} << 20;

  explicit mesh_bytes(scene_output& out) : out_(out), buffer_(new char[capacity]) {}
  mesh_bytes(const mesh_bytes&) = delete;
  mesh_bytes& operator=(const mesh_bytes&) = delete;

  // Room for at least count bytes (at most capacity) at the returned
  // place; commit says how many were written there.
  char* room(size_t count) {
    if (capacity - used_ < count) flush();
    return buffer_.get() + used_;
  }
  void commit(size_t count) { used_ += count; }

  void write(const char* bytes, size_t count) {
    while (count != 0) {
      const size_t part = count < capacity ? count : capacity;
      std::memcpy(room(part), bytes, part);
      commit(part);
      bytes += part;
      count -= part;
    }
  }

  // Hands what is gathered to the scene, after what it holds already.
  void flush();

 private:
  scene_output& out_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
};

// What a format's header may say of the mesh before any of it is written.
struct mesh_header {
  int32_t picture_width;  // the solid pixels' bounding box
  int32_t picture_height;
  mesh_totals totals;
  // The source's parts (mesh_source::parts), in order; none for one part
  // of every triangle, without a colour.
  std::vector<mesh_part> parts;
  // How the mesh's units become millimetres (mesh_scale.h).
  model_frame frame = unit_frame;
};

struct mesh_format {
  const char* progress_line;  // the third progress line of a conversion
  // The whole scene. The source's status, or that of a library the format
  // could not load; a failed write shows in out, as for the text scenes.
  int16_t (*write)(mesh_source& source, const mesh_header& header, scene_output& out);
  // For a format whose colours live in a file beside the scene (OBJ's
  // material library): the scene to out, naming the library library_name,
  // and the library to materials. nullptr where the scene holds its
  // colours itself.
  int16_t (*write_with_materials)(mesh_source& source, const mesh_header& header, scene_output& out,
                                  scene_output& materials, const char* library_name);
};

extern const mesh_format stl_mesh_format;      // mesh_stl.cpp
extern const mesh_format obj_mesh_format;      // mesh_obj.cpp
extern const mesh_format threemf_mesh_format;  // mesh_3mf.cpp

// nullptr for the text scene languages.
const mesh_format* mesh_format_for(scene_language language);

// The longest text format_mesh_units writes: a sign, the seven digits of
// 2^31 / 256, the point and eight places.
inline constexpr size_t mesh_units_capacity = 17;

// Writes value / 256 exactly, with no trailing zeros (-3.00390625, 12,
// 0.5), and no terminator; returns the length. out needs room for
// mesh_units_capacity + 8 bytes (whole blocks of digits are copied).
size_t format_mesh_units(int32_t value, char* out);

// The length format_mesh_units gives value, without writing it.
size_t mesh_units_length(int32_t value);

// How many decimal digits value has (1 for 0).
size_t decimal_length(uint64_t value);

// Writes value in decimal, with no terminator; returns the length.
size_t format_decimal(uint64_t value, char* out);

// A mesh held whole, streamed as it stands, part by part with each part's
// vertices before its triangles: for meshes made by hand and for checking
// a format against a known mesh.
class stored_mesh final : public mesh_source {
 public:
  explicit stored_mesh(const triangle_mesh& mesh) : mesh_(mesh) {}
  int16_t totals(mesh_totals& totals) override;
  int16_t stream(mesh_sink& sink, mesh_pass pass) override;
  std::vector<mesh_part> parts() override { return mesh_.parts; }

 private:
  const triangle_mesh& mesh_;
};

// The format's bytes of a mesh held whole, as a conversion writes them.
int16_t write_mesh(const mesh_format& format, scene_output& out, const triangle_mesh& mesh);
int16_t write_mesh_with_materials(const mesh_format& format, scene_output& out,
                                  scene_output& materials, const char* library_name,
                                  const triangle_mesh& mesh);

// Keeps what a source streams as a triangle_mesh, its parts and shells
// counted: for checks of a mesh that was written and not kept.
class mesh_collector final : public mesh_sink {
 public:
  explicit mesh_collector(triangle_mesh& mesh);
  void add_vertices(const mesh_vertex* vertices, size_t count) override;
  void add_triangles(const placed_triangle* triangles, size_t count) override;
  // Counts the shells (the connected sets of triangles) and takes the
  // source's parts.
  void finish(std::vector<mesh_part> parts);

 private:
  triangle_mesh& mesh_;
};

// What became of a mesh scene, for checks: the counts made before writing,
// and whether the mesh streamed then kept to them (a fault if not).
struct mesh_report {
  bool counted;
  mesh_totals totals;
  bool kept_to_count;
};

// One mesh scene to write from its source.
struct mesh_scene {
  const mesh_format* format;
  uint64_t max_triangles;  // 0: max_mesh_triangles
  int32_t picture_width;   // for the header; 0 without a solid pixel
  int32_t picture_height;
  model_frame frame;  // the run's sizes
  // Called once the mesh is known to fit under the ceiling, before its
  // first byte: the driver prints its progress lines there.
  void* progress_context;
  void (*before_writing)(void* context);
  // When set, receive the mesh as written and the report (the tests).
  triangle_mesh* keep;
  mesh_report* report;
  // For a format whose colours live in a file beside the scene (OBJ's
  // material library): that file, and the name the scene gives it. With
  // materials null the scene is written alone.
  scene_output* materials;
  const char* library_name;
};

// Counts the mesh, and writes it when it fits under the ceiling.
// ST_TOO_COMPLEX, with nothing written, for a mesh of more triangles than
// allowed; else the format's status.
int16_t write_mesh_scene(mesh_source& source, const mesh_scene& scene, scene_output& out);

}  // namespace quiltra
