// SPDX-License-Identifier: GPL-3.0-or-later
#include "mesh/mesh_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <unordered_set>
#include <vector>

namespace quiltra {

namespace {

uint64_t key_of(uint32_t a, uint32_t b) { return static_cast<uint64_t>(a) << 32 | b; }

uint64_t position_key(const mesh_vertex& v) {
  return static_cast<uint64_t>(static_cast<uint32_t>(v.x)) << 32 | static_cast<uint32_t>(v.y);
}

struct disjoint_sets {
  std::vector<uint32_t> parent;
  explicit disjoint_sets(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
  uint32_t find(uint32_t a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  }
  void join(uint32_t a, uint32_t b) { parent[find(a)] = find(b); }
};

int64_t gcd(int64_t a, int64_t b) {
  a = a < 0 ? -a : a;
  b = b < 0 ? -b : b;
  while (b != 0) {
    const int64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// The positions of one face plane, for finding a vertex inside an edge:
// along a side parallel to an axis by a binary search, along any other by
// the grid points on it (positions are multiples of grid).
struct plane_positions {
  std::unordered_set<uint64_t> set;
  std::vector<std::pair<int32_t, int32_t>> by_x;  // (x, y), sorted
  std::vector<std::pair<int32_t, int32_t>> by_y;  // (y, x), sorted
  int64_t grid = 0;

  static bool any_between(const std::vector<std::pair<int32_t, int32_t>>& sorted, int32_t line,
                          int32_t a, int32_t b) {
    const int32_t low = std::min(a, b);
    const int32_t high = std::max(a, b);
    const auto first = std::upper_bound(sorted.begin(), sorted.end(), std::make_pair(line, low));
    return first != sorted.end() && first->first == line && first->second < high;
  }

  bool inside_edge(const mesh_vertex& a, const mesh_vertex& b) const {
    if (a.y == b.y) return any_between(by_y, a.y, a.x, b.x);
    if (a.x == b.x) return any_between(by_x, a.x, a.y, b.y);
    const int64_t dx = b.x - static_cast<int64_t>(a.x);
    const int64_t dy = b.y - static_cast<int64_t>(a.y);
    if (grid == 0) return false;
    const int64_t steps = gcd(dx / grid, dy / grid);
    for (int64_t k = 1; k < steps; ++k) {
      const mesh_vertex p{static_cast<int32_t>(a.x + dx / steps * k),
                          static_cast<int32_t>(a.y + dy / steps * k), a.z};
      if (set.count(position_key(p)) != 0) return true;
    }
    return false;
  }
};

}  // namespace

double mesh_facts::volume() const {
  return static_cast<double>(six_volume) / (6.0 * mesh_units * mesh_units * mesh_units);
}

std::string check_mesh(const triangle_mesh& mesh, mesh_facts* facts) {
  const auto& vertices = mesh.vertices;
  const auto& triangles = mesh.triangles;
  const size_t vertex_count = vertices.size();
  // The picture's two faces, and a plate's bottom below them.
  const auto level_of = [](int32_t z) { return z == mesh_plate_bottom ? 0 : z < 0 ? 1 : 2; };
  for (const mesh_vertex& v : vertices) {
    if (v.z != mesh_half_thickness && v.z != -mesh_half_thickness && v.z != mesh_plate_bottom) {
      return "a vertex off the slab";
    }
  }
  std::vector<uint64_t> edges;
  edges.reserve(triangles.size() * 3);
  for (const mesh_triangle& t : triangles) {
    for (uint32_t index : t.v) {
      if (index >= vertex_count) return "an index beyond the vertices";
    }
    const mesh_vertex& a = vertices[t.v[0]];
    const mesh_vertex& b = vertices[t.v[1]];
    const mesh_vertex& c = vertices[t.v[2]];
    const int64_t ux = b.x - static_cast<int64_t>(a.x), uy = b.y - static_cast<int64_t>(a.y),
                  uz = b.z - static_cast<int64_t>(a.z);
    const int64_t vx = c.x - static_cast<int64_t>(a.x), vy = c.y - static_cast<int64_t>(a.y),
                  vz = c.z - static_cast<int64_t>(a.z);
    if (uy * vz - uz * vy == 0 && uz * vx - ux * vz == 0 && ux * vy - uy * vx == 0) {
      return "a degenerate triangle";
    }
    for (int k = 0; k < 3; ++k) edges.push_back(key_of(t.v[k], t.v[(k + 1) % 3]));
  }
  std::sort(edges.begin(), edges.end());
  if (std::adjacent_find(edges.begin(), edges.end()) != edges.end()) {
    return "an edge used twice in the same direction";
  }
  for (uint64_t e : edges) {
    const uint64_t reverse = e << 32 | e >> 32;
    if (!std::binary_search(edges.begin(), edges.end(), reverse)) {
      return "an edge without its opposite";
    }
  }

  // No vertex may lie inside an edge; the walls' edges join two levels and
  // hold none, so only the levels' planes are searched: each part's own,
  // since parts are bodies of their own that may stand on each other (the
  // colour parts on a plate).
  std::vector<uint32_t> part_of(vertex_count, 0);
  for (uint32_t p = 0; p < mesh.parts.size(); ++p) {
    const mesh_part& part = mesh.parts[p];
    for (uint64_t t = part.first_triangle;
         t < uint64_t{part.first_triangle} + part.triangle_count && t < triangles.size(); ++t) {
      for (uint32_t index : triangles[t].v) part_of[index] = p;
    }
  }
  std::vector<plane_positions> planes(3 * std::max<size_t>(mesh.parts.size(), 1));
  const auto plane_of = [&](uint32_t index) -> plane_positions& {
    return planes[3 * part_of[index] + static_cast<size_t>(level_of(vertices[index].z))];
  };
  for (uint32_t index = 0; index < vertex_count; ++index) {
    const mesh_vertex& v = vertices[index];
    plane_positions& plane = plane_of(index);
    if (plane.set.insert(position_key(v)).second) {
      plane.by_x.emplace_back(v.x, v.y);
      plane.by_y.emplace_back(v.y, v.x);
      plane.grid = gcd(gcd(plane.grid, v.x), v.y);
    }
  }
  for (plane_positions& plane : planes) {
    std::sort(plane.by_x.begin(), plane.by_x.end());
    std::sort(plane.by_y.begin(), plane.by_y.end());
  }
  for (uint64_t e : edges) {
    const uint32_t from = static_cast<uint32_t>(e >> 32);
    const uint32_t to = static_cast<uint32_t>(e);
    if (from > to) continue;  // each edge once
    const mesh_vertex& a = vertices[from];
    const mesh_vertex& b = vertices[to];
    if (a.z != b.z) continue;
    if (plane_of(from).inside_edge(a, b)) return "a vertex inside an edge";
  }

  // Shells: triangles joined by their vertices.
  disjoint_sets sets(vertex_count);
  for (const mesh_triangle& t : triangles) {
    sets.join(t.v[0], t.v[1]);
    sets.join(t.v[0], t.v[2]);
  }
  std::vector<int64_t> shell_of(vertex_count, -1);
  std::vector<__int128> shell_volume;
  std::vector<uint32_t> shell_top_vertices;
  std::vector<uint64_t> shell_top_triangles;
  std::vector<uint64_t> shell_wall_triangles;
  // A plate's walls (from its bottom up), its bottom corners, and the
  // rectangle they span.
  std::vector<uint64_t> shell_plate_walls;
  std::vector<uint32_t> shell_plate_corners;
  std::vector<std::array<int32_t, 4>> shell_plate;  // left, right, bottom, top
  std::vector<bool> used(vertex_count, false);
  mesh_facts measured{};
  for (const mesh_triangle& t : triangles) {
    for (uint32_t index : t.v) used[index] = true;
    const uint32_t root = sets.find(t.v[0]);
    if (shell_of[root] < 0) {
      shell_of[root] = static_cast<int64_t>(shell_volume.size());
      shell_volume.push_back(0);
      shell_top_vertices.push_back(0);
      shell_top_triangles.push_back(0);
      shell_wall_triangles.push_back(0);
      shell_plate_walls.push_back(0);
      shell_plate_corners.push_back(0);
      shell_plate.push_back({INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN});
    }
    const size_t shell = static_cast<size_t>(shell_of[root]);
    const mesh_vertex& a = vertices[t.v[0]];
    const mesh_vertex& b = vertices[t.v[1]];
    const mesh_vertex& c = vertices[t.v[2]];
    // a . (b x c), the volume of the tetrahedron with the origin, times 6.
    const __int128 det =
        static_cast<__int128>(a.x) * (static_cast<int64_t>(b.y) * c.z - static_cast<int64_t>(b.z) * c.y) -
        static_cast<__int128>(a.y) * (static_cast<int64_t>(b.x) * c.z - static_cast<int64_t>(b.z) * c.x) +
        static_cast<__int128>(a.z) * (static_cast<int64_t>(b.x) * c.y - static_cast<int64_t>(b.y) * c.x);
    shell_volume[shell] += det;
    measured.six_volume += det;
    if (a.z == b.z && b.z == c.z) {
      if (a.z > 0) {
        ++shell_top_triangles[shell];
        ++measured.top_triangles;
      }
    } else if (std::min({a.z, b.z, c.z}) == mesh_plate_bottom) {
      ++shell_plate_walls[shell];
    } else {
      ++shell_wall_triangles[shell];
    }
  }
  for (size_t v = 0; v < vertex_count; ++v) {
    if (!used[v]) return "a vertex in no triangle";
    const size_t shell = static_cast<size_t>(shell_of[sets.find(static_cast<uint32_t>(v))]);
    if (vertices[v].z > 0) {
      ++shell_top_vertices[shell];
      ++measured.top_vertices;
    } else if (vertices[v].z == mesh_plate_bottom) {
      ++shell_plate_corners[shell];
      std::array<int32_t, 4>& box = shell_plate[shell];
      box = {std::min(box[0], vertices[v].x), std::max(box[1], vertices[v].x),
             std::min(box[2], vertices[v].y), std::max(box[3], vertices[v].y)};
    }
  }
  // The corners of the picture's lower face on a plate's edge: each is the
  // top of one of its walls' triangles, as is each corner of its bottom.
  std::vector<uint32_t> shell_on_edge(shell_volume.size(), 0);
  for (size_t v = 0; v < vertex_count; ++v) {
    const size_t shell = static_cast<size_t>(shell_of[sets.find(static_cast<uint32_t>(v))]);
    const std::array<int32_t, 4>& box = shell_plate[shell];
    const mesh_vertex& p = vertices[v];
    if (shell_plate_corners[shell] == 0 || p.z != -mesh_half_thickness) continue;
    const bool across = p.x >= box[0] && p.x <= box[1] && (p.y == box[2] || p.y == box[3]);
    const bool along = p.y >= box[2] && p.y <= box[3] && (p.x == box[0] || p.x == box[1]);
    shell_on_edge[shell] += across || along;
  }
  measured.shells = static_cast<uint32_t>(shell_volume.size());
  if (facts != nullptr) *facts = measured;
  for (size_t s = 0; s < shell_volume.size(); ++s) {
    if (shell_volume[s] <= 0) return "a shell turned inside out";
    // Every top vertex on the outline has one wall side (two triangles)
    // leaving it; a top face triangulated without extra points has
    // n + 2h - 2 triangles, never more than 2n - 2 + 2n.
    if (shell_wall_triangles[s] != 2 * static_cast<uint64_t>(shell_top_vertices[s])) {
      return "a vertex off the outline, or walls not two triangles a side";
    }
    if (shell_plate_corners[s] != 0 &&
        (shell_plate_corners[s] != 4 ||
         shell_plate_walls[s] != uint64_t{shell_on_edge[s]} + shell_plate_corners[s])) {
      return "a plate not a box under the picture, or its walls fanned from other points";
    }
    if (shell_top_triangles[s] > 4 * static_cast<uint64_t>(shell_top_vertices[s])) {
      return "too many triangles on a face";
    }
  }
  if (measured.shells != mesh.shells) return "shells other than the mesh's regions";
  return {};
}

}  // namespace quiltra
