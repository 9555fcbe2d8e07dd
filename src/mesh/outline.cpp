// SPDX-License-Identifier: GPL-3.0-or-later
#include "mesh/outline.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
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

// Every smooth solid is grown by one mesh unit (1/256 pixel): solids that
// would only touch along a side then overlap, which Clipper's union always
// merges (sides that merely touch it sometimes leaves apart).
constexpr cInt overlap = 1;

void add_box(Paths& paths, cInt left, cInt bottom, cInt right, cInt top) {
  paths.push_back(Path{{left, bottom}, {right, bottom}, {right, top}, {left, top}});
}

void add_grown_box(Paths& paths, cInt left, cInt bottom, cInt right, cInt top) {
  add_box(paths, left - overlap, bottom - overlap, right + overlap, top + overlap);
}

// The polygon's corners lie on the circle half a unit out (a disk's
// extreme points round a whole unit out, past anything they touch), so
// it stays within 0.01 pixels of the disk: 0.002 + 0.003 (rounding) + 0.004
// (cleaning, below) beyond it, and the chord's sagitta of 0.005 less those
// inside.
void add_disk(Paths& paths, cInt centre_x, cInt centre_y, int32_t disk_radius) {
  const double radius = disk_radius + 0.5 * static_cast<double>(overlap);
  const int sides = disk_sides(disk_radius);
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
void add_shape_solids(Paths& paths, const shape_table& shapes, uint32_t i, int s) {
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
      add_grown_box(paths, units(x - (w - 2) * 0.5), units(y - 0.5 - half_grown),
              units(x + (w - 2) * 0.5), units(y + 0.5 + half_grown));
    }
  } else if (w == 1) {
    add_disk(paths, units(x), units(y - h * 0.5 + 0.5), radius);
    add_disk(paths, units(x), units(y + h * 0.5 - 0.5), radius);
    if (h > 2) {
      add_grown_box(paths, units(x - 0.5 - half_grown), units(y - (h - 2) * 0.5),
              units(x + 0.5 + half_grown), units(y + (h - 2) * 0.5));
    }
  } else {
    add_disk(paths, units(x - w * 0.5 + 0.5), units(y - h * 0.5 + 0.5), radius);
    add_disk(paths, units(x + w * 0.5 - 0.5), units(y - h * 0.5 + 0.5), radius);
    add_disk(paths, units(x - w * 0.5 + 0.5), units(y + h * 0.5 - 0.5), radius);
    add_disk(paths, units(x + w * 0.5 - 0.5), units(y + h * 0.5 - 0.5), radius);
    // The grown box without its corners: each cutter, s + 0.1 on a side,
    // reaches 0.05 pixels into the shape's corner pixel.
    const cInt outer_left = units(x - w * 0.5 - half_grown) - overlap;
    const cInt outer_right = units(x + w * 0.5 + half_grown) + overlap;
    const cInt outer_bottom = units(y - h * 0.5 - half_grown) - overlap;
    const cInt outer_top = units(y + h * 0.5 + half_grown) + overlap;
    const cInt inner_left = units(x - w * 0.5 + 0.05) - overlap;
    const cInt inner_right = units(x + w * 0.5 - 0.05) + overlap;
    const cInt inner_bottom = units(y - h * 0.5 + 0.05) - overlap;
    const cInt inner_top = units(y + h * 0.5 - 0.05) + overlap;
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

// Clipper rounds the points where sides cross to whole units, which can
// leave a point a unit or so off its line, crossing a neighbouring side:
// such points go, moving the outline by at most that unit.
std::vector<outline_point> clean_contour(const Path& contour, bool outer, double distance) {
  Path cleaned;
  ClipperLib::CleanPolygon(contour, cleaned, distance);
  return clean_ring(cleaned, outer);
}

// An outer outline with its holes is one region; the outlines inside a
// hole are regions of their own.
void collect_regions(const ClipperLib::PolyNode& outer, std::vector<outline_region>& regions) {
  outline_region region;
  region.rings.push_back(clean_contour(outer.Contour, true, 1.0));
  if (region.rings[0].empty()) return;
  for (const ClipperLib::PolyNode* hole : outer.Childs) {
    std::vector<outline_point> ring = clean_contour(hole->Contour, false, 1.0);
    if (!ring.empty()) region.rings.push_back(std::move(ring));
  }
  regions.push_back(std::move(region));
  for (const ClipperLib::PolyNode* hole : outer.Childs) {
    for (const ClipperLib::PolyNode* island : hole->Childs) collect_regions(*island, regions);
  }
}


// At /S0 the rectangles tile the solid pixels, so the outline is traced
// from their sides alone, exactly: a stretch of a side is outline where no
// other rectangle lies across it, and two rectangles that share a stretch
// belong to the same region.
struct side {
  int32_t line;   // y of a horizontal side, x of a vertical one
  int32_t start;  // along the line, start < end
  int32_t end;
  bool solid_after;  // the rectangle lies above (horizontal) or right (vertical) of it
  int32_t shape;
};

struct traced_edge {
  outline_point from;
  outline_point to;
  int32_t shape;  // the rectangle on the solid side
};

struct shape_sets {
  std::vector<int32_t> parent;
  int32_t find(int32_t a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  }
  void join(int32_t a, int32_t b) { parent[find(a)] = find(b); }
};

// The outline stretches of every line of sides; the solid is on the left
// of each edge. Sides on one line and one side of it never overlap.
void trace_lines(std::vector<side>& sides, bool horizontal, shape_sets& sets,
                 std::vector<traced_edge>& edges) {
  std::sort(sides.begin(), sides.end(), [](const side& a, const side& b) {
    return a.line != b.line ? a.line < b.line : a.start < b.start;
  });
  const auto point = [&](int32_t line, int32_t along) {
    return horizontal ? outline_point{along, line} : outline_point{line, along};
  };
  std::vector<const side*> after, before;  // the rectangles above (right of) the line, below (left)
  std::vector<int32_t> cuts;
  for (size_t first = 0; first < sides.size();) {
    size_t last = first;
    while (last < sides.size() && sides[last].line == sides[first].line) ++last;
    after.clear();
    before.clear();
    cuts.clear();
    for (size_t k = first; k < last; ++k) {
      (sides[k].solid_after ? after : before).push_back(&sides[k]);
      cuts.push_back(sides[k].start);
      cuts.push_back(sides[k].end);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    const int32_t line = sides[first].line;
    size_t a = 0, b = 0;
    // The stretch being built: 1 solid after, -1 solid before, 0 none.
    int open_kind = 0;
    int32_t open_start = 0, open_end = 0, open_shape = 0;
    const auto close = [&]() {
      if (open_kind == 0) return;
      // Solid above: leftwards is outside, so the edge runs to larger
      // coordinates along a horizontal line; the other way round for a
      // vertical one, where solid on the right means running downwards.
      const bool forwards = (open_kind > 0) == horizontal;
      const outline_point from = point(line, forwards ? open_start : open_end);
      const outline_point to = point(line, forwards ? open_end : open_start);
      edges.push_back(traced_edge{from, to, open_shape});
      open_kind = 0;
    };
    for (size_t c = 0; c + 1 < cuts.size(); ++c) {
      const int32_t from = cuts[c], to = cuts[c + 1];
      while (a < after.size() && after[a]->end <= from) ++a;
      while (b < before.size() && before[b]->end <= from) ++b;
      const side* up = a < after.size() && after[a]->start <= from ? after[a] : nullptr;
      const side* down = b < before.size() && before[b]->start <= from ? before[b] : nullptr;
      const int kind = up != nullptr && down != nullptr ? 0 : up != nullptr ? 1 : down != nullptr ? -1 : 0;
      if (up != nullptr && down != nullptr) sets.join(up->shape, down->shape);
      if (kind != open_kind || (kind != 0 && open_end != from)) {
        close();
        if (kind != 0) {
          open_kind = kind;
          open_start = from;
          open_shape = (up != nullptr ? up : down)->shape;
        }
      }
      open_end = to;
    }
    close();
    first = last;
  }
}

void trace_rectangles(const shape_table& shapes, std::vector<outline_region>& regions) {
  const int count = static_cast<int>(shapes.shape_count);
  std::vector<side> horizontal_sides, vertical_sides;
  horizontal_sides.reserve(2 * static_cast<size_t>(count));
  vertical_sides.reserve(2 * static_cast<size_t>(count));
  shape_sets sets;
  sets.parent.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    sets.parent[static_cast<size_t>(i)] = i;
    const double x = shapes.x[i], y = shapes.y[i], w = shapes.width[i], h = shapes.height[i];
    const int32_t left = static_cast<int32_t>(units(x - w * 0.5));
    const int32_t right = static_cast<int32_t>(units(x + w * 0.5));
    const int32_t bottom = static_cast<int32_t>(units(y - h * 0.5));
    const int32_t top = static_cast<int32_t>(units(y + h * 0.5));
    horizontal_sides.push_back(side{bottom, left, right, true, i});
    horizontal_sides.push_back(side{top, left, right, false, i});
    vertical_sides.push_back(side{left, bottom, top, true, i});
    vertical_sides.push_back(side{right, bottom, top, false, i});
  }
  std::vector<traced_edge> edges;
  trace_lines(horizontal_sides, true, sets, edges);
  trace_lines(vertical_sides, false, sets, edges);

  // Each edge goes on with the edge leaving its end; where two leave (two
  // pixels meet at a corner only), with the left turn, which keeps each
  // pixel's corner to itself.
  std::vector<uint32_t> by_start(edges.size());
  for (uint32_t e = 0; e < by_start.size(); ++e) by_start[e] = e;
  const auto before = [](const outline_point& a, const outline_point& b) {
    return a.x != b.x ? a.x < b.x : a.y < b.y;
  };
  std::sort(by_start.begin(), by_start.end(),
            [&](uint32_t a, uint32_t b) { return before(edges[a].from, edges[b].from); });
  const auto next_of = [&](uint32_t e) {
    const outline_point end = edges[e].to;
    auto at = std::lower_bound(by_start.begin(), by_start.end(), end, [&](uint32_t k, const outline_point& p) {
      return before(edges[k].from, p);
    });
    const uint32_t first = *at;
    if (at + 1 == by_start.end()) return first;
    const uint32_t second = *(at + 1);
    if (edges[second].from.x != end.x || edges[second].from.y != end.y) return first;
    const int64_t ix = edges[e].to.x - static_cast<int64_t>(edges[e].from.x);
    const int64_t iy = edges[e].to.y - static_cast<int64_t>(edges[e].from.y);
    const int64_t ox = edges[first].to.x - static_cast<int64_t>(edges[first].from.x);
    const int64_t oy = edges[first].to.y - static_cast<int64_t>(edges[first].from.y);
    return ix * oy - iy * ox > 0 ? first : second;
  };

  std::vector<bool> walked(edges.size(), false);
  std::vector<int64_t> region_of_set(static_cast<size_t>(count), -1);
  std::vector<std::vector<outline_point>> holes_waiting;
  std::vector<int32_t> hole_set;
  for (uint32_t start : by_start) {
    if (walked[start]) continue;
    std::vector<outline_point> ring;
    int64_t twice_area = 0;
    for (uint32_t e = start; !walked[e]; e = next_of(e)) {
      walked[e] = true;
      ring.push_back(edges[e].from);
      twice_area += static_cast<int64_t>(edges[e].from.x) * edges[e].to.y -
                    static_cast<int64_t>(edges[e].to.x) * edges[e].from.y;
    }
    const int32_t set = sets.find(edges[start].shape);
    if (twice_area > 0) {
      region_of_set[static_cast<size_t>(set)] = static_cast<int64_t>(regions.size());
      regions.emplace_back();
      regions.back().rings.push_back(std::move(ring));
    } else {
      holes_waiting.push_back(std::move(ring));
      hole_set.push_back(set);
    }
  }
  for (size_t h = 0; h < holes_waiting.size(); ++h) {
    const int64_t region = region_of_set[static_cast<size_t>(hole_set[h])];
    if (region >= 0) regions[static_cast<size_t>(region)].rings.push_back(std::move(holes_waiting[h]));
  }
}

}  // namespace

int disk_sides(int32_t radius) {
  // A chord's sagitta of at most 0.005 pixels leaves room for the rounding.
  const double sagitta = 0.005 * mesh_units;
  if (radius <= sagitta) return 8;
  const double sides = M_PI / std::acos(1.0 - sagitta / radius);
  return static_cast<int>(std::ceil(sides / 8.0)) * 8;
}

void coarsen_region(outline_region& region, double distance) {
  for (size_t k = 0; k < region.rings.size(); ++k) {
    Path contour;
    for (const outline_point& p : region.rings[k]) contour.push_back(IntPoint(p.x, p.y));
    region.rings[k] = clean_contour(contour, k == 0, distance);
  }
  if (region.rings[0].empty()) region.rings.clear();
  std::erase_if(region.rings, [](const std::vector<outline_point>& ring) { return ring.empty(); });
}

int16_t build_outlines(const shape_table& shapes, const run_settings& settings,
                       std::vector<outline_region>& regions) {
  regions.clear();
  // Clipper and the containers report a refused allocation by throwing,
  // and Clipper a coordinate out of its range; nothing else here throws.
  try {
    if (settings.smooth_level == 0) {
      trace_rectangles(shapes, regions);
      return ST_OK;
    }
    Paths solids;
    const int s = settings.smooth_level;
    for (uint32_t i = 0; i < shapes.shape_count; ++i) add_shape_solids(solids, shapes, i, s);
    ClipperLib::Clipper clipper;
    // Outlines may touch themselves or each other at a point: the mesh
    // builder gives each side of such a point its own vertex. (Clipper's
    // strictly simple output would split them, at a cost that grows with
    // the square of the outline's length.)
    clipper.AddPaths(solids, ClipperLib::ptSubject, true);
    ClipperLib::PolyTree tree;
    clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    for (const ClipperLib::PolyNode* outer : tree.Childs) collect_regions(*outer, regions);
  } catch (const std::bad_alloc&) {
    regions.clear();
    return ST_NO_MEMORY;
  } catch (const std::exception&) {
    regions.clear();
    return ST_TOO_COMPLEX;
  }
  return ST_OK;
}

}  // namespace quiltra
