// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mesh file formats: each one a table entry in a file of its own,
// writing what a mesh_source streams to it and differing only in bytes. A
// format asks the source for the passes it needs (mesh_sink.h): STL for
// the triangles alone, OBJ for both kinds together, and a format that
// lists all vertices first for one pass of each.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/status.h"
#include "mesh/mesh.h"
#include "mesh/mesh_sink.h"

namespace quiltra {

// Where the bytes of a mesh scene go: a function of the program's, given
// large blocks. Plain C, so that it crosses from the mesh builder's module.
struct mesh_byte_sink {
  void* context;
  void (*write)(void* context, const char* bytes, size_t count);
};

// A mesh scene's bytes, gathered into large blocks for the sink.
class mesh_bytes {
 public:
  static constexpr size_t capacity = size_t{1} << 20;

  explicit mesh_bytes(const mesh_byte_sink& sink) : sink_(sink), buffer_(new char[capacity]) {}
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

  void flush() {
    if (used_ != 0) sink_.write(sink_.context, buffer_.get(), used_);
    used_ = 0;
  }

 private:
  mesh_byte_sink sink_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
};

// What a format's header may say of the mesh before any of it is written.
struct mesh_header {
  int32_t picture_width;  // the solid pixels' bounding box
  int32_t picture_height;
  mesh_totals totals;
};

struct mesh_format {
  const char* progress_line;  // the third progress line of a conversion
  // The whole scene; the source's status.
  int16_t (*write)(mesh_source& source, const mesh_header& header, mesh_bytes& out);
};

extern const mesh_format stl_mesh_format;  // mesh_stl.cpp
extern const mesh_format obj_mesh_format;  // mesh_obj.cpp

// nullptr for the text scene languages.
const mesh_format* mesh_format_for(scene_language language);

// A mesh held whole, streamed as it stands: for meshes made by hand and
// for checking a format against a known mesh.
class stored_mesh final : public mesh_source {
 public:
  explicit stored_mesh(const triangle_mesh& mesh) : mesh_(mesh) {}
  int16_t totals(mesh_totals& totals) override;
  int16_t stream(mesh_sink& sink, mesh_pass pass) override;

 private:
  const triangle_mesh& mesh_;
};

// Keeps what a source streams as a triangle_mesh, its shells counted: for
// checks of a mesh that was written and not kept.
class mesh_collector final : public mesh_sink {
 public:
  explicit mesh_collector(triangle_mesh& mesh);
  void add_vertices(const mesh_vertex* vertices, size_t count) override;
  void add_triangles(const placed_triangle* triangles, size_t count) override;
  // Counts the shells: the connected sets of triangles.
  void finish();

 private:
  triangle_mesh& mesh_;
};

}  // namespace quiltra
