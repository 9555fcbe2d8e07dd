// SPDX-License-Identifier: GPL-3.0-or-later
#include "mesh/region_face.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/property_map.h>
#include <CGAL/spatial_sort.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <algorithm>
#include <vector>

#include "common/status.h"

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

}  // namespace

struct face_triangulator::work {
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
    // Inserted in the order of a space-filling curve rather than along the
    // rings, so that each point's conflict zone stays small: the points of
    // a ring lie on a curve, which Delaunay insertion handles worst.
    order_.clear();
    for (size_t c = 0; c < corners_.size(); ++c) {
      order_.emplace_back(triangulation::Point(corners_[c].at.x, corners_[c].at.y), c);
    }
    CGAL::spatial_sort(order_.begin(), order_.end(), sort_traits());
    handles_.resize(corners_.size());
    face_handle hint;
    for (const auto& [point, c] : order_) {
      const size_t before = cdt_.number_of_vertices();
      const vertex_handle v = cdt_.insert(point, hint);
      hint = v->face();
      handles_[c] = v;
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

  // An odd depth is inside the outer ring and outside every hole: the
  // solid. Mostly it is 1; where holes touch each other all round a pocket
  // of the solid, the pocket is reached through them, at 3 or more.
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


  void triangulate_face(outline_region& region, region_face& face, bool settled) {
    // A point of one ring may lie on a side of another ring where the two
    // touch; that side must then have it as a corner too, or the face
    // would meet the wall in a T. A round adds every such point; the next
    // finds none left.
    for (int round = 0;; ++round) {
      triangulate(region);
      if (settled || round == 2 || !refine(region)) break;
    }
    mark_depths();
    find_sectors();
    face.triangles.clear();
    for (face_handle f : cdt_.finite_face_handles()) {
      if (f->info() % 2 == 0) continue;
      face.triangles.push_back(mesh_triangle{
          {sector_of(f->vertex(0), f), sector_of(f->vertex(1), f), sector_of(f->vertex(2), f)}});
    }
    face.arrival = opened_by_;
  }

  using placed_corner = std::pair<triangulation::Point, size_t>;
  using sort_traits =
      CGAL::Spatial_sort_traits_adapter_2<kernel, CGAL::First_of_pair_property_map<placed_corner>>;

  triangulation cdt_;
  std::vector<placed_corner> order_;
  std::vector<corner> corners_;
  std::vector<vertex_handle> handles_;
  std::vector<std::vector<int64_t>> shared_;
  std::vector<uint32_t> closer_;
  std::vector<uint32_t> opened_by_;
};

face_triangulator::face_triangulator() : work_(std::make_unique<work>()) {}
face_triangulator::~face_triangulator() = default;

int16_t face_triangulator::triangulate(outline_region& region, region_face& face, bool settled) {
  try {
    work_->triangulate_face(region, face, settled);
  } catch (const triangulation::Intersection_of_constraints_exception&) {
    return ST_TOO_COMPLEX;
  }
  return ST_OK;
}

}  // namespace quiltra
