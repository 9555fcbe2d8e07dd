// SPDX-License-Identifier: GPL-3.0-or-later
#include "mesh/mesh_builder.h"


#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <unordered_map>
#include <map>
#include <set>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "mesh/guarded.h"
#include "mesh/outline.h"
#include "mesh/parts_mesh.h"
#include "mesh/plate.h"
#include "mesh/rectilinear.h"
#include "mesh/region_face.h"

namespace quiltra {

namespace {

uint64_t position_key(int32_t x, int32_t y) {
  return static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32 | static_cast<uint32_t>(y);
}

// What the pieces of a cut region share on their cut lines: the corners
// that both the piece above and the piece below still have once settled
// (cleaning may have taken a sliver away, or straightened it onto the
// line), and the sides along the line that both have, by position.
struct shared_cuts {
  std::unordered_set<uint64_t> corners;
  std::set<std::tuple<int32_t, int32_t, int32_t>> sides;  // y, then both x in order

  bool corner(const outline_point& p) const { return corners.count(position_key(p.x, p.y)) != 0; }
  static std::tuple<int32_t, int32_t, int32_t> side_key(const outline_point& a, const outline_point& b) {
    return {a.y, std::min(a.x, b.x), std::max(a.x, b.x)};
  }
};

bool on_cut(const outline_region& region, const outline_point& p) {
  return p.y == region.cut_above || p.y == region.cut_below;
}

// Whether the side from a to b joins the piece across a cut line, and so
// has no wall.
bool along_cut(const outline_region& region, const shared_cuts& shared, const outline_point& a,
               const outline_point& b) {
  return a.y == b.y && on_cut(region, a) && shared.sides.count(shared_cuts::side_key(a, b)) != 0;
}

// Builds one region's shell: its face on top and, turned over, at the
// bottom, and a wall of two triangles on each side. The triangulator is
// kept from region to region.
class shell_builder {
 public:
  shell_builder(triangle_mesh& mesh, const shared_cuts& on_cuts) : mesh_(mesh), on_cuts_(on_cuts) {}

  int16_t add_region(outline_region& region) {
    const int16_t status = triangulator_.triangulate(region, face_);
    if (status < 0) return status;
    write_shell(region);
    return ST_OK;
  }

 private:
  // Each sector c gives two vertices: 2c at the bottom, 2c + 1 at the top.
  // A side along a cut line has no wall: the piece across the line goes
  // on there.
  void write_shell(const outline_region& region) {
    const uint32_t base = static_cast<uint32_t>(mesh_.vertices.size());
    for (const std::vector<outline_point>& ring : region.rings) {
      for (const outline_point& p : ring) {
        mesh_.vertices.push_back(mesh_vertex{p.x, p.y, -mesh_half_thickness});
        mesh_.vertices.push_back(mesh_vertex{p.x, p.y, mesh_half_thickness});
      }
    }
    const auto bottom = [&](uint32_t c) { return base + 2 * c; };
    const auto top = [&](uint32_t c) { return base + 2 * c + 1; };
    for (const mesh_triangle& t : face_.triangles) {
      const uint32_t a = t.v[0];
      const uint32_t b = t.v[1];
      const uint32_t c = t.v[2];
      mesh_.triangles.push_back(mesh_triangle{{top(a), top(b), top(c)}});
      mesh_.triangles.push_back(mesh_triangle{{bottom(a), bottom(c), bottom(b)}});
    }
    uint32_t first = 0;
    for (const std::vector<outline_point>& ring : region.rings) {
      const uint32_t n = static_cast<uint32_t>(ring.size());
      for (uint32_t k = 0; k < n; ++k) {
        if (along_cut(region, on_cuts_, ring[k], ring[(k + 1) % n])) continue;
        // The side leaves sector a and arrives in the sector its end closes.
        const uint32_t a = first + k;
        const uint32_t b = face_.arrival[first + (k + 1) % n];
        mesh_.triangles.push_back(mesh_triangle{{bottom(a), bottom(b), top(b)}});
        mesh_.triangles.push_back(mesh_triangle{{bottom(a), top(b), top(a)}});
      }
      first += n;
    }
  }

  triangle_mesh& mesh_;
  const shared_cuts& on_cuts_;
  face_triangulator triangulator_;
  region_face face_;
};

// The general path: regions of any outline, each counted first and
// triangulated as it is streamed, by the constrained Delaunay
// triangulation.
class outline_mesh final : public mesh_source {
 public:
  int16_t prepare(std::vector<outline_region>& regions, bool uncrossed) {
    regions_.swap(regions);
    triangles_.resize(regions_.size());
    for (size_t r = 0; r < regions_.size(); ++r) {
      const int16_t status = settle_region(regions_[r], triangles_[r], uncrossed);
      if (status < 0) return status;
    }
    find_shared_cuts();
    for (size_t r = 0; r < regions_.size(); ++r) {
      const outline_region& region = regions_[r];
      for (const std::vector<outline_point>& ring : region.rings) {
        for (size_t k = 0; k < ring.size(); ++k) {
          const outline_point& p = ring[k];
          // A shared corner on the line above is the piece above's, and a
          // side joining the piece across a cut has no wall.
          if (!(p.y == region.cut_above && shared_.corner(p))) totals_.vertices += 2;
          if (along_cut(region, shared_, p, ring[(k + 1) % ring.size()])) triangles_[r] -= 2;
          if (!any_vertex_) totals_.low = {p.x, p.y, -mesh_half_thickness};
          any_vertex_ = true;
          totals_.low.x = std::min(totals_.low.x, p.x);
          totals_.low.y = std::min(totals_.low.y, p.y);
        }
      }
      totals_.triangles += triangles_[r];
    }
    return ST_OK;
  }

  int16_t totals(mesh_totals& totals) override {
    totals = totals_;
    return ST_OK;
  }

  int16_t stream(mesh_sink& sink, mesh_pass pass) override {
    const auto batcher = std::make_unique<mesh_batcher>(sink, pass);
    triangle_mesh shell{};
    shell_builder builder(shell, shared_);
    // The vertices of the shared corners, made by the piece above and
    // taken by the piece below, by position.
    std::unordered_map<uint64_t, uint32_t> on_cuts;
    std::vector<uint32_t> numbers;
    for (size_t r = 0; r < regions_.size(); ++r) {
      if (regions_[r].rings.empty()) continue;
      shell.vertices.clear();
      shell.triangles.clear();
      // A copy: the triangulation could still add corners, and the next
      // pass must start from the same rings.
      outline_region region = regions_[r];
      const int16_t built = builder.add_region(region);
      if (built < 0) return built;
      // The count came from the rings alone: a shell of another count
      // would make a header that lies, so the run fails instead.
      if (shell.triangles.size() != triangles_[r]) return ST_TOO_COMPLEX;
      // Each corner's two vertices, bottom and top, are numbered together.
      numbers.resize(shell.vertices.size() / 2);
      for (size_t c = 0; c < numbers.size(); ++c) {
        const mesh_vertex& v = shell.vertices[2 * c];
        const uint64_t key = position_key(v.x, v.y);
        const bool shared = (v.y == region.cut_above || v.y == region.cut_below) && shared_.corners.count(key) != 0;
        if (shared && v.y == region.cut_above) {
          const auto found = on_cuts.find(key);
          if (found == on_cuts.end()) return ST_TOO_COMPLEX;
          numbers[c] = found->second;
          on_cuts.erase(found);
          continue;
        }
        numbers[c] = batcher->vertex(v);
        batcher->vertex(shell.vertices[2 * c + 1]);
        if (shared && !on_cuts.emplace(key, numbers[c]).second) return ST_TOO_COMPLEX;
      }
      for (const mesh_triangle& t : shell.triangles) {
        placed_triangle placed{};
        for (int k = 0; k < 3; ++k) {
          placed.t.v[k] = numbers[t.v[k] / 2] + t.v[k] % 2;
          placed.corner[k] = shell.vertices[t.v[k]];
        }
        batcher->triangle(placed);
      }
    }
    batcher->flush();
    // Every corner a cut made has been taken by the piece below.
    return on_cuts.empty() ? ST_OK : ST_TOO_COMPLEX;
  }

 private:
  // A corner or a side on a cut line is shared when exactly one piece has
  // it on its line below and exactly one on its line above.
  void find_shared_cuts() {
    using counts = std::pair<uint32_t, uint32_t>;  // (as the piece above, as the piece below)
    std::unordered_map<uint64_t, counts> corners;
    std::map<std::tuple<int32_t, int32_t, int32_t>, counts> sides;
    for (const outline_region& region : regions_) {
      if (region.cut_above == no_cut && region.cut_below == no_cut) continue;
      for (const std::vector<outline_point>& ring : region.rings) {
        for (size_t k = 0; k < ring.size(); ++k) {
          const outline_point& p = ring[k];
          const outline_point& q = ring[(k + 1) % ring.size()];
          if (p.y == region.cut_below) {
            ++corners[position_key(p.x, p.y)].first;
            if (q.y == p.y) ++sides[shared_cuts::side_key(p, q)].first;
          }
          if (p.y == region.cut_above) {
            ++corners[position_key(p.x, p.y)].second;
            if (q.y == p.y) ++sides[shared_cuts::side_key(p, q)].second;
          }
        }
      }
    }
    for (const auto& [key, seen] : corners) {
      if (seen.first == 1 && seen.second == 1) shared_.corners.insert(key);
    }
    for (const auto& [key, seen] : sides) {
      if (seen.first == 1 && seen.second == 1) shared_.sides.insert(key);
    }
  }

  std::vector<outline_region> regions_;
  shared_cuts shared_;
  std::vector<uint64_t> triangles_;
  mesh_totals totals_{};
  bool any_vertex_ = false;
};

}  // namespace

int16_t make_outline_mesh(std::vector<outline_region>& regions, std::unique_ptr<mesh_source>& source,
                          bool uncrossed) {
  source.reset();
  return guarded([&]() -> int16_t {
    auto mesh = std::make_unique<outline_mesh>();
    const int16_t status = mesh->prepare(regions, uncrossed);
    if (status < 0) return status;
    source = std::move(mesh);
    return ST_OK;
  });
}

int16_t make_picture_mesh(const shape_state& state, std::span<const mesh_part_input> parts,
                          const run_settings& settings, std::unique_ptr<mesh_source>& source,
                          const mesh_plate& plate) {
  source.reset();
  if (plate.there && parts.empty()) {
    // The outlines of the solid, whatever the level, for the plate's top
    // face to be cut from: united in one band, since the plate's faces
    // are cut from whole regions and its shell is built in memory anyway.
    std::vector<outline_region> regions;
    const int16_t traced = settings.smooth_level == 0
                               ? trace_pixel_outlines(state.shapes, regions)
                               : build_outlines(state.shapes, settings, regions, SIZE_MAX);
    if (traced < 0) return traced;
    return make_plated_mesh(regions, plate, source);
  }
  // A picture with nothing solid has no extents.
  const bool empty = state.shapes.shape_count == 0;
  const int32_t width = empty ? 0 : static_cast<int32_t>(state.picture_width);
  const int32_t height = empty ? 0 : static_cast<int32_t>(state.picture_height);
  // The silhouette is the one part, without a colour.
  const mesh_part_input silhouette{&state.shapes, 0};
  const bool coloured = !parts.empty();
  return make_parts_mesh(coloured ? parts : std::span<const mesh_part_input>(&silhouette, 1), coloured,
                         width, height, settings, plate, source);
}

}  // namespace quiltra
