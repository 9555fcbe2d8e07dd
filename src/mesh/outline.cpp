#include "mesh/outline.h"

#include <polyclipping/clipper.hpp>

#include <cmath>
#include <new>

#include "mesh/mesh.h"

namespace quiltra {

namespace {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

// Half pixels are whole mesh units; a shape's centre is a half pixel.
cInt units(double pixels) { return static_cast<cInt>(std::lround(pixels * mesh_units)); }

void add_box(Paths& paths, cInt left, cInt bottom, cInt right, cInt top) {
  paths.push_back(Path{{left, bottom}, {right, bottom}, {right, top}, {left, top}});
}

// The polygon's corners lie on the circle, so it stays inside by the chord's
// sagitta; rounding to mesh units adds at most 0.003 pixels.
void add_disk(Paths& paths, cInt centre_x, cInt centre_y, int32_t radius) {
  const int sides = disk_sides(radius);
  const int eighth = sides / 8;
  // One octant, mirrored into the others so that rounding is symmetric.
  std::vector<IntPoint> octant;
  for (int k = 0; k <= eighth; ++k) {
    const double angle = 2.0 * M_PI * k / sides;
    octant.push_back(IntPoint(std::lround(radius * std::cos(angle)),
                              std::lround(radius * std::sin(angle))));
  }
  std::vector<IntPoint> quarter = octant;
  for (int k = eighth - 1; k >= 0; --k) quarter.push_back(IntPoint(octant[k].Y, octant[k].X));
  Path disk;
  disk.reserve(static_cast<size_t>(sides));
  // quarter runs from (r, 0) to (0, r); each next quadrant turns it by 90
  // degrees, dropping its first point, the last one of the quadrant before.
  for (int q = 0; q < 4; ++q) {
    for (size_t k = 0; k + 1 < quarter.size(); ++k) {
      cInt dx = quarter[k].X;
      cInt dy = quarter[k].Y;
      for (int t = 0; t < q; ++t) {
        const cInt turned = -dy;
        dy = dx;
        dx = turned;
      }
      disk.push_back(IntPoint(centre_x + dx, centre_y + dy));
    }
  }
  paths.push_back(std::move(disk));
}

// The solids of one shape, as the scene writer draws them.
void add_shape_solids(Paths& paths, const shape_table& shapes, int i, int s) {
  const int w = shapes.width[i];
  const int h = shapes.height[i];
  const double x = shapes.x[i];
  const double y = shapes.y[i];
  if (s == 0) {
    add_box(paths, units(x - w * 0.5), units(y - h * 0.5), units(x + w * 0.5), units(y + h * 0.5));
    return;
  }
  const int32_t radius = (s + 1) * (mesh_units / 2);
  const double half_grown = s * 0.5;
  if (w == 1 && h == 1) {
    add_disk(paths, units(x), units(y), radius);
  } else if (h == 1) {
    add_disk(paths, units(x - w * 0.5 + 0.5), units(y), radius);
    add_disk(paths, units(x + w * 0.5 - 0.5), units(y), radius);
    if (w > 2) {
      add_box(paths, units(x - (w - 2) * 0.5), units(y - 0.5 - half_grown),
              units(x + (w - 2) * 0.5), units(y + 0.5 + half_grown));
    }
  } else if (w == 1) {
    add_disk(paths, units(x), units(y - h * 0.5 + 0.5), radius);
    add_disk(paths, units(x), units(y + h * 0.5 - 0.5), radius);
    if (h > 2) {
      add_box(paths, units(x - 0.5 - half_grown), units(y - (h - 2) * 0.5),
              units(x + 0.5 + half_grown), units(y + (h - 2) * 0.5));
    }
  } else {
    add_disk(paths, units(x - w * 0.5 + 0.5), units(y - h * 0.5 + 0.5), radius);
    add_disk(paths, units(x + w * 0.5 - 0.5), units(y - h * 0.5 + 0.5), radius);
    add_disk(paths, units(x - w * 0.5 + 0.5), units(y + h * 0.5 - 0.5), radius);
    add_disk(paths, units(x + w * 0.5 - 0.5), units(y + h * 0.5 - 0.5), radius);
    // The grown box without its corners: each cutter, s + 0.1 on a side,
    // reaches 0.05 pixels into the shape's corner pixel.
    const cInt outer_left = units(x - w * 0.5 - half_grown);
    const cInt outer_right = units(x + w * 0.5 + half_grown);
    const cInt outer_bottom = units(y - h * 0.5 - half_grown);
    const cInt outer_top = units(y + h * 0.5 + half_grown);
    const cInt inner_left = units(x - w * 0.5 + 0.05);
    const cInt inner_right = units(x + w * 0.5 - 0.05);
    const cInt inner_bottom = units(y - h * 0.5 + 0.05);
    const cInt inner_top = units(y + h * 0.5 - 0.05);
    paths.push_back(Path{{inner_left, outer_bottom},
                         {inner_right, outer_bottom},
                         {inner_right, inner_bottom},
                         {outer_right, inner_bottom},
                         {outer_right, inner_top},
                         {inner_right, inner_top},
                         {inner_right, outer_top},
                         {inner_left, outer_top},
                         {inner_left, inner_top},
                         {outer_left, inner_top},
                         {outer_left, inner_bottom},
                         {inner_left, inner_bottom}});
  }
}

int64_t cross(const outline_point& o, const outline_point& a, const outline_point& b) {
  return (static_cast<int64_t>(a.x) - o.x) * (static_cast<int64_t>(b.y) - o.y) -
         (static_cast<int64_t>(a.y) - o.y) * (static_cast<int64_t>(b.x) - o.x);
}

// Drops repeated points and points in line with their neighbours (also the
// tip of a spike), until none is left; then orients the ring.
std::vector<outline_point> clean_ring(const Path& path, bool outer) {
  std::vector<outline_point> ring;
  ring.reserve(path.size());
  for (const IntPoint& p : path) {
    const outline_point point{static_cast<int32_t>(p.X), static_cast<int32_t>(p.Y)};
    ring.push_back(point);
    // A stack pass: the newest point may make the one before it redundant.
    while (ring.size() >= 2 && ring[ring.size() - 1].x == ring[ring.size() - 2].x &&
           ring[ring.size() - 1].y == ring[ring.size() - 2].y) {
      ring.pop_back();
    }
    while (ring.size() >= 3 &&
           cross(ring[ring.size() - 3], ring[ring.size() - 2], ring[ring.size() - 1]) == 0) {
      ring.erase(ring.end() - 2);
    }
  }
  // The seam where the ring closes.
  for (bool changed = true; changed && ring.size() >= 3;) {
    changed = false;
    const size_t n = ring.size();
    if (ring[n - 1].x == ring[0].x && ring[n - 1].y == ring[0].y) {
      ring.pop_back();
      changed = true;
    } else if (cross(ring[n - 2], ring[n - 1], ring[0]) == 0) {
      ring.pop_back();
      changed = true;
    } else if (cross(ring[n - 1], ring[0], ring[1]) == 0) {
      ring.erase(ring.begin());
      changed = true;
    }
  }
  if (ring.size() < 3) return {};
  int64_t twice_area = 0;
  for (size_t k = 0; k < ring.size(); ++k) {
    const outline_point& a = ring[k];
    const outline_point& b = ring[(k + 1) % ring.size()];
    twice_area += static_cast<int64_t>(a.x) * b.y - static_cast<int64_t>(b.x) * a.y;
  }
  if (twice_area == 0) return {};
  if ((twice_area > 0) != outer) {
    std::vector<outline_point> reversed(ring.rbegin(), ring.rend());
    ring.swap(reversed);
  }
  return ring;
}

// An outer outline with its holes is one region; the outlines inside a
// hole are regions of their own.
void collect_regions(const ClipperLib::PolyNode& outer, std::vector<outline_region>& regions) {
  outline_region region;
  region.rings.push_back(clean_ring(outer.Contour, true));
  if (region.rings[0].empty()) return;
  for (const ClipperLib::PolyNode* hole : outer.Childs) {
    std::vector<outline_point> ring = clean_ring(hole->Contour, false);
    if (!ring.empty()) region.rings.push_back(std::move(ring));
  }
  regions.push_back(std::move(region));
  for (const ClipperLib::PolyNode* hole : outer.Childs) {
    for (const ClipperLib::PolyNode* island : hole->Childs) collect_regions(*island, regions);
  }
}

}  // namespace

int disk_sides(int32_t radius) {
  // A chord's sagitta of at most 0.007 pixels leaves room for the rounding.
  const double sagitta = 0.007 * mesh_units;
  if (radius <= sagitta) return 8;
  const double sides = M_PI / std::acos(1.0 - sagitta / radius);
  return static_cast<int>(std::ceil(sides / 8.0)) * 8;
}

int16_t build_outlines(const shape_table& shapes, const run_settings& settings,
                       std::vector<outline_region>& regions) {
  regions.clear();
  // Clipper and the containers report a refused allocation by throwing;
  // nothing else here throws.
  try {
    Paths solids;
    const int s = settings.smooth_level;
    for (int i = 0; i < shapes.shape_count; ++i) add_shape_solids(solids, shapes, i, s);
    ClipperLib::Clipper clipper;
    // Outlines that touch at a point come out as separate rings, so every
    // point of a ring is a corner of that ring alone.
    clipper.StrictlySimple(true);
    clipper.AddPaths(solids, ClipperLib::ptSubject, true);
    ClipperLib::PolyTree tree;
    clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    for (const ClipperLib::PolyNode* outer : tree.Childs) collect_regions(*outer, regions);
  } catch (const std::bad_alloc&) {
    regions.clear();
    return ST_NO_MEMORY;
  }
  return ST_OK;
}

}  // namespace quiltra
