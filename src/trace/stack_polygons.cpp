// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/stack_polygons.h"

#include <polyclipping/clipper.hpp>

#include <exception>
#include <unordered_set>
#include <new>

#include "trace/flatten.h"

namespace quiltra {

namespace {

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

// A contour of Clipper's as a ring of the builder's, its points within
// clean of their neighbours' line dropped first; empty when nothing with
// area is left.
std::vector<outline_point> ring_of(const Path& contour, bool outer, double clean) {
  Path cleaned;
  if (clean > 0) {
    ClipperLib::CleanPolygon(contour, cleaned, clean);
  } else {
    cleaned = contour;
  }
  std::vector<outline_point> ring;
  ring.reserve(cleaned.size());
  for (const IntPoint& p : cleaned) ring.push_back({static_cast<int32_t>(p.X), static_cast<int32_t>(p.Y)});
  tidy_ring(ring, outer);
  return ring;
}

// An outline with its holes is one region; what lies inside a hole is a
// region of its own.
void collect(const ClipperLib::PolyNode& outer, double clean, std::vector<outline_region>& regions) {
  std::vector<outline_point> ring = ring_of(outer.Contour, true, clean);
  if (!ring.empty()) {
    outline_region& region = regions.emplace_back();
    region.rings.push_back(std::move(ring));
    for (const ClipperLib::PolyNode* hole : outer.Childs) {
      std::vector<outline_point> hole_ring = ring_of(hole->Contour, false, clean);
      if (!hole_ring.empty()) region.rings.push_back(std::move(hole_ring));
    }
  }
  for (const ClipperLib::PolyNode* hole : outer.Childs) {
    for (const ClipperLib::PolyNode* island : hole->Childs) collect(*island, clean, regions);
  }
}

// The area a trace covers: inside an outer curve and outside its holes.
// Where potrace's curves cross, a hole that pokes out of its outline takes
// nothing outside it (winding -1), and two outlines that overlap are joined.
Paths covered(const traced_outline& trace) {
  std::vector<std::vector<outline_point>> rings;
  flatten_outline(trace, rings);
  Paths paths;
  paths.reserve(rings.size());
  for (const std::vector<outline_point>& ring : rings) {
    Path& path = paths.emplace_back();
    path.reserve(ring.size());
    for (const outline_point& p : ring) path.push_back(IntPoint(p.x, p.y));
  }
  Paths result;
  ClipperLib::Clipper clipper;
  clipper.AddPaths(paths, ClipperLib::ptSubject, true);
  clipper.Execute(ClipperLib::ctUnion, result, ClipperLib::pftPositive, ClipperLib::pftPositive);
  return result;
}

template <class Result>
void combine(ClipperLib::ClipType operation, const Paths& subject, const Paths& clip,
             Result& result, bool strictly_simple = false) {
  ClipperLib::Clipper clipper;
  clipper.StrictlySimple(strictly_simple);
  clipper.AddPaths(subject, ClipperLib::ptSubject, true);
  clipper.AddPaths(clip, ClipperLib::ptClip, true);
  clipper.Execute(operation, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
}

int64_t common_divisor(int64_t a, int64_t b) {
  a = a < 0 ? -a : a;
  b = b < 0 ? -b : b;
  while (b != 0) {
    const int64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// The builder joins the rings of one region where a corner of one lies on
// a side of another; across regions it cannot, as each is a shell of its
// own. Where two regions of a part touch so, the side gets the corner too,
// so that no corner of the mesh lies inside another's edge. A corner lies
// on a side only at one of the side's lattice points.
void join_touching_regions(std::vector<outline_region>& regions) {
  if (regions.size() < 2) return;
  std::unordered_set<uint64_t> corners;
  const auto key = [](int64_t x, int64_t y) {
    return static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32 | static_cast<uint32_t>(y);
  };
  for (const outline_region& region : regions) {
    for (const std::vector<outline_point>& ring : region.rings) {
      for (const outline_point& p : ring) corners.insert(key(p.x, p.y));
    }
  }
  for (outline_region& region : regions) {
    for (std::vector<outline_point>& ring : region.rings) {
      std::vector<outline_point> joined;
      for (size_t k = 0; k < ring.size(); ++k) {
        const outline_point a = ring[k];
        const outline_point b = ring[(k + 1) % ring.size()];
        joined.push_back(a);
        const int64_t dx = b.x - static_cast<int64_t>(a.x);
        const int64_t dy = b.y - static_cast<int64_t>(a.y);
        const int64_t steps = common_divisor(dx, dy);
        for (int64_t j = 1; j < steps; ++j) {
          const int64_t x = a.x + dx / steps * j;
          const int64_t y = a.y + dy / steps * j;
          if (corners.count(key(x, y)) != 0) {
            joined.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y)});
          }
        }
      }
      ring.swap(joined);
    }
  }
}

// Where two traces run along the same pixel edges, a part between them
// comes out as slivers narrower than a few mesh units, and the points
// Clipper rounds where the traces cross can end up across a side next to
// them. So a part of several is shrunk and grown back by sliver_width,
// and what is thinner than twice that goes; then points within a unit of
// their neighbours' line. Corners are mitred, so they come back where they
// were, but for the sharpest (under 39 degrees, squared off at three times
// sliver_width): those move by up to a few hundredths of a pixel.
constexpr double sliver_width = 2.0;
constexpr double part_clean = 1.0;

void open_part(const Paths& part, ClipperLib::PolyTree& tree) {
  ClipperLib::ClipperOffset shrink(3.0);
  shrink.AddPaths(part, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
  Paths thinner;
  shrink.Execute(thinner, -sliver_width);
  ClipperLib::ClipperOffset grow(3.0);
  grow.AddPaths(thinner, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
  grow.Execute(tree, sliver_width);
}

}  // namespace

int16_t stack_part_regions(const std::vector<traced_outline>& stack,
                           std::vector<std::vector<outline_region>>& parts) {
  parts.clear();
  // Clipper and the containers report a refused allocation by throwing,
  // and Clipper a coordinate beyond its range.
  try {
    parts.resize(stack.size());
    if (stack.empty()) return ST_OK;
    Paths clipped = covered(stack[0]);  // C(i)
    if (stack.size() == 1) {
      // The flattened outline as it is: where no curves cross, Clipper's
      // union makes no point of its own.
      ClipperLib::PolyTree tree;
      combine(ClipperLib::ctUnion, clipped, Paths{}, tree, true);
      for (const ClipperLib::PolyNode* outer : tree.Childs) collect(*outer, 0, parts[0]);
      join_touching_regions(parts[0]);
      return ST_OK;
    }
    for (size_t i = 0; i < stack.size(); ++i) {
      Paths part;
      Paths next;
      if (i + 1 < stack.size()) {
        combine(ClipperLib::ctIntersection, covered(stack[i + 1]), clipped, next);
        combine(ClipperLib::ctDifference, clipped, next, part);
      } else {
        part.swap(clipped);
      }
      ClipperLib::PolyTree tree;
      open_part(part, tree);
      for (const ClipperLib::PolyNode* outer : tree.Childs) collect(*outer, part_clean, parts[i]);
      join_touching_regions(parts[i]);
      clipped.swap(next);
    }
  } catch (const std::bad_alloc&) {
    parts.clear();
    return ST_NO_MEMORY;
  } catch (const std::exception&) {
    parts.clear();
    return ST_TOO_COMPLEX;
  }
  return ST_OK;
}

}  // namespace quiltra
