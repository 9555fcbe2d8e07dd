// SPDX-License-Identifier: GPL-3.0-or-later
#include "mesh/mesh_builder.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <unordered_map>
#include <map>
#include <set>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "mesh/outline.h"
#include "mesh/rectilinear.h"

namespace quiltra {

namespace {

// Mesh units are whole numbers far below 2^53, so the kernel's points hold
// them exactly and its exact predicates decide every orientation.
using kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
// A vertex knows its ring corner: its index, or ~k for the k-th list of
// corners that share its position.
using vertex_base = CGAL::Triangulation_vertex_base_with_info_2<int64_t, kernel>;
// A face knows how many outlines one crosses to reach it from outside.
using face_info_base = CGAL::Triangulation_face_base_with_info_2<int, kernel>;
using face_base = CGAL::Constrained_triangulation_face_base_2<kernel, face_info_base>;
using data_structure = CGAL::Triangulation_data_structure_2<vertex_base, face_base>;
// Outlines never cross; where they touch, no new point is needed.
using triangulation =
    CGAL::Constrained_Delaunay_triangulation_2<kernel, data_structure,
                                               CGAL::No_constraint_intersection_requiring_constructions_tag>;
using vertex_handle = triangulation::Vertex_handle;
using face_handle = triangulation::Face_handle;

struct corner {
  outline_point at;
  outline_point previous;
  outline_point next;
};

int64_t cross(int64_t ax, int64_t ay, int64_t bx, int64_t by) { return ax * by - ay * bx; }

// Whether direction (dx, dy) from a corner points into the solid there:
// the solid lies counter-clockwise from the edge leaving the corner to the
// edge arriving at it.
bool points_inside(const corner& c, int64_t dx, int64_t dy) {
  const int64_t out_x = c.next.x - static_cast<int64_t>(c.at.x);
  const int64_t out_y = c.next.y - static_cast<int64_t>(c.at.y);
  const int64_t in_x = c.previous.x - static_cast<int64_t>(c.at.x);
  const int64_t in_y = c.previous.y - static_cast<int64_t>(c.at.y);
  const bool after_out = cross(out_x, out_y, dx, dy) > 0;
  const bool before_in = cross(dx, dy, in_x, in_y) > 0;
  return cross(out_x, out_y, in_x, in_y) > 0 ? after_out && before_in : after_out || before_in;
}

bool on_segment(const outline_point& a, const outline_point& b, const outline_point& p) {
  const int64_t abx = b.x - static_cast<int64_t>(a.x);
  const int64_t aby = b.y - static_cast<int64_t>(a.y);
  const int64_t apx = p.x - static_cast<int64_t>(a.x);
  const int64_t apy = p.y - static_cast<int64_t>(a.y);
  if (cross(abx, aby, apx, apy) != 0) return false;
  const int64_t along = abx * apx + aby * apy;
  return along > 0 && along < abx * abx + aby * aby;
}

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

// Builds one region's shell. The triangulation is reused from region to
// region.
class shell_builder {
 public:
  shell_builder(triangle_mesh& mesh, const shared_cuts& on_cuts) : mesh_(mesh), on_cuts_(on_cuts) {}

  void add_region(outline_region& region) {
    // A point of one ring may lie on a side of another ring where the two
    // touch; that side must then have it as a corner too, or the top face
    // would meet the wall in a T. A round adds every such point; the next
    // finds none left.
    for (int round = 0;; ++round) {
      triangulate(region);
      if (round == 2 || !refine(region)) break;
    }
    mark_depths();
    write_shell(region);
  }

 private:
  void triangulate(outline_region& region) {
    cdt_.clear();
    shared_.clear();
    corners_.clear();
    handles_.clear();
    for (const std::vector<outline_point>& ring : region.rings) {
      const size_t n = ring.size();
      for (size_t k = 0; k < n; ++k) {
        corners_.push_back(corner{ring[k], ring[(k + n - 1) % n], ring[(k + 1) % n]});
      }
    }
    face_handle hint;
    for (size_t c = 0; c < corners_.size(); ++c) {
      const size_t before = cdt_.number_of_vertices();
      const vertex_handle v =
          cdt_.insert(triangulation::Point(corners_[c].at.x, corners_[c].at.y), hint);
      hint = v->face();
      handles_.push_back(v);
      if (cdt_.number_of_vertices() != before) {
        v->info() = static_cast<int64_t>(c);
      } else if (v->info() >= 0) {
        shared_.push_back({v->info(), static_cast<int64_t>(c)});
        v->info() = ~static_cast<int64_t>(shared_.size() - 1);
      } else {
        shared_[static_cast<size_t>(~v->info())].push_back(static_cast<int64_t>(c));
      }
    }
    size_t first = 0;
    for (const std::vector<outline_point>& ring : region.rings) {
      const size_t n = ring.size();
      for (size_t k = 0; k < n; ++k) {
        cdt_.insert_constraint(handles_[first + k], handles_[first + (k + 1) % n]);
      }
      first += n;
    }
  }

  // Adds to every ring side the points of the region that lie on it; false
  // when there were none.
  bool refine(outline_region& region) {
    bool whole = true;
    size_t first = 0;
    for (std::vector<outline_point>& ring : region.rings) {
      const size_t n = ring.size();
      bool ring_whole = true;
      for (size_t k = 0; k < n; ++k) {
        if (!cdt_.is_edge(handles_[first + k], handles_[first + (k + 1) % n])) ring_whole = false;
      }
      if (!ring_whole) {
        whole = false;
        std::vector<outline_point> refined;
        for (size_t k = 0; k < n; ++k) {
          const outline_point a = ring[k];
          const outline_point b = ring[(k + 1) % n];
          refined.push_back(a);
          std::vector<outline_point> inner;
          for (const corner& c : corners_) {
            if (on_segment(a, b, c.at)) inner.push_back(c.at);
          }
          std::sort(inner.begin(), inner.end(), [&](const outline_point& p, const outline_point& q) {
            return (p.x - static_cast<int64_t>(a.x)) * (b.x - static_cast<int64_t>(a.x)) +
                       (p.y - static_cast<int64_t>(a.y)) * (b.y - static_cast<int64_t>(a.y)) <
                   (q.x - static_cast<int64_t>(a.x)) * (b.x - static_cast<int64_t>(a.x)) +
                       (q.y - static_cast<int64_t>(a.y)) * (b.y - static_cast<int64_t>(a.y));
          });
          inner.erase(std::unique(inner.begin(), inner.end(),
                                  [](const outline_point& p, const outline_point& q) {
                                    return p.x == q.x && p.y == q.y;
                                  }),
                      inner.end());
          refined.insert(refined.end(), inner.begin(), inner.end());
        }
        ring.swap(refined);
      }
      first += n;
    }
    return !whole;
  }

  // Depth 1 is inside the outer ring and outside every hole: the solid.
  void mark_depths() {
    for (face_handle f : cdt_.all_face_handles()) f->info() = -1;
    std::vector<face_handle> next_depth{cdt_.infinite_face()};
    cdt_.infinite_face()->info() = 0;
    std::vector<face_handle> stack;
    for (int depth = 0; !next_depth.empty(); ++depth) {
      stack.swap(next_depth);
      next_depth.clear();
      while (!stack.empty()) {
        const face_handle f = stack.back();
        stack.pop_back();
        for (int e = 0; e < 3; ++e) {
          const face_handle g = f->neighbor(e);
          if (g->info() != -1) continue;
          if (cdt_.is_constrained(triangulation::Edge(f, e))) {
            g->info() = depth + 1;
            next_depth.push_back(g);
          } else {
            g->info() = depth;
            stack.push_back(g);
          }
        }
      }
    }
  }

  // Where rings touch, the solid around the point falls into sectors,
  // each opened by one corner's leaving side and closed by the next
  // arriving side counter-clockwise, maybe of another ring. A sector is
  // one vertex of the mesh, named by the corner that opens it; closer_[c]
  // is the corner whose arriving side closes sector c, and opened_by_[d]
  // the sector that d's arriving side closes.
  void find_sectors() {
    closer_.resize(corners_.size());
    opened_by_.resize(corners_.size());
    for (size_t c = 0; c < corners_.size(); ++c) {
      closer_[c] = static_cast<uint32_t>(c);
      opened_by_[c] = static_cast<uint32_t>(c);
    }
    for (const std::vector<int64_t>& shared : shared_) {
      for (int64_t c : shared) {
        const corner& opening = corners_[static_cast<size_t>(c)];
        const int64_t ox = opening.next.x - static_cast<int64_t>(opening.at.x);
        const int64_t oy = opening.next.y - static_cast<int64_t>(opening.at.y);
        // Counter-clockwise from the leaving side: first the half turn to
        // its left, then straight back, then the half turn to its right.
        const auto half = [&](int64_t vx, int64_t vy) {
          const int64_t turn = cross(ox, oy, vx, vy);
          if (turn > 0) return 0;
          if (turn == 0 && ox * vx + oy * vy < 0) return 1;
          return 2;
        };
        int64_t best = -1;
        int64_t best_x = 0, best_y = 0;
        int best_half = 3;
        for (int64_t d : shared) {
          const corner& closing = corners_[static_cast<size_t>(d)];
          const int64_t vx = closing.previous.x - static_cast<int64_t>(closing.at.x);
          const int64_t vy = closing.previous.y - static_cast<int64_t>(closing.at.y);
          const int h = half(vx, vy);
          if (best < 0 || h < best_half || (h == best_half && cross(vx, vy, best_x, best_y) > 0)) {
            best = d;
            best_x = vx;
            best_y = vy;
            best_half = h;
          }
        }
        closer_[static_cast<size_t>(c)] = static_cast<uint32_t>(best);
        opened_by_[static_cast<size_t>(best)] = static_cast<uint32_t>(c);
      }
    }
  }

  // The sector a face's corner at v lies in.
  uint32_t sector_of(vertex_handle v, face_handle f) const {
    const int64_t info = v->info();
    if (info >= 0) return static_cast<uint32_t>(info);
    int64_t dx = 0;
    int64_t dy = 0;
    for (int k = 0; k < 3; ++k) {
      dx += static_cast<int64_t>(f->vertex(k)->point().x());
      dy += static_cast<int64_t>(f->vertex(k)->point().y());
    }
    const std::vector<int64_t>& candidates = shared_[static_cast<size_t>(~info)];
    dx -= 3 * static_cast<int64_t>(corners_[static_cast<size_t>(candidates[0])].at.x);
    dy -= 3 * static_cast<int64_t>(corners_[static_cast<size_t>(candidates[0])].at.y);
    for (int64_t c : candidates) {
      const corner& opening = corners_[static_cast<size_t>(c)];
      const corner sector{opening.at, corners_[closer_[static_cast<size_t>(c)]].previous,
                          opening.next};
      if (points_inside(sector, dx, dy)) return static_cast<uint32_t>(c);
    }
    return static_cast<uint32_t>(candidates[0]);
  }

  // Each sector c gives two vertices: 2c at the bottom, 2c + 1 at the top.
  // A side along a cut line has no wall: the piece across the line goes
  // on there.
  void write_shell(const outline_region& region) {
    find_sectors();
    const uint32_t base = static_cast<uint32_t>(mesh_.vertices.size());
    for (const corner& c : corners_) {
      mesh_.vertices.push_back(mesh_vertex{c.at.x, c.at.y, -mesh_half_thickness});
      mesh_.vertices.push_back(mesh_vertex{c.at.x, c.at.y, mesh_half_thickness});
    }
    const auto bottom = [&](uint32_t c) { return base + 2 * c; };
    const auto top = [&](uint32_t c) { return base + 2 * c + 1; };
    for (face_handle f : cdt_.finite_face_handles()) {
      if (f->info() != 1) continue;
      const uint32_t a = sector_of(f->vertex(0), f);
      const uint32_t b = sector_of(f->vertex(1), f);
      const uint32_t c = sector_of(f->vertex(2), f);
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
        const uint32_t b = opened_by_[first + (k + 1) % n];
        mesh_.triangles.push_back(mesh_triangle{{bottom(a), bottom(b), top(b)}});
        mesh_.triangles.push_back(mesh_triangle{{bottom(a), top(b), top(a)}});
      }
      first += n;
    }
  }

  triangle_mesh& mesh_;
  const shared_cuts& on_cuts_;
  triangulation cdt_;
  std::vector<corner> corners_;
  std::vector<vertex_handle> handles_;
  std::vector<std::vector<int64_t>> shared_;
  std::vector<uint32_t> closer_;
  std::vector<uint32_t> opened_by_;
};

// The general path: regions of any outline, each counted first and
// triangulated as it is streamed, by the constrained Delaunay
// triangulation.
class outline_mesh final : public mesh_source {
 public:
  int16_t prepare(std::vector<outline_region>& regions) {
    regions_.swap(regions);
    triangles_.resize(regions_.size());
    for (size_t r = 0; r < regions_.size(); ++r) {
      const int16_t status = settle_region(regions_[r], triangles_[r]);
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
      try {
        builder.add_region(region);
      } catch (const triangulation::Intersection_of_constraints_exception&) {
        return ST_TOO_COMPLEX;
      }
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

// Library refusals become statuses here: nothing thrown leaves the builder.
template <typename Work>
int16_t guarded(Work&& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return ST_NO_MEMORY;
  } catch (const std::exception&) {
    // Any other refusal of the triangulation is a shape it cannot take:
    // the run fails as for a picture beyond the limits, never by a throw.
    return ST_TOO_COMPLEX;
  }
}

}  // namespace

int16_t make_outline_mesh(std::vector<outline_region>& regions, std::unique_ptr<mesh_source>& source) {
  source.reset();
  return guarded([&]() -> int16_t {
    auto mesh = std::make_unique<outline_mesh>();
    const int16_t status = mesh->prepare(regions);
    if (status < 0) return status;
    source = std::move(mesh);
    return ST_OK;
  });
}

int16_t make_picture_mesh(const shape_state& state, const run_settings& settings,
                          std::unique_ptr<mesh_source>& source) {
  source.reset();
  // A picture with nothing solid has no extents.
  const bool empty = state.shapes.shape_count == 0;
  const int32_t width = empty ? 0 : static_cast<int32_t>(state.picture_width);
  const int32_t height = empty ? 0 : static_cast<int32_t>(state.picture_height);
  if (settings.smooth_level == 0) {
    return guarded([&]() -> int16_t {
      auto mesh = std::make_unique<rectilinear_mesh>();
      const int16_t status = mesh->prepare(state.shapes, width, height);
      if (status < 0) return status;
      source = std::move(mesh);
      return ST_OK;
    });
  }
  std::vector<outline_region> regions;
  const int16_t status = build_outlines(state.shapes, settings, regions);
  if (status < 0) return status;
  return make_outline_mesh(regions, source);
}

}  // namespace quiltra
