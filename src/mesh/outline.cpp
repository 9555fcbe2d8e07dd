// SPDX-License-Identifier: GPL-3.0-or-later
#include "mesh/outline.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <exception>
#include <new>
#include <unordered_map>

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

// The solids of a shape of w x h pixels centred on (x, y), as the scene
// writer draws them.
void add_shape_solids(Paths& paths, int w, int h, double x, double y, int s) {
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

// Each shape's solids united once for every size of shape and then moved
// into place: the pieces of one shape overlap each other (its disks, its
// cross), and Clipper's time follows the points and crossings it is given.
// A centre is a half pixel, a whole number of mesh units, and every other
// position of a shape's solids is that centre plus an offset that depends
// on the size alone, so the moved outline is exactly the shape's own.
class shape_solids {
 public:
  explicit shape_solids(int s) : s_(s) {}

  void add(Paths& paths, const shape_table& shapes, uint32_t i) {
    const int w = shapes.width[i];
    const int h = shapes.height[i];
    const uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(w)) << 32 | static_cast<uint32_t>(h);
    auto found = united_.find(key);
    if (found == united_.end()) found = united_.emplace(key, unite(w, h)).first;
    const cInt dx = units(shapes.x[i]);
    const cInt dy = units(shapes.y[i]);
    for (const Path& piece : found->second) {
      Path moved(piece.size());
      for (size_t k = 0; k < piece.size(); ++k) moved[k] = IntPoint(piece[k].X + dx, piece[k].Y + dy);
      paths.push_back(std::move(moved));
    }
  }

 private:
  // One outline, or the pieces as they are where their union is not one
  // ring without holes.
  Paths unite(int w, int h) const {
    Paths pieces;
    add_shape_solids(pieces, w, h, 0.0, 0.0, s_);
    if (pieces.size() == 1) return pieces;
    ClipperLib::Clipper clipper;
    clipper.AddPaths(pieces, ClipperLib::ptSubject, true);
    Paths united;
    clipper.Execute(ClipperLib::ctUnion, united, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    if (united.size() != 1 || !ClipperLib::Orientation(united[0])) return pieces;
    return united;
  }

  int s_;
  std::unordered_map<uint64_t, Paths> united_;
};

int64_t cross(const outline_point& o, const outline_point& a, const outline_point& b) {
  return (static_cast<int64_t>(a.x) - o.x) * (static_cast<int64_t>(b.y) - o.y) -
         (static_cast<int64_t>(a.y) - o.y) * (static_cast<int64_t>(b.x) - o.x);
}

// The lines a piece is cut along, in mesh units; no_cut for none.
struct cut_lines {
  cInt above = no_cut;
  cInt below = no_cut;
  bool holds(const IntPoint& p) const { return p.Y == above || p.Y == below; }
};

// Drops repeated points and points in line with their neighbours (also the
// tip of a spike), until none is left, but for a corner on a cut line,
// which the piece across has too, between sides that go on straight; then
// orients the ring.
std::vector<outline_point> clean_ring(const Path& path, bool outer, const cut_lines& cuts) {
  const auto redundant = [&](const outline_point& a, const outline_point& b, const outline_point& c) {
    if (cross(a, b, c) != 0) return false;
    if (b.y != cuts.above && b.y != cuts.below) return true;
    const int64_t along = (static_cast<int64_t>(b.x) - a.x) * (static_cast<int64_t>(c.x) - b.x) +
                          (static_cast<int64_t>(b.y) - a.y) * (static_cast<int64_t>(c.y) - b.y);
    return along <= 0;
  };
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
           redundant(ring[ring.size() - 3], ring[ring.size() - 2], ring[ring.size() - 1])) {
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
    } else if (redundant(ring[n - 2], ring[n - 1], ring[0])) {
      ring.pop_back();
      changed = true;
    } else if (redundant(ring[n - 1], ring[0], ring[1])) {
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

double distance_from_line_squared(const IntPoint& p, const IntPoint& a, const IntPoint& b) {
  const double ay = static_cast<double>(a.Y - b.Y);
  const double bx = static_cast<double>(b.X - a.X);
  const double length = ay * ay + bx * bx;
  if (length == 0) return std::numeric_limits<double>::infinity();
  const double c = ay * static_cast<double>(p.X - a.X) + bx * static_cast<double>(p.Y - a.Y);
  return c * c / length;
}

// Clipper's test of three points nearly in line: the one between the other
// two is measured from the line through them.
bool near_collinear(const IntPoint& p1, const IntPoint& p2, const IntPoint& p3, double distance_squared) {
  const auto between = [](cInt a, cInt b, cInt c) { return (a > b) == (a < c); };
  if (std::abs(p1.X - p2.X) > std::abs(p1.Y - p2.Y)) {
    if (between(p1.X, p2.X, p3.X)) return distance_from_line_squared(p1, p2, p3) < distance_squared;
    if (between(p2.X, p1.X, p3.X)) return distance_from_line_squared(p2, p1, p3) < distance_squared;
    return distance_from_line_squared(p3, p1, p2) < distance_squared;
  }
  if (between(p1.Y, p2.Y, p3.Y)) return distance_from_line_squared(p1, p2, p3) < distance_squared;
  if (between(p2.Y, p1.Y, p3.Y)) return distance_from_line_squared(p2, p1, p3) < distance_squared;
  return distance_from_line_squared(p3, p1, p2) < distance_squared;
}

// Clipper's CleanPolygon, by its own rules, except that a corner on a cut
// line stays: the piece across the line has it too.
Path clean_keeping_cuts(const Path& contour, double distance, const cut_lines& cuts) {
  const size_t n = contour.size();
  if (n < 3) return {};
  std::vector<size_t> before(n);
  std::vector<size_t> after(n);
  std::vector<bool> settled(n, false);
  for (size_t k = 0; k < n; ++k) {
    before[k] = (k + n - 1) % n;
    after[k] = (k + 1) % n;
  }
  const double distance_squared = distance * distance;
  const auto close = [&](size_t a, size_t b) {
    const double dx = static_cast<double>(contour[a].X - contour[b].X);
    const double dy = static_cast<double>(contour[a].Y - contour[b].Y);
    return dx * dx + dy * dy <= distance_squared;
  };
  size_t left = n;
  // Unlinks k; the point before it is looked at again.
  const auto exclude = [&](size_t k) {
    const size_t b = before[k];
    after[b] = after[k];
    before[after[k]] = b;
    settled[b] = false;
    --left;
    return b;
  };
  size_t op = 0;
  while (!settled[op] && after[op] != before[op]) {
    if (cuts.holds(contour[op])) {
      settled[op] = true;
      op = after[op];
    } else if (close(op, before[op])) {
      op = exclude(op);
    } else if (close(before[op], after[op])) {
      if (!cuts.holds(contour[after[op]])) exclude(after[op]);
      op = exclude(op);
    } else if (near_collinear(contour[before[op]], contour[op], contour[after[op]], distance_squared)) {
      op = exclude(op);
    } else {
      settled[op] = true;
      op = after[op];
    }
  }
  if (left < 3) return {};
  Path cleaned;
  cleaned.reserve(left);
  size_t k = op;
  do {
    cleaned.push_back(contour[k]);
    k = after[k];
  } while (k != op);
  return cleaned;
}

// Clipper rounds the points where sides cross to whole units, which can
// leave a point a unit or so off its line, crossing a neighbouring side:
// such points go, moving the outline by at most that unit.
std::vector<outline_point> clean_contour(const Path& contour, bool outer, double distance,
                                         const cut_lines& cuts) {
  Path cleaned;
  if (std::any_of(contour.begin(), contour.end(), [&](const IntPoint& p) { return cuts.holds(p); })) {
    cleaned = clean_keeping_cuts(contour, distance, cuts);
  } else {
    ClipperLib::CleanPolygon(contour, cleaned, distance);
  }
  return clean_ring(cleaned, outer, cuts);
}

// An outer outline with its holes is one region; the outlines inside a
// hole are regions of their own.
void collect_regions(const ClipperLib::PolyNode& outer, const cut_lines& cuts,
                     std::vector<outline_region>& regions) {
  outline_region region;
  region.cut_above = static_cast<int32_t>(cuts.above);
  region.cut_below = static_cast<int32_t>(cuts.below);
  region.rings.push_back(clean_contour(outer.Contour, true, 1.0, cuts));
  if (!region.rings[0].empty()) {
    for (const ClipperLib::PolyNode* hole : outer.Childs) {
      std::vector<outline_point> ring = clean_contour(hole->Contour, false, 1.0, cuts);
      if (!ring.empty()) region.rings.push_back(std::move(ring));
    }
    regions.push_back(std::move(region));
  }
  for (const ClipperLib::PolyNode* hole : outer.Childs) {
    for (const ClipperLib::PolyNode* island : hole->Childs) collect_regions(*island, cuts, regions);
  }
}

// The lowest and highest points of a contour, in mesh units.
cInt lowest(const Path& contour) {
  cInt low = contour.empty() ? 0 : contour[0].Y;
  for (const IntPoint& p : contour) low = std::min(low, p.Y);
  return low;
}
cInt highest(const Path& contour) {
  cInt high = contour.empty() ? 0 : contour[0].Y;
  for (const IntPoint& p : contour) high = std::max(high, p.Y);
  return high;
}

size_t point_count(const Paths& paths) {
  size_t count = 0;
  for (const Path& path : paths) count += path.size();
  return count;
}

// The regions of a union that no later solid can reach are final; the
// others are open, each an outer contour with its holes, the islands in
// its holes sorted on their own.
void sort_regions(const ClipperLib::PolyNode& outer, cInt reach_of_the_rest,
                  std::vector<const ClipperLib::PolyNode*>& final_regions,
                  std::vector<const ClipperLib::PolyNode*>& open_regions) {
  if (lowest(outer.Contour) > reach_of_the_rest) {
    final_regions.push_back(&outer);
    return;
  }
  open_regions.push_back(&outer);
  for (const ClipperLib::PolyNode* hole : outer.Childs) {
    for (const ClipperLib::PolyNode* island : hole->Childs) {
      sort_regions(*island, reach_of_the_rest, final_regions, open_regions);
    }
  }
}

void add_region_contours(const ClipperLib::PolyNode& outer, Paths& paths) {
  paths.push_back(outer.Contour);
  for (const ClipperLib::PolyNode* hole : outer.Childs) paths.push_back(hole->Contour);
}

// Where side a-b crosses the line y = c, rounded to the nearest unit.
cInt crossing_x(const IntPoint& a, const IntPoint& b, cInt c) {
  int64_t numerator = (c - a.Y) * (b.X - a.X);
  int64_t denominator = b.Y - a.Y;
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  // floor((2 numerator + denominator) / (2 denominator))
  const int64_t top = 2 * numerator + denominator;
  const int64_t bottom = 2 * denominator;
  const int64_t floor = top >= 0 ? top / bottom : -((-top + bottom - 1) / bottom);
  return a.X + floor;
}

bool crosses(const IntPoint& a, const IntPoint& b, cInt c) { return (a.Y < c) != (b.Y < c); }

// Whether p lies in the closed triangle a, b, q.
bool in_triangle(const IntPoint& p, const IntPoint& a, const IntPoint& b, const IntPoint& q) {
  const auto turn = [](const IntPoint& o, const IntPoint& u, const IntPoint& v) {
    const __int128 value = static_cast<__int128>(u.X - o.X) * (v.Y - o.Y) -
                           static_cast<__int128>(u.Y - o.Y) * (v.X - o.X);
    return (value > 0) - (value < 0);
  };
  const int d1 = turn(a, b, p);
  const int d2 = turn(b, q, p);
  const int d3 = turn(q, a, p);
  const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
  const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
  return !(negative && positive);
}

// Whether the union may be cut along y = c: no corner of it lies on the
// line, the open regions' sides cross it at least two units apart, and
// moving each crossing to its rounded place bends its side past no corner
// (the thin triangle between the side and its two new halves holds none),
// so that the cut makes no sides cross or touch.
bool fit_to_cut(const ClipperLib::PolyTree& tree, const Paths& open, cInt c) {
  for (const ClipperLib::PolyNode* node = tree.GetFirst(); node != nullptr; node = node->GetNext()) {
    for (const IntPoint& p : node->Contour) {
      if (p.Y == c) return false;
    }
  }
  std::vector<cInt> xs;
  cInt reach = 0;
  for (const Path& path : open) {
    for (size_t k = 0; k < path.size(); ++k) {
      const IntPoint& a = path[k];
      const IntPoint& b = path[(k + 1) % path.size()];
      if (!crosses(a, b, c)) continue;
      xs.push_back(crossing_x(a, b, c));
      if (a.X != b.X) reach = std::max(reach, std::max(std::abs(a.Y - c), std::abs(b.Y - c)));
    }
  }
  std::sort(xs.begin(), xs.end());
  for (size_t k = 1; k < xs.size(); ++k) {
    if (xs[k] - xs[k - 1] < 2) return false;
  }
  if (reach == 0) return true;
  // The corners near enough the line to lie in such a triangle, by x.
  std::vector<IntPoint> near;
  for (const Path& path : open) {
    for (const IntPoint& p : path) {
      if (std::abs(p.Y - c) <= reach) near.push_back(p);
    }
  }
  std::sort(near.begin(), near.end(), [](const IntPoint& p, const IntPoint& q) { return p.X < q.X; });
  for (const Path& path : open) {
    for (size_t k = 0; k < path.size(); ++k) {
      const IntPoint& a = path[k];
      const IntPoint& b = path[(k + 1) % path.size()];
      if (!crosses(a, b, c) || a.X == b.X) continue;
      const IntPoint q(crossing_x(a, b, c), c);
      const cInt low_x = std::min({a.X, b.X, q.X});
      const cInt high_x = std::max({a.X, b.X, q.X});
      auto first = std::lower_bound(near.begin(), near.end(), low_x,
                                    [](const IntPoint& p, cInt x) { return p.X < x; });
      for (; first != near.end() && first->X <= high_x; ++first) {
        const IntPoint& p = *first;
        if ((p.X == a.X && p.Y == a.Y) || (p.X == b.X && p.Y == b.Y)) continue;
        if (in_triangle(p, a, b, q)) return false;
      }
    }
  }
  return true;
}

// The contours with a corner where each side crosses y = c.
Paths with_crossings(const Paths& contours, cInt c) {
  Paths result;
  result.reserve(contours.size());
  for (const Path& path : contours) {
    Path crossed;
    crossed.reserve(path.size() + 8);
    for (size_t k = 0; k < path.size(); ++k) {
      const IntPoint& a = path[k];
      const IntPoint& b = path[(k + 1) % path.size()];
      crossed.push_back(a);
      if (crosses(a, b, c)) crossed.push_back(IntPoint(crossing_x(a, b, c), c));
    }
    result.push_back(std::move(crossed));
  }
  return result;
}

// The contours above (or below) y = c. Every side that crosses the line
// has a corner on it, so Clipper makes no new point there.
void clip_at(const Paths& contours, cInt c, bool above, ClipperLib::PolyTree* tree, Paths* paths) {
  cInt low_x = std::numeric_limits<cInt>::max(), high_x = std::numeric_limits<cInt>::min();
  cInt low_y = c, high_y = c;
  for (const Path& path : contours) {
    for (const IntPoint& p : path) {
      low_x = std::min(low_x, p.X);
      high_x = std::max(high_x, p.X);
      low_y = std::min(low_y, p.Y);
      high_y = std::max(high_y, p.Y);
    }
  }
  const cInt bottom = above ? c : low_y - 1;
  const cInt top = above ? high_y + 1 : c;
  const Path box{{low_x - 1, bottom}, {high_x + 1, bottom}, {high_x + 1, top}, {low_x - 1, top}};
  ClipperLib::Clipper clipper;
  clipper.AddPaths(contours, ClipperLib::ptSubject, true);
  clipper.AddPath(box, ClipperLib::ptClip, true);
  if (tree != nullptr) {
    clipper.Execute(ClipperLib::ctIntersection, *tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  } else {
    clipper.Execute(ClipperLib::ctIntersection, *paths, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  }
}

// Whether both sides of a cut have exactly the crossings as their corners
// on the line, each once; otherwise the cut is given up.
bool cut_is_clean(const Paths& crossed, const ClipperLib::PolyTree& above, const Paths& below, cInt c) {
  std::vector<cInt> expected;
  for (const Path& path : crossed) {
    for (const IntPoint& p : path) {
      if (p.Y == c) expected.push_back(p.X);
    }
  }
  std::sort(expected.begin(), expected.end());
  const auto matches = [&](std::vector<cInt> found) {
    std::sort(found.begin(), found.end());
    return found == expected;
  };
  std::vector<cInt> found;
  for (const ClipperLib::PolyNode* node = above.GetFirst(); node != nullptr; node = node->GetNext()) {
    for (const IntPoint& p : node->Contour) {
      if (p.Y == c) found.push_back(p.X);
    }
  }
  if (!matches(found)) return false;
  found.clear();
  for (const Path& path : below) {
    for (const IntPoint& p : path) {
      if (p.Y == c) found.push_back(p.X);
    }
  }
  return matches(found);
}

// The union of every shape's solids, a band of rows at a time: the shapes
// come in the order of their top rows (the chopper's), so a region that
// lies wholly above the reach of the shapes still to come is final. The
// regions a later band may still touch are cut along a line just above
// that reach: the pieces above it are final, and only those below go into
// the next band's union, so that a region spanning the picture is never
// united again band after band, nor held whole. The pieces meet on the
// line at the corners the cut made there, which both keep. A band takes
// at least as many new points as the open pieces hold; Clipper's memory
// then follows the band, not the picture.
void unite_in_bands(const shape_table& shapes, int s, size_t band_points, std::vector<outline_region>& regions) {
  // How far above its rectangle a shape's solids reach: half the level,
  // the overlap and the disks' rounding, with room to spare.
  const cInt reach = s * (mesh_units / 2) + mesh_units;
  const auto top_of = [&](uint32_t i) { return units(shapes.y[i] + shapes.height[i] * 0.5); };
  // Shapes out of the order of their tops (not the chopper's) are united
  // in one band.
  bool in_order = true;
  for (uint32_t i = 1; i < shapes.shape_count && in_order; ++i) in_order = top_of(i) <= top_of(i - 1);

  shape_solids solids(s);
  Paths open;
  Paths band;
  // Columns of the picture 32 pixels wide, by the shapes' centres.
  constexpr double tile_width = 32;
  double left = 0;
  for (uint32_t i = 0; i < shapes.shape_count; ++i) left = std::min(left, static_cast<double>(shapes.x[i]));
  std::vector<Paths> tiles;
  // The last line cut along: everything still open lies below it.
  cInt last_cut = no_cut;
  std::vector<const ClipperLib::PolyNode*> final_regions;
  std::vector<const ClipperLib::PolyNode*> open_regions;
  for (uint32_t next = 0; next < shapes.shape_count || !open.empty();) {
    const size_t wanted = std::max(band_points, point_count(open));
    size_t added = 0;
    for (Paths& tile : tiles) tile.clear();
    while (next < shapes.shape_count && (added < wanted || !in_order)) {
      const size_t column = static_cast<size_t>(std::max(0.0, (shapes.x[next] - left) / tile_width));
      if (column >= tiles.size()) tiles.resize(column + 1);
      Paths& tile = tiles[column];
      const size_t before = tile.size();
      solids.add(tile, shapes, next++);
      for (size_t k = before; k < tile.size(); ++k) added += tile[k].size();
    }
    // The new solids united a column at a time first: Clipper's time
    // follows the edges it sweeps times the edges its sweep line crosses,
    // which a band as wide as the picture makes many. Most of the points
    // are inside, and only the columns' outlines meet in the band's union.
    band.swap(open);
    open.clear();
    for (Paths& tile : tiles) {
      if (tile.empty()) continue;
      ClipperLib::Clipper column;
      column.AddPaths(tile, ClipperLib::ptSubject, true);
      Paths united;
      column.Execute(ClipperLib::ctUnion, united, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
      band.insert(band.end(), std::make_move_iterator(united.begin()), std::make_move_iterator(united.end()));
    }
    ClipperLib::Clipper clipper;
    // Outlines may touch themselves or each other at a point: the mesh
    // builder gives each side of such a point its own vertex. (Clipper's
    // strictly simple output would split them, at a cost that grows with
    // the square of the outline's length.)
    clipper.AddPaths(band, ClipperLib::ptSubject, true);
    ClipperLib::PolyTree tree;
    clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    band.clear();
    // Nothing still to come reaches above this.
    const bool last_band = next >= shapes.shape_count;
    const cInt reach_of_the_rest = last_band ? std::numeric_limits<cInt>::min() : top_of(next) + reach;
    final_regions.clear();
    open_regions.clear();
    for (const ClipperLib::PolyNode* outer : tree.Childs) {
      sort_regions(*outer, reach_of_the_rest, final_regions, open_regions);
    }
    Paths open_contours;
    for (const ClipperLib::PolyNode* outer : open_regions) add_region_contours(*outer, open_contours);

    // A line a few units above the reach, and below the last cut.
    cInt cut = no_cut;
    if (in_order && !last_band && !open_contours.empty()) {
      const cInt highest_open = [&] {
        cInt high = std::numeric_limits<cInt>::min();
        for (const Path& path : open_contours) high = std::max(high, highest(path));
        return high;
      }();
      const cInt ceiling = std::min<cInt>(last_cut == no_cut ? highest_open : last_cut - 3, highest_open - 1);
      for (cInt c = reach_of_the_rest + 3; c <= ceiling && c < reach_of_the_rest + 3 + 32; ++c) {
        if (fit_to_cut(tree, open_contours, c)) {
          cut = c;
          break;
        }
      }
    }
    Paths below;
    ClipperLib::PolyTree above;
    if (cut != no_cut) {
      const Paths crossed = with_crossings(open_contours, cut);
      clip_at(crossed, cut, true, &above, nullptr);
      clip_at(crossed, cut, false, nullptr, &below);
      if (!cut_is_clean(crossed, above, below, cut)) cut = no_cut;
    }
    const cut_lines lines{last_cut, cut};
    for (const ClipperLib::PolyNode* outer : final_regions) collect_regions(*outer, lines, regions);
    if (cut == no_cut) {
      open.swap(open_contours);
      continue;
    }
    for (const ClipperLib::PolyNode* outer : above.Childs) collect_regions(*outer, lines, regions);
    open.swap(below);
    last_cut = cut;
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
    region.rings[k] = clean_contour(contour, k == 0, distance, cut_lines{region.cut_above, region.cut_below});
  }
  if (region.rings[0].empty()) region.rings.clear();
  std::erase_if(region.rings, [](const std::vector<outline_point>& ring) { return ring.empty(); });
}

namespace {

// The sides of a region, each kept in the cells of a square grid that its
// box covers, and its corners likewise: sides that cross, and corners on
// sides, can only meet in a cell they share.
class region_grid {
 public:
  explicit region_grid(const outline_region& region) {
    int64_t low_x = INT64_MAX, low_y = INT64_MAX, high_x = INT64_MIN, high_y = INT64_MIN;
    size_t sides = 0;
    int64_t length = 0;
    for (const std::vector<outline_point>& ring : region.rings) {
      for (size_t k = 0; k < ring.size(); ++k) {
        const outline_point& a = ring[k];
        const outline_point& b = ring[(k + 1) % ring.size()];
        low_x = std::min<int64_t>(low_x, a.x);
        low_y = std::min<int64_t>(low_y, a.y);
        high_x = std::max<int64_t>(high_x, a.x);
        high_y = std::max<int64_t>(high_y, a.y);
        length += std::abs(static_cast<int64_t>(b.x) - a.x) + std::abs(static_cast<int64_t>(b.y) - a.y);
        ++sides;
      }
    }
    // Cells about twice the average side, so that a side covers few and a
    // cell holds few.
    cell_ = std::max<int64_t>(16, 2 * length / static_cast<int64_t>(std::max<size_t>(sides, 1)));
    origin_x_ = low_x;
    origin_y_ = low_y;
    // A region far larger than its sides are long (a few points far
    // apart) gets fewer, larger cells.
    for (;; cell_ *= 2) {
      columns_ = (high_x - low_x) / cell_ + 1;
      const int64_t rows = (high_y - low_y) / cell_ + 1;
      cells_ = static_cast<size_t>(columns_ * rows);
      if (columns_ * rows <= 4 * static_cast<int64_t>(sides) + 64) break;
    }
  }

  int64_t column(int64_t x) const { return (x - origin_x_) / cell_; }
  int64_t row(int64_t y) const { return (y - origin_y_) / cell_; }
  size_t cell(int64_t column, int64_t row) const { return static_cast<size_t>(row * columns_ + column); }
  size_t cells() const { return cells_; }

  // Calls visit(cell) for every cell of the box of a and b.
  template <typename Visit>
  void cover(const outline_point& a, const outline_point& b, Visit&& visit) const {
    const int64_t c0 = column(std::min(a.x, b.x)), c1 = column(std::max(a.x, b.x));
    const int64_t r0 = row(std::min(a.y, b.y)), r1 = row(std::max(a.y, b.y));
    for (int64_t r = r0; r <= r1; ++r) {
      for (int64_t c = c0; c <= c1; ++c) visit(cell(c, r));
    }
  }

 private:
  int64_t cell_ = 1;
  int64_t origin_x_ = 0;
  int64_t origin_y_ = 0;
  int64_t columns_ = 1;
  size_t cells_ = 1;
};

// Items filed by cell: first[c] to first[c + 1] in items.
struct cell_lists {
  std::vector<uint32_t> first;
  std::vector<uint32_t> items;
};

template <typename Each>
cell_lists file_by_cell(size_t cells, size_t count, Each&& each) {
  cell_lists lists;
  lists.first.assign(cells + 1, 0);
  for (uint32_t i = 0; i < count; ++i) each(i, [&](size_t c) { ++lists.first[c + 1]; });
  for (size_t c = 0; c < cells; ++c) lists.first[c + 1] += lists.first[c];
  lists.items.resize(lists.first[cells]);
  std::vector<uint32_t> next(lists.first.begin(), lists.first.end() - 1);
  for (uint32_t i = 0; i < count; ++i) each(i, [&](size_t c) { lists.items[next[c]++] = i; });
  return lists;
}

struct region_side {
  outline_point a;
  outline_point b;
  uint32_t ring;
  uint32_t index;  // a's place in its ring
};

int sign(int64_t value) { return (value > 0) - (value < 0); }

// Whether two sides cross at a point inside both (not where they meet at
// an end, nor where they overlap in line).
bool cross_properly(const region_side& p, const region_side& q) {
  const int d1 = sign(cross(p.a, p.b, q.a));
  const int d2 = sign(cross(p.a, p.b, q.b));
  const int d3 = sign(cross(q.a, q.b, p.a));
  const int d4 = sign(cross(q.a, q.b, p.b));
  return d1 * d2 < 0 && d3 * d4 < 0;
}

bool inside_side(const outline_point& a, const outline_point& b, const outline_point& p) {
  if (cross(a, b, p) != 0) return false;
  const int64_t abx = b.x - static_cast<int64_t>(a.x), aby = b.y - static_cast<int64_t>(a.y);
  const int64_t along = abx * (p.x - static_cast<int64_t>(a.x)) + aby * (p.y - static_cast<int64_t>(a.y));
  return along > 0 && along < abx * abx + aby * aby;
}

std::vector<region_side> sides_of(const outline_region& region) {
  std::vector<region_side> sides;
  for (uint32_t r = 0; r < region.rings.size(); ++r) {
    const std::vector<outline_point>& ring = region.rings[r];
    for (uint32_t k = 0; k < ring.size(); ++k) {
      sides.push_back(region_side{ring[k], ring[(k + 1) % ring.size()], r, k});
    }
  }
  return sides;
}

bool any_sides_cross(const outline_region& region) {
  const region_grid grid(region);
  const std::vector<region_side> sides = sides_of(region);
  const cell_lists by_cell = file_by_cell(grid.cells(), sides.size(), [&](uint32_t i, auto&& file) {
    grid.cover(sides[i].a, sides[i].b, file);
  });
  for (size_t c = 0; c < grid.cells(); ++c) {
    for (uint32_t i = by_cell.first[c]; i < by_cell.first[c + 1]; ++i) {
      for (uint32_t j = i + 1; j < by_cell.first[c + 1]; ++j) {
        if (cross_properly(sides[by_cell.items[i]], sides[by_cell.items[j]])) return true;
      }
    }
  }
  return false;
}

// Adds to every side the corners of the region that lie inside it, in
// order along it.
void add_corners_on_sides(outline_region& region) {
  const region_grid grid(region);
  const std::vector<region_side> sides = sides_of(region);
  std::vector<outline_point> corners;
  for (const std::vector<outline_point>& ring : region.rings) corners.insert(corners.end(), ring.begin(), ring.end());
  const cell_lists side_cells = file_by_cell(grid.cells(), sides.size(), [&](uint32_t i, auto&& file) {
    grid.cover(sides[i].a, sides[i].b, file);
  });
  const cell_lists corner_cells = file_by_cell(grid.cells(), corners.size(), [&](uint32_t i, auto&& file) {
    file(grid.cell(grid.column(corners[i].x), grid.row(corners[i].y)));
  });
  // (side, corner) for every corner inside a side.
  std::vector<std::pair<uint32_t, uint32_t>> found;
  for (size_t c = 0; c < grid.cells(); ++c) {
    for (uint32_t i = side_cells.first[c]; i < side_cells.first[c + 1]; ++i) {
      const region_side& side = sides[side_cells.items[i]];
      for (uint32_t j = corner_cells.first[c]; j < corner_cells.first[c + 1]; ++j) {
        if (inside_side(side.a, side.b, corners[corner_cells.items[j]])) {
          found.emplace_back(side_cells.items[i], corner_cells.items[j]);
        }
      }
    }
  }
  if (found.empty()) return;
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::vector<std::vector<outline_point>> rings(region.rings.size());
  size_t f = 0;
  for (uint32_t s = 0; s < sides.size(); ++s) {
    const region_side& side = sides[s];
    rings[side.ring].push_back(side.a);
    const size_t from = f;
    while (f < found.size() && found[f].first == s) ++f;
    std::vector<outline_point> inner;
    for (size_t k = from; k < f; ++k) inner.push_back(corners[found[k].second]);
    const auto along = [&](const outline_point& p) {
      return (p.x - static_cast<int64_t>(side.a.x)) * (side.b.x - static_cast<int64_t>(side.a.x)) +
             (p.y - static_cast<int64_t>(side.a.y)) * (side.b.y - static_cast<int64_t>(side.a.y));
    };
    std::sort(inner.begin(), inner.end(),
              [&](const outline_point& p, const outline_point& q) { return along(p) < along(q); });
    for (size_t k = 0; k < inner.size(); ++k) {
      if (k == 0 || inner[k].x != inner[k - 1].x || inner[k].y != inner[k - 1].y) {
        rings[side.ring].push_back(inner[k]);
      }
    }
  }
  region.rings.swap(rings);
}

}  // namespace

int16_t settle_region(outline_region& region, uint64_t& triangles, bool uncrossed) {
  triangles = 0;
  // Sides that still cross after Clipper's rounding are cleaned more
  // coarsely, a unit at a time: each round moves the outline by at most
  // 1/256 pixel more.
  for (double distance = 2; !uncrossed && !region.rings.empty() && any_sides_cross(region); ++distance) {
    if (distance > 8) return ST_TOO_COMPLEX;
    coarsen_region(region, distance);
  }
  if (region.rings.empty()) return ST_OK;
  add_corners_on_sides(region);
  std::vector<uint64_t> places;
  for (const std::vector<outline_point>& ring : region.rings) {
    for (const outline_point& p : ring) {
      places.push_back(static_cast<uint64_t>(static_cast<uint32_t>(p.x)) << 32 | static_cast<uint32_t>(p.y));
    }
  }
  const uint64_t corners = places.size();
  std::sort(places.begin(), places.end());
  const auto distinct = static_cast<uint64_t>(std::unique(places.begin(), places.end()) - places.begin());
  const uint64_t holes = region.rings.size() - 1;
  const uint64_t shared = corners - distinct;
  triangles = 4 * corners + 4 * holes - 4 - 4 * shared;
  return ST_OK;
}

int16_t build_outlines(const shape_table& shapes, const run_settings& settings,
                       std::vector<outline_region>& regions, size_t band_points) {
  regions.clear();
  // Clipper and the containers report a refused allocation by throwing,
  // and Clipper a coordinate out of its range; nothing else here throws.
  try {
    unite_in_bands(shapes, settings.smooth_level, band_points, regions);
  } catch (const std::bad_alloc&) {
    regions.clear();
    return ST_NO_MEMORY;
  } catch (const std::exception&) {
    regions.clear();
    return ST_TOO_COMPLEX;
  }
  return ST_OK;
}


int16_t trace_pixel_outlines(const shape_table& shapes, std::vector<outline_region>& regions) {
  regions.clear();
  try {
    trace_rectangles(shapes, regions);
  } catch (const std::bad_alloc&) {
    regions.clear();
    return ST_NO_MEMORY;
  }
  return ST_OK;
}

void add_corners_on_rings(std::vector<std::vector<outline_point>*> rings) {
  outline_region all;
  for (const std::vector<outline_point>* ring : rings) all.rings.push_back(*ring);
  add_corners_on_sides(all);
  for (size_t k = 0; k < rings.size(); ++k) rings[k]->swap(all.rings[k]);
}

namespace {

// Where side a-b crosses the line x = line (or y = line, across), between
// low and high along it, rounded to a whole unit on the line; false when it
// does not cross it there.
bool crossing(const outline_point& a, const outline_point& b, bool vertical, int64_t line,
              int64_t low, int64_t high, outline_point& at) {
  const int64_t a_across = vertical ? a.x : a.y;
  const int64_t b_across = vertical ? b.x : b.y;
  if ((a_across - line) * (b_across - line) >= 0) return false;
  const int64_t a_along = vertical ? a.y : a.x;
  const int64_t b_along = vertical ? b.y : b.x;
  // a_along + (line - a_across) (b_along - a_along) / (b_across - a_across),
  // to the nearest whole unit.
  int64_t numerator = (line - a_across) * (b_along - a_along);
  int64_t denominator = b_across - a_across;
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  // floor((2 numerator + denominator) / (2 denominator)): halves round up.
  const int64_t twice = 2 * numerator + denominator;
  int64_t step = twice / (2 * denominator);
  if (twice % (2 * denominator) != 0 && twice < 0) --step;
  const int64_t along = a_along + step;
  if (along < low || along > high) return false;
  at = vertical ? outline_point{static_cast<int32_t>(line), static_cast<int32_t>(along)}
                : outline_point{static_cast<int32_t>(along), static_cast<int32_t>(line)};
  return true;
}

// The corners the difference may use, to put back the few that Clipper
// moves. Where a side of the solid meets the plate's edge almost in line
// with it, Clipper takes the crossing of the two lines, which it rounds
// far along the edge; and where a side ends a unit or two past the edge,
// the corner there a unit or so off. Every crossing with the edge is a
// corner of the solid already, so a point on the edge goes to the nearest
// corner on the edge, any other to the nearest corner within a few units.
class corner_places {
 public:
  corner_places(const Paths& paths, const mesh_plate& plate) : plate_(plate) {
    for (const Path& path : paths) {
      for (const IntPoint& p : path) {
        cells_[cell(p.X, p.Y)].push_back(p);
        if (p.X == plate.left) left_.push_back(p.Y);
        if (p.X == plate.right) right_.push_back(p.Y);
        if (p.Y == plate.bottom) bottom_.push_back(p.X);
        if (p.Y == plate.top) top_.push_back(p.X);
      }
    }
    for (std::vector<cInt>* line : {&left_, &right_, &bottom_, &top_}) std::sort(line->begin(), line->end());
  }

  IntPoint nearest(const IntPoint& p) const {
    if (p.X == plate_.left || p.X == plate_.right) {
      return IntPoint(p.X, nearest_along(p.X == plate_.left ? left_ : right_, p.Y));
    }
    if (p.Y == plate_.bottom || p.Y == plate_.top) {
      return IntPoint(nearest_along(p.Y == plate_.bottom ? bottom_ : top_, p.X), p.Y);
    }
    IntPoint best = p;
    int64_t best_distance = INT64_MAX;
    for (cInt dx = -1; dx <= 1; ++dx) {
      for (cInt dy = -1; dy <= 1; ++dy) {
        const auto found = cells_.find(cell(p.X + dx * reach, p.Y + dy * reach));
        if (found == cells_.end()) continue;
        for (const IntPoint& q : found->second) {
          const int64_t distance = (q.X - p.X) * (q.X - p.X) + (q.Y - p.Y) * (q.Y - p.Y);
          if (distance < best_distance && distance <= reach * reach) {
            best = q;
            best_distance = distance;
          }
        }
      }
    }
    return best;
  }

 private:
  static constexpr cInt reach = 16;
  static uint64_t cell(cInt x, cInt y) {
    const auto floor_div = [](cInt v) { return v >= 0 ? v / reach : -((-v + reach - 1) / reach); };
    return static_cast<uint64_t>(static_cast<uint32_t>(floor_div(x))) << 32 |
           static_cast<uint32_t>(floor_div(y));
  }
  // The corner of a sorted line nearest to along (along itself on none).
  static cInt nearest_along(const std::vector<cInt>& line, cInt along) {
    const auto after = std::lower_bound(line.begin(), line.end(), along);
    cInt best = along;
    cInt distance = std::numeric_limits<cInt>::max();
    if (after != line.end()) best = *after, distance = *after - along;
    if (after != line.begin() && along - *(after - 1) <= distance) best = *(after - 1);
    return best;
  }

  mesh_plate plate_;
  std::unordered_map<uint64_t, std::vector<IntPoint>> cells_;
  std::vector<cInt> left_, right_, bottom_, top_;
};

// A contour of a Clipper result with every point a corner of the input,
// as Clipper turned it (outlines counter-clockwise, holes clockwise), but
// for repeated points and points in line: no point is moved but those
// Clipper moved.
std::vector<outline_point> exact_ring(const Path& contour, const corner_places& places) {
  Path snapped;
  snapped.reserve(contour.size());
  for (const IntPoint& p : contour) snapped.push_back(places.nearest(p));
  return clean_ring(snapped, ClipperLib::Orientation(snapped), cut_lines{});
}

// The rings of a difference as one region: which ring lies in which does
// not matter to a face bounded by the parity of the rings around a point,
// and Clipper's nesting of many holes costs time with the square of their
// number.
void difference(const Paths& subject, const Paths& clip, const corner_places& places,
                std::vector<outline_region>& regions) {
  ClipperLib::Clipper clipper;
  clipper.AddPaths(subject, ClipperLib::ptSubject, true);
  clipper.AddPaths(clip, ClipperLib::ptClip, true);
  Paths result;
  clipper.Execute(ClipperLib::ctDifference, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  outline_region all;
  for (const Path& contour : result) {
    std::vector<outline_point> ring = exact_ring(contour, places);
    if (!ring.empty()) all.rings.push_back(std::move(ring));
  }
  if (!all.rings.empty()) regions.push_back(std::move(all));
}

}  // namespace

int16_t split_at_plate(std::vector<outline_region>& regions, const mesh_plate& plate,
                       std::vector<outline_region>& uncovered, std::vector<outline_region>& overhang) {
  uncovered.clear();
  overhang.clear();
  try {
    Paths solid;
    for (outline_region& region : regions) {
      for (std::vector<outline_point>& ring : region.rings) {
        std::vector<outline_point> crossed;
        for (size_t k = 0; k < ring.size(); ++k) {
          const outline_point& a = ring[k];
          const outline_point& b = ring[(k + 1) % ring.size()];
          crossed.push_back(a);
          // A side crosses the edge of a rectangle twice at most.
          std::vector<outline_point> at;
          outline_point point;
          if (crossing(a, b, true, plate.left, plate.bottom, plate.top, point)) at.push_back(point);
          if (crossing(a, b, true, plate.right, plate.bottom, plate.top, point)) at.push_back(point);
          if (crossing(a, b, false, plate.bottom, plate.left, plate.right, point)) at.push_back(point);
          if (crossing(a, b, false, plate.top, plate.left, plate.right, point)) at.push_back(point);
          // In order along the side.
          const auto along = [&](const outline_point& p) {
            return (p.x - static_cast<int64_t>(a.x)) * (b.x - static_cast<int64_t>(a.x)) +
                   (p.y - static_cast<int64_t>(a.y)) * (b.y - static_cast<int64_t>(a.y));
          };
          std::sort(at.begin(), at.end(), [&](const outline_point& p, const outline_point& q) {
            return along(p) < along(q);
          });
          for (const outline_point& p : at) {
            const outline_point& last = crossed.back();
            if ((p.x != last.x || p.y != last.y) && (p.x != b.x || p.y != b.y)) crossed.push_back(p);
          }
        }
        ring.swap(crossed);
        Path path;
        for (const outline_point& p : ring) path.push_back(IntPoint(p.x, p.y));
        solid.push_back(std::move(path));
      }
    }
    const Paths whole = {Path{{plate.left, plate.bottom},
                              {plate.right, plate.bottom},
                              {plate.right, plate.top},
                              {plate.left, plate.top}}};
    Paths every = solid;
    every.push_back(whole[0]);
    const corner_places places(every, plate);
    difference(whole, solid, places, uncovered);
    difference(solid, whole, places, overhang);
  } catch (const std::bad_alloc&) {
    return ST_NO_MEMORY;
  } catch (const std::exception&) {
    return ST_TOO_COMPLEX;
  }
  return ST_OK;
}

}  // namespace quiltra
