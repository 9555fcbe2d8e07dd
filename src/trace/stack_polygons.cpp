// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/stack_polygons.h"

#include <polyclipping/clipper.hpp>

#include <exception>
#include <new>

#include "trace/flatten.h"

namespace quiltra {

namespace {

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

// A contour of Clipper's as a ring of the builder's; empty when nothing
// with area is left.
std::vector<outline_point> ring_of(const Path& contour, bool outer) {
  std::vector<outline_point> ring;
  ring.reserve(contour.size());
  for (const IntPoint& p : contour) ring.push_back({static_cast<int32_t>(p.X), static_cast<int32_t>(p.Y)});
  tidy_ring(ring, outer);
  return ring;
}

// An outline with its holes is one region; what lies inside a hole is a
// region of its own.
void collect(const ClipperLib::PolyNode& outer, std::vector<outline_region>& regions) {
  std::vector<outline_point> ring = ring_of(outer.Contour, true);
  if (!ring.empty()) {
    outline_region& region = regions.emplace_back();
    region.rings.push_back(std::move(ring));
    for (const ClipperLib::PolyNode* hole : outer.Childs) {
      std::vector<outline_point> hole_ring = ring_of(hole->Contour, false);
      if (!hole_ring.empty()) region.rings.push_back(std::move(hole_ring));
    }
  }
  for (const ClipperLib::PolyNode* hole : outer.Childs) {
    for (const ClipperLib::PolyNode* island : hole->Childs) collect(*island, regions);
  }
}

void regions_of(const ClipperLib::PolyTree& tree, std::vector<outline_region>& regions) {
  for (const ClipperLib::PolyNode* outer : tree.Childs) collect(*outer, regions);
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
             Result& result) {
  ClipperLib::Clipper clipper;
  clipper.AddPaths(subject, ClipperLib::ptSubject, true);
  clipper.AddPaths(clip, ClipperLib::ptClip, true);
  clipper.Execute(operation, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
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
    for (size_t i = 0; i < stack.size(); ++i) {
      ClipperLib::PolyTree part;
      if (i + 1 == stack.size()) {
        combine(ClipperLib::ctUnion, clipped, Paths{}, part);
        regions_of(part, parts[i]);
        break;
      }
      Paths next;
      combine(ClipperLib::ctIntersection, covered(stack[i + 1]), clipped, next);
      combine(ClipperLib::ctDifference, clipped, next, part);
      regions_of(part, parts[i]);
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
