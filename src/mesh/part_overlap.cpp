// SPDX-License-Identifier: GPL-3.0-or-later
#include "mesh/part_overlap.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <unordered_map>

#include "common/status.h"
#include "mesh/guarded.h"
#include "mesh/mesh.h"
#include "mesh/parallel.h"
#include "trace/ring_contacts.h"

namespace quiltra {

namespace {

using ClipperLib::IntPoint;
using ClipperLib::Path;

// Where side a-b crosses the line x = at (vertical) or y = at, rounded to
// a whole unit along the line. Both halves of a cut compute it from the
// same side, so their pieces meet on the line at the same points.
IntPoint crossing(const IntPoint& a, const IntPoint& b, bool vertical, ClipperLib::cInt at) {
  const double from = vertical ? static_cast<double>(a.X) : static_cast<double>(a.Y);
  const double to = vertical ? static_cast<double>(b.X) : static_cast<double>(b.Y);
  const double t = (static_cast<double>(at) - from) / (to - from);
  if (vertical) return IntPoint(at, static_cast<ClipperLib::cInt>(std::llround(a.Y + t * (b.Y - a.Y))));
  return IntPoint(static_cast<ClipperLib::cInt>(std::llround(a.X + t * (b.X - a.X))), at);
}

// The path clipped to one side of a line (Sutherland and Hodgman): x <= at
// (vertical, below) or x >= at, y likewise. Inside the half-plane the
// result winds round every point as the path does.
Path half_of(const Path& path, bool vertical, ClipperLib::cInt at, bool below) {
  const auto inside = [&](const IntPoint& p) {
    const ClipperLib::cInt v = vertical ? p.X : p.Y;
    return below ? v <= at : v >= at;
  };
  Path half;
  half.reserve(path.size() / 2 + 8);
  for (size_t k = 0; k < path.size(); ++k) {
    const IntPoint& a = path[k];
    const IntPoint& b = path[(k + 1) % path.size()];
    const bool a_in = inside(a);
    if (a_in) half.push_back(a);
    if (a_in != inside(b)) half.push_back(crossing(a, b, vertical, at));
  }
  return half;
}

struct region_box {
  int64_t low_x, low_y, high_x, high_y;
};

region_box box_of(const Path& path) {
  region_box box{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
  for (const IntPoint& p : path) {
    box = {std::min<int64_t>(box.low_x, p.X), std::min<int64_t>(box.low_y, p.Y),
           std::max<int64_t>(box.high_x, p.X), std::max<int64_t>(box.high_y, p.Y)};
  }
  return box;
}

region_box box_of(const std::vector<outline_point>& ring) {
  region_box box{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
  for (const outline_point& p : ring) {
    box = {std::min<int64_t>(box.low_x, p.x), std::min<int64_t>(box.low_y, p.y),
           std::max<int64_t>(box.high_x, p.x), std::max<int64_t>(box.high_y, p.y)};
  }
  return box;
}

// Boxes that only touch hold regions that cannot overlap.
bool boxes_overlap(const region_box& a, const region_box& b) {
  return a.low_x < b.high_x && b.low_x < a.high_x && a.low_y < b.high_y && b.low_y < a.high_y;
}

// The rings of the parts done so far, cut once into pieces along the lines
// of a coarse grid, each piece filed in its cell: a later region meets
// only the pieces of the cells it reaches, whatever the length of the
// rings they come from. A large region of a noisy picture, with a hole
// for every speck of another colour, gives a later region only the holes
// near it, and a long outline only its stretch near it. Inside the cells
// a region reaches, the pieces wind round every point as the rings do, so
// the nonzero rule still makes them the earlier parts' union there; where
// a ring crosses a grid line its pieces on both sides meet at one point,
// rounded to a whole unit on the line.
class earlier_regions {
 public:
  struct piece {
    Path path;
    region_box box;
  };

  void add(const outline_region& region) {
    for (const std::vector<outline_point>& ring : region.rings) {
      if (ring.size() < 3) continue;
      Path path;
      path.reserve(ring.size());
      for (const outline_point& p : ring) path.push_back(IntPoint(p.x, p.y));
      const region_box box = box_of(ring);
      cut(std::move(path), cell_of(box.low_x), cell_of(box.high_x), cell_of(box.low_y), cell_of(box.high_y));
    }
  }

  // Calls found(piece) once for each piece in the cells that box reaches
  // whose own box overlaps box.
  template <typename Found>
  void overlapping(const region_box& box, Found&& found) const {
    if (cells_.empty()) return;
    const int64_t x0 = std::max(cell_of(box.low_x), low_x_), x1 = std::min(cell_of(box.high_x), high_x_);
    const int64_t y0 = std::max(cell_of(box.low_y), low_y_), y1 = std::min(cell_of(box.high_y), high_y_);
    for (int64_t y = y0; y <= y1; ++y) {
      for (int64_t x = x0; x <= x1; ++x) {
        const auto at = cells_.find(key(x, y));
        if (at == cells_.end()) continue;
        for (const piece& p : at->second) {
          if (boxes_overlap(p.box, box)) found(p);
        }
      }
    }
  }

  // The cells' lines lie cell_side apart.
  static int64_t cell_of(int64_t units) {
    return units >= 0 ? units / cell_side : -((-units + cell_side - 1) / cell_side);
  }

 private:
  static constexpr int64_t cell_side = 32 * mesh_units;

  static uint64_t key(int64_t x, int64_t y) {
    return static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32 | static_cast<uint32_t>(y);
  }

  // path lies in the cells x0..x1, y0..y1: halved along a grid line across
  // the longer way until each piece lies in one cell. Each halving is one
  // pass over the piece, so a ring costs its length times the halvings.
  void cut(Path&& path, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
    if (path.size() < 3) return;
    if (x0 == x1 && y0 == y1) {
      // A piece of no area winds round no point: the ring only passes by.
      if (ClipperLib::Area(path) == 0) return;
      const region_box box = box_of(path);
      cells_[key(x0, y0)].push_back({std::move(path), box});
      low_x_ = std::min(low_x_, x0);
      high_x_ = std::max(high_x_, x0);
      low_y_ = std::min(low_y_, y0);
      high_y_ = std::max(high_y_, y0);
      return;
    }
    const bool vertical = x1 - x0 >= y1 - y0;
    const int64_t middle = vertical ? x0 + (x1 - x0) / 2 : y0 + (y1 - y0) / 2;
    const ClipperLib::cInt line = (middle + 1) * cell_side;
    Path low = half_of(path, vertical, line, true);
    Path high = half_of(path, vertical, line, false);
    Path().swap(path);
    if (vertical) {
      cut(std::move(low), x0, middle, y0, y1);
      cut(std::move(high), middle + 1, x1, y0, y1);
    } else {
      cut(std::move(low), x0, x1, y0, middle);
      cut(std::move(high), x0, x1, middle + 1, y1);
    }
  }

  std::unordered_map<uint64_t, std::vector<piece>> cells_;
  int64_t low_x_ = INT64_MAX, high_x_ = INT64_MIN, low_y_ = INT64_MAX, high_y_ = INT64_MIN;
};

// Pieces of fewer points go to Clipper whole.
constexpr size_t long_piece = 64;
// How far the box a long piece is clipped to lies outside the region's
// own, in mesh units (a sixteenth of a pixel): the crossings with the
// box's sides, rounded, stay clear of the region.
constexpr int64_t clip_margin = mesh_units / 16;

void add_ring(ClipperLib::Clipper& clipper, const std::vector<outline_point>& ring, ClipperLib::PolyType type) {
  Path path;
  path.reserve(ring.size());
  for (const outline_point& p : ring) path.push_back(IntPoint(p.x, p.y));
  clipper.AddPath(path, type, true);
}

void add_rings(ClipperLib::Clipper& clipper, const std::vector<std::vector<outline_point>>& rings,
               ClipperLib::PolyType type) {
  for (const std::vector<outline_point>& ring : rings) add_ring(clipper, ring, type);
}

std::vector<outline_point> points_of(const Path& contour) {
  std::vector<outline_point> ring;
  ring.reserve(contour.size());
  for (const IntPoint& p : contour) ring.push_back({static_cast<int32_t>(p.X), static_cast<int32_t>(p.Y)});
  return ring;
}

// Where two parts' outlines run side by side or their rounded corners
// meet, what a later part keeps between them comes out as slivers a few
// mesh units wide, and its holes where an earlier part stands in them as
// slivers too, whose sides cross once rounded. So what is left is grown
// by sliver_width and shrunk back (gaps thinner than twice that close, so
// that a part may keep a sliver of less than 1/64 pixel of an earlier
// one), then shrunk and grown back (solid thinner than that goes).
// Corners are mitred, so they come back where they were, but for the
// sharpest (squared off at three times sliver_width).
constexpr double sliver_width = 2.0;

void offset(const ClipperLib::Paths& from, double delta, ClipperLib::Paths& to) {
  ClipperLib::ClipperOffset step(3.0);
  step.AddPaths(from, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
  step.Execute(to, delta);
}

void clean_left(const ClipperLib::Paths& left, ClipperLib::PolyTree& tree) {
  ClipperLib::Paths grown;
  offset(left, sliver_width, grown);
  ClipperLib::Paths thinner;
  offset(grown, -2 * sliver_width, thinner);
  // The offsets round their corners to whole units, which can leave a
  // corner a fraction of a unit across a side next to it; each offset
  // unites what it makes, so the last one's rings do not cross. They may
  // still touch themselves at a point, which collect_left parts (Clipper's
  // strictly simple output would, at a cost that grows with the square of
  // a ring's length).
  ClipperLib::ClipperOffset step(3.0);
  step.AddPaths(thinner, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
  step.Execute(tree, sliver_width);
}

uint64_t point_key(const outline_point& p) {
  return static_cast<uint64_t>(static_cast<uint32_t>(p.x)) << 32 | static_cast<uint32_t>(p.y);
}

// Where a hole runs along the outline (or another hole) on a side of both,
// the solid between them has no width: the two rings become one, without
// that side, so that the hole opens there. The solid is the same; the
// builder could not take a face of no width.
void join_rings_on_shared_sides(outline_region& region) {
  for (bool joined = true; joined;) {
    joined = false;
    // Each side, from a to b, by its ends.
    std::unordered_map<uint64_t, std::vector<std::pair<uint32_t, uint32_t>>> sides;
    const auto key = [](const outline_point& a, const outline_point& b) {
      return point_key(a) * 0x9E3779B97F4A7C15ull ^ point_key(b);
    };
    for (uint32_t r = 0; r < region.rings.size(); ++r) {
      const std::vector<outline_point>& ring = region.rings[r];
      for (uint32_t k = 0; k < ring.size(); ++k) {
        sides[key(ring[k], ring[(k + 1) % ring.size()])].emplace_back(r, k);
      }
    }
    for (uint32_t r = 0; r < region.rings.size() && !joined; ++r) {
      const std::vector<outline_point>& ring = region.rings[r];
      const size_t n = ring.size();
      for (uint32_t k = 0; k < n && !joined; ++k) {
        const outline_point& a = ring[k];
        const outline_point& b = ring[(k + 1) % n];
        const auto found = sides.find(key(b, a));
        if (found == sides.end()) continue;
        for (const auto& [other, m] : found->second) {
          const std::vector<outline_point>& hole = region.rings[other];
          const size_t length = hole.size();
          if (other <= r || hole[m].x != b.x || hole[m].y != b.y || hole[(m + 1) % length].x != a.x ||
              hole[(m + 1) % length].y != a.y) {
            continue;
          }
          // Ring r from past b round to a, then the other from past a
          // round to b.
          std::vector<outline_point> one;
          one.reserve(n + length - 2);
          for (size_t t = 0; t + 1 < n; ++t) one.push_back(ring[(k + 2 + t) % n]);
          for (size_t t = 0; t + 1 < length; ++t) one.push_back(hole[(m + 2 + t) % length]);
          region.rings[r].swap(one);
          region.rings.erase(region.rings.begin() + other);
          joined = true;
          break;
        }
      }
    }
  }
}

// What is left of a region: an outer outline with its holes is one region,
// an island in a hole another. A corner of one ring that lies inside a
// side of another, or of its own, becomes a corner of that side too; rings
// that then run along each other on a side are joined, and the loops that
// meet at a point parted (the builder takes rings that touch at a point,
// each loop a ring of its own).
void collect_left(const ClipperLib::PolyNode& outer, std::vector<outline_region>& regions) {
  outline_region region;
  region.rings.push_back(points_of(outer.Contour));
  for (const ClipperLib::PolyNode* hole : outer.Childs) region.rings.push_back(points_of(hole->Contour));
  std::vector<std::vector<outline_point>*> rings;
  for (std::vector<outline_point>& ring : region.rings) rings.push_back(&ring);
  add_corners_on_rings(rings);
  join_rings_on_shared_sides(region);
  part_pinched_region(std::move(region), regions);
  for (const ClipperLib::PolyNode* hole : outer.Childs) {
    for (const ClipperLib::PolyNode* island : hole->Childs) collect_left(*island, regions);
  }
}

// What region keeps of itself beyond the earlier parts, into left; false
// when it meets none of them and stays as it is.
bool what_is_left(const outline_region& region, const earlier_regions& earlier, std::vector<outline_region>& left) {
  std::vector<const Path*> covering;
  // The outer ring holds the whole region.
  const region_box box = box_of(region.rings[0]);
  earlier.overlapping(box, [&](const earlier_regions::piece& p) { covering.push_back(&p.path); });
  if (covering.empty()) return false;
  // The rings wind counter-clockwise round the solid and clockwise round
  // its holes, so the nonzero rule makes the earlier regions' pieces one
  // union. Within the region's box, where all of it lies, the pieces
  // whose boxes miss it wind round no point: the union there is that of
  // the pieces found. A long piece is clipped to a box a little larger
  // than the region's own: the rest of its cell is far from the region.
  ClipperLib::Clipper clipper;
  add_rings(clipper, region.rings, ClipperLib::ptSubject);
  const region_box window{box.low_x - clip_margin, box.low_y - clip_margin, box.high_x + clip_margin,
                          box.high_y + clip_margin};
  for (const Path* piece : covering) {
    if (piece->size() < long_piece) {
      clipper.AddPath(*piece, ClipperLib::ptClip, true);
      continue;
    }
    Path part_of_piece = half_of(*piece, true, window.low_x, false);
    part_of_piece = half_of(part_of_piece, true, window.high_x, true);
    part_of_piece = half_of(part_of_piece, false, window.low_y, false);
    part_of_piece = half_of(part_of_piece, false, window.high_y, true);
    if (part_of_piece.size() >= 3) clipper.AddPath(part_of_piece, ClipperLib::ptClip, true);
  }
  ClipperLib::Paths difference;
  clipper.Execute(ClipperLib::ctDifference, difference, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  ClipperLib::PolyTree tree;
  clean_left(difference, tree);
  for (const ClipperLib::PolyNode* outer : tree.Childs) collect_left(*outer, left);
  return true;
}

void give_up_overlaps(std::vector<outline_region>& part, const earlier_regions& earlier) {
  // The regions are independent: each meets only the earlier parts.
  std::vector<std::vector<outline_region>> left(part.size());
  std::vector<char> changed(part.size(), 0);
  for_each_item(part.size(), worker_threads(part.size()), [&](size_t k) {
    if (!part[k].rings.empty()) changed[k] = what_is_left(part[k], earlier, left[k]);
  });
  std::vector<outline_region> kept;
  bool cut = false;
  for (size_t k = 0; k < part.size(); ++k) {
    if (part[k].rings.empty()) continue;
    if (!changed[k]) {
      kept.push_back(std::move(part[k]));
      continue;
    }
    cut = true;
    for (outline_region& region : left[k]) kept.push_back(std::move(region));
    std::vector<outline_region>().swap(left[k]);
  }
  part.swap(kept);
  // What is left of one region may touch what is left of another, a corner
  // of one inside a side of the other: that side takes the corner too.
  if (cut) join_touching_regions(part);
}

}  // namespace

int16_t give_overlaps_to_earlier_parts(std::vector<std::vector<outline_region>>& parts) {
  return guarded([&]() -> int16_t {
    earlier_regions earlier;
    for (size_t k = 0; k < parts.size(); ++k) {
      if (k != 0) give_up_overlaps(parts[k], earlier);
      // What part k keeps is final: the later parts lose what it covers.
      for (const outline_region& region : parts[k]) earlier.add(region);
    }
    return ST_OK;
  });
}

}  // namespace quiltra
