// SPDX-License-Identifier: GPL-3.0-or-later
#include "mesh/mesh_writer.h"

#include <numeric>
#include <vector>

namespace quiltra {

const mesh_format* mesh_format_for(scene_language language) {
  switch (language) {
    case scene_language::stl:
      return &stl_mesh_format;
    case scene_language::obj:
      return &obj_mesh_format;
    default:
      return nullptr;
  }
}

int16_t stored_mesh::totals(mesh_totals& totals) {
  totals = mesh_totals{mesh_.vertices.size(), mesh_.triangles.size()};
  return ST_OK;
}

int16_t stored_mesh::stream(mesh_sink& sink, mesh_pass pass) {
  // The vertices all come first: a sink sees each before its triangles.
  if (pass != mesh_pass::triangles) sink.add_vertices(mesh_.vertices.data(), mesh_.vertices.size());
  if (pass == mesh_pass::vertices) return ST_OK;
  std::vector<placed_triangle> batch;
  batch.reserve(1024);
  for (size_t t = 0; t < mesh_.triangles.size(); ++t) {
    const mesh_triangle& triangle = mesh_.triangles[t];
    batch.push_back(placed_triangle{triangle,
                                    {mesh_.vertices[triangle.v[0]], mesh_.vertices[triangle.v[1]],
                                     mesh_.vertices[triangle.v[2]]}});
    if (batch.size() == 1024 || t + 1 == mesh_.triangles.size()) {
      sink.add_triangles(batch.data(), batch.size());
      batch.clear();
    }
  }
  return ST_OK;
}

mesh_collector::mesh_collector(triangle_mesh& mesh) : mesh_(mesh) {
  mesh_.vertices.clear();
  mesh_.triangles.clear();
  mesh_.parts.clear();
  mesh_.shells = 0;
}

void mesh_collector::add_vertices(const mesh_vertex* vertices, size_t count) {
  mesh_.vertices.insert(mesh_.vertices.end(), vertices, vertices + count);
}

void mesh_collector::add_triangles(const placed_triangle* triangles, size_t count) {
  for (size_t t = 0; t < count; ++t) mesh_.triangles.push_back(triangles[t].t);
}

void mesh_collector::finish() {
  std::vector<uint32_t> parent(mesh_.vertices.size());
  std::iota(parent.begin(), parent.end(), 0u);
  const auto find = [&](uint32_t a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  };
  std::vector<bool> used(parent.size(), false);
  for (const mesh_triangle& t : mesh_.triangles) {
    for (uint32_t v : t.v) {
      // An index past the vertices is the checker's to report.
      if (v >= parent.size()) return;
      used[v] = true;
    }
    parent[find(t.v[1])] = find(t.v[0]);
    parent[find(t.v[2])] = find(t.v[0]);
  }
  mesh_.shells = 0;
  for (uint32_t v = 0; v < parent.size(); ++v) mesh_.shells += used[v] && find(v) == v;
}

}  // namespace quiltra
