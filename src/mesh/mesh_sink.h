// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mesh as the builder hands it on: in batches, each vertex before the
// first triangle that uses it, so that no stage holds the whole mesh. A
// mesh_source can give the same mesh again as often as a format needs it:
// STL counts the triangles first, 3MF lists every vertex before the first
// triangle. Vertices are numbered in the order given, from 0.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mesh/mesh.h"

namespace quiltra {

struct mesh_totals {
  uint64_t vertices;
  uint64_t triangles;
  mesh_vertex low;  // the least x, y and z of any vertex (0 without vertices)
};

// A triangle by its vertices' numbers and, for the formats that write
// corners rather than numbers (STL), their positions.
struct placed_triangle {
  mesh_triangle t;
  mesh_vertex corner[3];
};

// What one pass over the mesh delivers: both in turn (OBJ), or one kind
// alone (3MF's two lists; STL needs no vertices). A pass of one kind
// numbers the vertices exactly as a pass of both.
enum class mesh_pass : uint8_t { both, vertices, triangles };

class mesh_sink {
 public:
  virtual ~mesh_sink() = default;
  // Part number part of a mesh of parts begins: the vertices and triangles
  // that follow are its own, up to the next part.
  virtual void begin_part(size_t part) { static_cast<void>(part); }
  // The next count vertices, numbered on from those given before.
  virtual void add_vertices(const mesh_vertex* vertices, size_t count) = 0;
  virtual void add_triangles(const placed_triangle* triangles, size_t count) = 0;
};

class mesh_source {
 public:
  virtual ~mesh_source() = default;
  // What the whole mesh holds, before any of it is made: for the header
  // and the ceiling. A negative status when it cannot be known.
  virtual int16_t totals(mesh_totals& totals) = 0;
  // The whole mesh, the same every time. ST_NO_MEMORY, or ST_TOO_COMPLEX
  // for outlines the triangulation refuses; the sink may then have had
  // part of it.
  virtual int16_t stream(mesh_sink& sink, mesh_pass pass) = 0;
  // The parts the stream begins, in order, with their triangles and
  // colours; none for a mesh of one part without a colour.
  virtual std::vector<mesh_part> parts() { return {}; }
};

// Gathers what a source makes into batches for a sink; the vertices given
// so far always reach the sink before the triangles.
class mesh_batcher {
 public:
  mesh_batcher(mesh_sink& sink, mesh_pass pass) : sink_(sink), pass_(pass) {}
  mesh_batcher(const mesh_batcher&) = delete;
  mesh_batcher& operator=(const mesh_batcher&) = delete;

  // The number of the vertex added.
  uint32_t vertex(const mesh_vertex& v) {
    if (pass_ != mesh_pass::triangles) {
      if (vertex_count_ == vertex_capacity) flush_vertices();
      vertices_[vertex_count_++] = v;
    }
    return next_vertex_++;
  }

  void triangle(const placed_triangle& t) {
    ++triangles_made_;
    if (pass_ == mesh_pass::vertices) return;
    if (triangle_count_ == triangle_capacity) flush();
    triangles_[triangle_count_++] = t;
  }

  // Everything so far goes out before the part begins.
  void begin_part(size_t part) {
    flush();
    sink_.begin_part(part);
  }

  void flush() {
    flush_vertices();
    if (triangle_count_ != 0) sink_.add_triangles(triangles_, triangle_count_);
    triangle_count_ = 0;
  }

  uint64_t vertices_made() const { return next_vertex_; }
  uint64_t triangles_made() const { return triangles_made_; }

 private:
  static constexpr size_t vertex_capacity = 4096;
  static constexpr size_t triangle_capacity = 2048;

  void flush_vertices() {
    if (vertex_count_ != 0) sink_.add_vertices(vertices_, vertex_count_);
    vertex_count_ = 0;
  }

  mesh_sink& sink_;
  mesh_pass pass_;
  uint32_t next_vertex_ = 0;
  uint64_t triangles_made_ = 0;
  size_t vertex_count_ = 0;
  size_t triangle_count_ = 0;
  mesh_vertex vertices_[vertex_capacity];
  placed_triangle triangles_[triangle_capacity];
};

}  // namespace quiltra
