// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/stack_polygons.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <exception>
#include <new>

#include "trace/flatten.h"
#include "trace/ring_contacts.h"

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
  for (const IntPoint& p : cleaned)
    ring.push_back({static_cast<int32_t>(p.X), static_cast<int32_t>(p.Y)});
  tidy_ring(ring, outer);
  return ring;
}

// An outline with its holes is one region; what lies inside a hole is a
// region of its own.
void collect(const ClipperLib::PolyNode& outer, double clean,
             std::vector<outline_region>& regions) {
  std::vector<outline_point> ring = ring_of(outer.Contour, true, clean);
  if (!ring.empty()) {
    outline_region region;
    region.rings.push_back(std::move(ring));
    for (const ClipperLib::PolyNode* hole : outer.Childs) {
      std::vector<outline_point> hole_ring = ring_of(hole->Contour, false, clean);
      if (!hole_ring.empty()) region.rings.push_back(std::move(hole_ring));
    }
    // Clipper joins rings that touch at a point into one.
    part_pinched_region(std::move(region), regions);
  }
  for (const ClipperLib::PolyNode* hole : outer.Childs) {
    for (const ClipperLib::PolyNode* island : hole->Childs) collect(*island, clean, regions);
  }
}

void add_rings(const outline_region& region, Paths& paths) {
  for (const std::vector<outline_point>& ring : region.rings) {
    Path& path = paths.emplace_back();
    path.reserve(ring.size());
    for (const outline_point& p : ring) path.push_back(IntPoint(p.x, p.y));
  }
}

template <class Result>
void combine(ClipperLib::ClipType operation, const Paths& subject, const Paths& clip,
             Result& result) {
  ClipperLib::Clipper clipper;
  clipper.AddPaths(subject, ClipperLib::ptSubject, true);
  clipper.AddPaths(clip, ClipperLib::ptClip, true);
  // Inside an outer ring and outside its holes: where potrace's curves
  // cross, a hole that pokes out of its outline takes nothing outside it
  // (winding -1), and two outlines that overlap are joined.
  clipper.Execute(operation, result, ClipperLib::pftPositive, ClipperLib::pftPositive);
}

// The area a trace covers, for the stack's intersections.
Paths covered(const traced_outline& trace) {
  std::vector<outline_region> regions;
  flatten_outline(trace, regions);
  Paths paths;
  for (const outline_region& region : regions) add_rings(region, paths);
  Paths result;
  combine(ClipperLib::ctUnion, paths, Paths{}, result);
  return result;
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

struct ring_box {
  int32_t low_x, low_y, high_x, high_y;
  bool meets(const ring_box& other) const {
    return low_x <= other.high_x && other.low_x <= high_x && low_y <= other.high_y &&
           other.low_y <= high_y;
  }
};

ring_box box_of(const std::vector<outline_point>& ring) {
  ring_box box{ring[0].x, ring[0].y, ring[0].x, ring[0].y};
  for (const outline_point& p : ring) {
    box.low_x = std::min(box.low_x, p.x);
    box.low_y = std::min(box.low_y, p.y);
    box.high_x = std::max(box.high_x, p.x);
    box.high_y = std::max(box.high_y, p.y);
  }
  return box;
}

// A group whose largest region's outline crosses nothing (the others then
// lie inside it): only what is near the crossings goes through Clipper,
// the large region's crossing holes and the holes whose boxes meet theirs
// or another member's (a hole that crosses none lies inside a crossing
// ring, or holds one, only within such a box), with the other members,
// inside a frame around them all that stands in for the outline. The
// frame's holes in the union are the region's new holes, what lies in
// them regions of their own; the outline and the other holes stay as they
// are, so that a large region with a few crossing holes costs what those
// cost. False, and the regions untouched, when the largest region's
// outline crosses or when many of its holes cross.
bool unite_near_crossings(std::vector<outline_region>& regions, const std::vector<size_t>& members,
                          const std::vector<std::vector<bool>>& crossing, double clean,
                          std::vector<outline_region>& kept) {
  size_t big = members[0];
  for (size_t m : members) {
    if (regions[m].rings.size() > regions[big].rings.size()) big = m;
  }
  outline_region& region = regions[big];
  const size_t rings = region.rings.size();
  if (crossing[big][0] || rings < 8) return false;
  std::vector<ring_box> near;  // the crossing holes' and the other members' boxes
  for (size_t r = 1; r < rings; ++r) {
    if (crossing[big][r]) near.push_back(box_of(region.rings[r]));
  }
  for (size_t m : members) {
    if (m != big) near.push_back(box_of(regions[m].rings[0]));
  }
  if (4 * near.size() > rings) return false;
  std::vector<bool> taken(rings, false);
  Paths paths;
  const auto add = [&](const std::vector<outline_point>& ring) {
    Path& path = paths.emplace_back();
    path.reserve(ring.size());
    for (const outline_point& p : ring) path.push_back(IntPoint(p.x, p.y));
  };
  ring_box frame = near[0];
  for (size_t r = 1; r < rings; ++r) {
    const ring_box box = box_of(region.rings[r]);
    for (const ring_box& other : near) {
      if (box.meets(other)) {
        taken[r] = true;
        add(region.rings[r]);
        frame = {std::min(frame.low_x, box.low_x), std::min(frame.low_y, box.low_y),
                 std::max(frame.high_x, box.high_x), std::max(frame.high_y, box.high_y)};
        break;
      }
    }
  }
  for (size_t m : members) {
    if (m == big) continue;
    for (const std::vector<outline_point>& ring : regions[m].rings) add(ring);
    const ring_box box = box_of(regions[m].rings[0]);
    frame = {std::min(frame.low_x, box.low_x), std::min(frame.low_y, box.low_y),
             std::max(frame.high_x, box.high_x), std::max(frame.high_y, box.high_y)};
  }
  // A unit clear of everything, so that the frame comes out whole.
  paths.push_back(Path{{frame.low_x - 1, frame.low_y - 1},
                       {frame.high_x + 1, frame.low_y - 1},
                       {frame.high_x + 1, frame.high_y + 1},
                       {frame.low_x - 1, frame.high_y + 1}});
  ClipperLib::PolyTree tree;
  combine(ClipperLib::ctUnion, paths, Paths{}, tree);
  outline_region rest;
  for (size_t r = 0; r < rings; ++r) {
    if (!taken[r]) rest.rings.push_back(std::move(region.rings[r]));
  }
  for (const ClipperLib::PolyNode* outer : tree.Childs) {
    for (const ClipperLib::PolyNode* hole : outer->Childs) {
      std::vector<outline_point> ring = ring_of(hole->Contour, false, clean);
      if (!ring.empty()) rest.rings.push_back(std::move(ring));
      for (const ClipperLib::PolyNode* island : hole->Childs) collect(*island, clean, kept);
    }
  }
  part_pinched_region(std::move(rest), kept);
  for (size_t m : members) regions[m].rings.clear();
  return true;
}

// Regions whose rings cross one another or themselves go through Clipper,
// group by group, and only those, since the cost of its union grows faster
// than the outline; the others are kept as they are (the builder takes
// rings that touch). Clipper rounds the points where rings cross to whole
// units, which can leave a point a unit across a side next to it: what
// comes out is cleaned of points within clean of their neighbours' line,
// and the rings that cross still are cleaned more coarsely, in place. Where
// two corners lie a unit apart with sides crossing there, cleaning leaves
// them: in the last rounds a group is united again and opened as a part of
// a stack is, which takes such spikes off. The builder copes with what is
// left.
// True when no rings cross at the end, and the regions are then joined
// where they touch (join_touching_regions); false when some may still
// cross.
bool uncross(std::vector<outline_region>& regions, double clean) {
  std::vector<std::vector<bool>> crossing;
  for (int round = 0; round < 8; ++round, clean = clean < 1 ? 1 : clean + 1) {
    const std::vector<int32_t> group = crossing_groups_or_join(regions, &crossing);
    if (std::all_of(group.begin(), group.end(), [](int32_t g) { return g < 0; })) return true;
    std::vector<outline_region> kept;
    std::vector<Paths> groups(regions.size());
    std::vector<bool> united(regions.size(), false);
    if (round == 0) {
      std::vector<std::vector<size_t>> members(regions.size());
      for (size_t g = 0; g < regions.size(); ++g) {
        if (group[g] >= 0) members[static_cast<size_t>(group[g])].push_back(g);
      }
      for (const std::vector<size_t>& of_group : members) {
        if (of_group.empty() || !unite_near_crossings(regions, of_group, crossing, clean, kept)) continue;
        for (size_t m : of_group) united[m] = true;
      }
    }
    for (size_t g = 0; g < regions.size(); ++g) {
      if (united[g]) {
        continue;
      } else if (group[g] < 0) {
        kept.push_back(std::move(regions[g]));
      } else if (round >= 1 && round <= 5) {
        outline_region region;
        for (size_t r = 0; r < regions[g].rings.size(); ++r) {
          std::vector<outline_point>& ring = regions[g].rings[r];
          if (crossing[g][r]) {
            Path path;
            for (const outline_point& p : ring) path.push_back(IntPoint(p.x, p.y));
            ring = ring_of(path, r == 0, clean);
          }
          if (ring.empty() && r == 0) break;
          if (!ring.empty()) region.rings.push_back(std::move(ring));
        }
        if (!region.rings.empty()) part_pinched_region(std::move(region), kept);
      } else {
        add_rings(regions[g], groups[static_cast<size_t>(group[g])]);
      }
    }
    for (const Paths& paths : groups) {
      if (paths.empty()) continue;
      ClipperLib::PolyTree tree;
      if (round == 0) {
        combine(ClipperLib::ctUnion, paths, Paths{}, tree);
      } else {
        Paths joined;
        combine(ClipperLib::ctUnion, paths, Paths{}, joined);
        open_part(joined, tree);
      }
      for (const ClipperLib::PolyNode* outer : tree.Childs) collect(*outer, clean, kept);
    }
    regions.swap(kept);
  }
  return false;
}

// One trace's regions, flattened: the curves' own polygons where no rings
// cross.
bool trace_regions(const traced_outline& trace, std::vector<outline_region>& regions) {
  std::vector<outline_region> flat;
  flatten_outline(trace, flat);
  for (outline_region& region : flat) part_pinched_region(std::move(region), regions);
  return uncross(regions, 0);
}

}  // namespace

int16_t stack_part_regions(const std::vector<traced_outline>& stack,
                           std::vector<std::vector<outline_region>>& parts, bool* uncrossed) {
  parts.clear();
  bool none_cross = true;
  // Clipper and the containers report a refused allocation by throwing,
  // and Clipper a coordinate beyond its range.
  try {
    parts.resize(stack.size());
    if (stack.size() == 1) {
      if (!trace_regions(stack[0], parts[0])) {
        none_cross = false;
        join_touching_regions(parts[0]);
      }
    } else if (!stack.empty()) {
      Paths clipped = covered(stack[0]);  // C(i)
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
        if (!uncross(parts[i], part_clean)) {
          none_cross = false;
          join_touching_regions(parts[i]);
        }
        clipped.swap(next);
      }
    }
    if (uncrossed != nullptr) *uncrossed = none_cross;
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
