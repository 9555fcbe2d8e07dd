// SPDX-License-Identifier: GPL-3.0-or-later
#include "mesh/plate.h"

#include <algorithm>
#include <exception>
#include <new>
#include <numeric>

#include "mesh/guarded.h"
#include "mesh/region_face.h"

namespace quiltra {

namespace {

// A set of rings whose faces were triangulated: the corners of all of them
// numbered on from first, ring after ring.
struct face_set {
  std::vector<outline_region> regions;
  std::vector<region_face> faces;
  uint32_t first = 0;  // the number of its first corner among all
  uint32_t corners = 0;
};

// The corners of all rings at the picture's lower face, as one vertex for
// each fan of pieces around a point.
struct fans {
  std::vector<uint32_t> parent;
  uint32_t find(uint32_t a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  }
  void join(uint32_t a, uint32_t b) { parent[find(a)] = find(b); }
};

// One side of a piece at the lower face: from corner `from` at a to corner
// `to` at b (numbers among all corners).
struct lower_side {
  outline_point a;
  outline_point b;
  uint32_t from;
  uint32_t to;
};

uint64_t place_key(const outline_point& p) {
  return static_cast<uint64_t>(static_cast<uint32_t>(p.x)) << 32 | static_cast<uint32_t>(p.y);
}

bool same(const outline_point& p, const outline_point& q) { return p.x == q.x && p.y == q.y; }

// Triangulates every region of a set; false when a region's rings changed
// (the faces would then not meet their neighbours).
int16_t triangulate_set(face_set& set, face_triangulator& triangulator) {
  set.faces.resize(set.regions.size());
  set.corners = 0;
  for (size_t r = 0; r < set.regions.size(); ++r) {
    outline_region& region = set.regions[r];
    size_t before = 0;
    for (const auto& ring : region.rings) before += ring.size();
    const int16_t status = triangulator.triangulate(region, set.faces[r]);
    if (status < 0) return status;
    size_t after = 0;
    for (const auto& ring : region.rings) after += ring.size();
    if (after != before) return ST_TOO_COMPLEX;
    set.corners += static_cast<uint32_t>(after);
  }
  return ST_OK;
}

// The sides of a set, each from the sector it leaves to the sector it
// arrives in.
void add_sides(const face_set& set, std::vector<lower_side>& sides) {
  uint32_t first = set.first;
  for (size_t r = 0; r < set.regions.size(); ++r) {
    uint32_t local = 0;
    for (const std::vector<outline_point>& ring : set.regions[r].rings) {
      const uint32_t n = static_cast<uint32_t>(ring.size());
      for (uint32_t k = 0; k < n; ++k) {
        const uint32_t next = local + (k + 1) % n;
        sides.push_back(lower_side{ring[k], ring[(k + 1) % n], first + local + k,
                                   first + set.faces[r].arrival[next]});
      }
      local += n;
    }
    first += local;
  }
}

int64_t cross(int64_t ax, int64_t ay, int64_t bx, int64_t by) { return ax * by - ay * bx; }

// Of the sides leaving a point, the one that goes on from a side arriving
// from direction (dx, dy): the first met turning clockwise from the way
// back, which bounds the same corner of the face.
struct turn_order {
  int64_t back_x;
  int64_t back_y;

  // 0: less than half a turn, 1: half a turn, 2: more, 3: the way back.
  int group(int64_t x, int64_t y) const {
    const int64_t c = cross(back_x, back_y, x, y);
    if (c < 0) return 0;
    if (c > 0) return 2;
    return back_x * x + back_y * y < 0 ? 1 : 3;
  }
  bool before(int64_t ux, int64_t uy, int64_t vx, int64_t vy) const {
    const int gu = group(ux, uy);
    const int gv = group(vx, vy);
    if (gu != gv) return gu < gv;
    return cross(ux, uy, vx, vy) < 0;
  }
};

// A difference as Clipper gives it may run along a stretch of the plate's
// edge and back where a region's side lies on the edge: a face of no
// width. Sides that come in both directions go; the rest are joined into
// rings again, each turning the tightest way at a point where several
// leave, and all go into one region: rings that touch at points only and
// never cross bound the face by the parity of the rings around a point,
// however they nest.
int16_t close_up(std::vector<outline_region>& regions) {
  struct side {
    outline_point a;
    outline_point b;
  };
  std::vector<side> sides;
  for (const outline_region& region : regions) {
    for (const std::vector<outline_point>& ring : region.rings) {
      for (size_t k = 0; k < ring.size(); ++k) sides.push_back({ring[k], ring[(k + 1) % ring.size()]});
    }
  }
  regions.clear();
  const auto order = [](const side& p, const side& q) {
    return std::make_pair(place_key(p.a), place_key(p.b)) < std::make_pair(place_key(q.a), place_key(q.b));
  };
  std::sort(sides.begin(), sides.end(), order);
  std::vector<bool> gone(sides.size(), false);
  for (size_t k = 0; k < sides.size(); ++k) {
    if (gone[k]) continue;
    const side reverse{sides[k].b, sides[k].a};
    auto found = std::lower_bound(sides.begin(), sides.end(), reverse, order);
    while (found != sides.end() && same(found->a, reverse.a) && same(found->b, reverse.b) &&
           gone[static_cast<size_t>(found - sides.begin())]) {
      ++found;
    }
    if (found != sides.end() && same(found->a, reverse.a) && same(found->b, reverse.b)) {
      gone[k] = true;
      gone[static_cast<size_t>(found - sides.begin())] = true;
    }
  }
  std::vector<side> kept;
  for (size_t k = 0; k < sides.size(); ++k) {
    if (!gone[k]) kept.push_back(sides[k]);
  }
  if (kept.empty()) return ST_OK;
  // kept is in order of its starting points: the sides leaving a point lie
  // together.
  std::vector<bool> walked(kept.size(), false);
  outline_region all;
  for (size_t start = 0; start < kept.size(); ++start) {
    if (walked[start]) continue;
    std::vector<outline_point> ring;
    for (size_t k = start; !walked[k];) {
      walked[k] = true;
      ring.push_back(kept[k].a);
      const outline_point at = kept[k].b;
      const turn_order turn{kept[k].a.x - static_cast<int64_t>(at.x), kept[k].a.y - static_cast<int64_t>(at.y)};
      // The least key of a side from at: place_key({0, 0}) is 0.
      auto first = std::lower_bound(kept.begin(), kept.end(), side{at, {0, 0}}, order);
      size_t best = kept.size();
      for (auto it = first; it != kept.end() && same(it->a, at); ++it) {
        const size_t i = static_cast<size_t>(it - kept.begin());
        if (best == kept.size() ||
            turn.before(it->b.x - static_cast<int64_t>(at.x), it->b.y - static_cast<int64_t>(at.y),
                        kept[best].b.x - static_cast<int64_t>(at.x),
                        kept[best].b.y - static_cast<int64_t>(at.y))) {
          best = i;
        }
      }
      if (best == kept.size()) return ST_TOO_COMPLEX;  // a side with no way on
      if (walked[best] && best != start) return ST_TOO_COMPLEX;
      k = best;
    }
    all.rings.push_back(std::move(ring));
  }
  regions.push_back(std::move(all));
  return ST_OK;
}

class plated_mesh final : public mesh_source {
 public:
  int16_t build(std::vector<outline_region>& regions, const mesh_plate& plate);

  int16_t totals(mesh_totals& totals) override {
    totals = mesh_totals{mesh_.vertices.size(), mesh_.triangles.size(), {0, 0, 0}};
    if (mesh_.vertices.empty()) return ST_OK;
    totals.low = mesh_.vertices[0];
    for (const mesh_vertex& v : mesh_.vertices) {
      totals.low = {std::min(totals.low.x, v.x), std::min(totals.low.y, v.y),
                    std::min(totals.low.z, v.z)};
    }
    return ST_OK;
  }

  // Every vertex, then every triangle.
  int16_t stream(mesh_sink& sink, mesh_pass pass) override {
    const auto batcher = std::make_unique<mesh_batcher>(sink, pass);
    for (const mesh_vertex& v : mesh_.vertices) batcher->vertex(v);
    for (const mesh_triangle& t : mesh_.triangles) {
      batcher->triangle(placed_triangle{
          t, {mesh_.vertices[t.v[0]], mesh_.vertices[t.v[1]], mesh_.vertices[t.v[2]]}});
    }
    batcher->flush();
    return ST_OK;
  }

 private:
  triangle_mesh mesh_{};
};

int16_t plated_mesh::build(std::vector<outline_region>& regions, const mesh_plate& plate) {
  // The regions above, the plate's top where none stands, their bottom
  // beyond its edge.
  face_set above;
  face_set uncovered;
  face_set overhang;
  for (outline_region& region : regions) {
    uint64_t ignored = 0;
    const int16_t settled = settle_region(region, ignored);
    if (settled < 0) return settled;
    if (!region.rings.empty()) above.regions.push_back(std::move(region));
  }
  int16_t status = split_at_plate(above.regions, plate, uncovered.regions, overhang.regions);
  if (status < 0) return status;
  // The plate's edge, counter-clockwise from its lower left corner.
  std::vector<outline_point> edge = {{plate.left, plate.bottom},
                                     {plate.right, plate.bottom},
                                     {plate.right, plate.top},
                                     {plate.left, plate.top}};
  // Every side gets every corner that lies inside it, whichever ring it
  // is of, so that no corner of one piece lies inside another's edge.
  std::vector<std::vector<outline_point>*> rings{&edge};
  for (face_set* set : {&above, &uncovered, &overhang}) {
    for (outline_region& region : set->regions) {
      for (std::vector<outline_point>& ring : region.rings) rings.push_back(&ring);
    }
  }
  add_corners_on_rings(rings);
  for (face_set* set : {&uncovered, &overhang}) {
    status = close_up(set->regions);
    if (status < 0) return status;
  }

  face_triangulator triangulator;
  for (face_set* set : {&above, &uncovered, &overhang}) {
    status = triangulate_set(*set, triangulator);
    if (status < 0) return status;
  }
  uncovered.first = above.corners;
  overhang.first = uncovered.first + uncovered.corners;
  const uint32_t edge_first = overhang.first + overhang.corners;
  const uint32_t corner_count = edge_first + static_cast<uint32_t>(edge.size());

  // Each side at the lower face is shared by two pieces: a region's wall
  // and the plate's top, the plate's wall, or the overhang's bottom; or
  // the plate's top or the overhang and the plate's wall. The corners at
  // its ends are one vertex with the other piece's.
  std::vector<lower_side> sides;
  for (const face_set* set : {&above, &uncovered, &overhang}) add_sides(*set, sides);
  for (uint32_t k = 0; k < edge.size(); ++k) {
    const uint32_t next = (k + 1) % static_cast<uint32_t>(edge.size());
    sides.push_back(lower_side{edge[k], edge[next], edge_first + k, edge_first + next});
  }
  const auto key = [](const lower_side& s) {
    const uint64_t a = place_key(s.a);
    const uint64_t b = place_key(s.b);
    return std::make_pair(std::min(a, b), std::max(a, b));
  };
  std::sort(sides.begin(), sides.end(),
            [&](const lower_side& p, const lower_side& q) { return key(p) < key(q); });
  fans lower;
  lower.parent.resize(corner_count);
  std::iota(lower.parent.begin(), lower.parent.end(), 0u);
  for (size_t s = 0; s < sides.size(); s += 2) {
    if (s + 1 == sides.size() || key(sides[s]) != key(sides[s + 1]) ||
        (s + 2 < sides.size() && key(sides[s + 2]) == key(sides[s]))) {
      return ST_TOO_COMPLEX;
    }
    const lower_side& p = sides[s];
    const lower_side& q = sides[s + 1];
    if (same(p.a, q.a)) {
      lower.join(p.from, q.from);
      lower.join(p.to, q.to);
    } else {
      lower.join(p.from, q.to);
      lower.join(p.to, q.from);
    }
  }

  // The vertices: the regions' top corners, one for each fan at the lower
  // face, and the plate's four bottom corners.
  std::vector<outline_point> place(corner_count);
  {
    uint32_t c = 0;
    for (const face_set* set : {&above, &uncovered, &overhang}) {
      for (const outline_region& region : set->regions) {
        for (const auto& ring : region.rings) {
          for (const outline_point& p : ring) place[c++] = p;
        }
      }
    }
    for (const outline_point& p : edge) place[c++] = p;
  }
  std::vector<mesh_vertex>& vertices = mesh_.vertices;
  for (uint32_t c = 0; c < above.corners; ++c) {
    vertices.push_back(mesh_vertex{place[c].x, place[c].y, mesh_half_thickness});
  }
  std::vector<uint32_t> lower_vertex(corner_count, UINT32_MAX);
  for (uint32_t c = 0; c < corner_count; ++c) {
    const uint32_t root = lower.find(c);
    if (lower_vertex[root] == UINT32_MAX) {
      lower_vertex[root] = static_cast<uint32_t>(vertices.size());
      vertices.push_back(mesh_vertex{place[c].x, place[c].y, -mesh_half_thickness});
    }
    lower_vertex[c] = lower_vertex[root];
  }
  const outline_point plate_corner[4] = {{plate.left, plate.bottom},
                                         {plate.right, plate.bottom},
                                         {plate.right, plate.top},
                                         {plate.left, plate.top}};
  const uint32_t bottom_first = static_cast<uint32_t>(vertices.size());
  for (const outline_point& corner : plate_corner) {
    vertices.push_back(mesh_vertex{corner.x, corner.y, mesh_plate_bottom});
  }

  std::vector<mesh_triangle>& triangles = mesh_.triangles;
  // The regions: their tops, and a wall of two triangles a side down to
  // the lower face.
  {
    uint32_t first = 0;
    for (size_t r = 0; r < above.regions.size(); ++r) {
      for (const mesh_triangle& t : above.faces[r].triangles) {
        triangles.push_back(mesh_triangle{{first + t.v[0], first + t.v[1], first + t.v[2]}});
      }
      uint32_t local = 0;
      for (const auto& ring : above.regions[r].rings) {
        const uint32_t n = static_cast<uint32_t>(ring.size());
        for (uint32_t k = 0; k < n; ++k) {
          const uint32_t a = first + local + k;
          const uint32_t b = first + above.faces[r].arrival[local + (k + 1) % n];
          triangles.push_back(mesh_triangle{{lower_vertex[a], lower_vertex[b], b}});
          triangles.push_back(mesh_triangle{{lower_vertex[a], b, a}});
        }
        local += n;
      }
      first += local;
    }
  }
  // The plate's top faces up, the overhang's bottom down.
  for (const face_set* set : {&uncovered, &overhang}) {
    uint32_t first = set->first;
    for (size_t r = 0; r < set->regions.size(); ++r) {
      for (const mesh_triangle& t : set->faces[r].triangles) {
        const uint32_t a = lower_vertex[first + t.v[0]];
        const uint32_t b = lower_vertex[first + t.v[1]];
        const uint32_t c = lower_vertex[first + t.v[2]];
        triangles.push_back(set == &uncovered ? mesh_triangle{{a, b, c}} : mesh_triangle{{a, c, b}});
      }
      for (const auto& ring : set->regions[r].rings) first += static_cast<uint32_t>(ring.size());
    }
  }
  // The plate's bottom, seen from below, and its walls: each from a bottom
  // side up to the lower face's corners along it.
  triangles.push_back(mesh_triangle{{bottom_first, bottom_first + 3, bottom_first + 2}});
  triangles.push_back(mesh_triangle{{bottom_first, bottom_first + 2, bottom_first + 1}});
  uint32_t at = 0;
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t from = bottom_first + k;
    const uint32_t to = bottom_first + (k + 1) % 4;
    // The edge's corners from this plate corner to the next.
    std::vector<uint32_t> along{lower_vertex[edge_first + at]};
    do {
      at = (at + 1) % static_cast<uint32_t>(edge.size());
      along.push_back(lower_vertex[edge_first + at]);
    } while (!same(edge[at], plate_corner[(k + 1) % 4]));
    triangles.push_back(mesh_triangle{{from, to, along.back()}});
    for (size_t j = along.size() - 1; j-- > 0;) {
      triangles.push_back(mesh_triangle{{from, along[j + 1], along[j]}});
    }
  }
  mesh_.shells = 1;
  return ST_OK;
}

}  // namespace

int16_t make_plated_mesh(std::vector<outline_region>& regions, const mesh_plate& plate,
                         std::unique_ptr<mesh_source>& source) {
  source.reset();
  return guarded([&]() -> int16_t {
    auto mesh = std::make_unique<plated_mesh>();
    const int16_t status = mesh->build(regions, plate);
    if (status < 0) return status;
    source = std::move(mesh);
    return ST_OK;
  });
}

}  // namespace quiltra
