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
#include "trace/ring_contacts.h"

namespace quiltra {

namespace {

using ClipperLib::IntPoint;
using ClipperLib::Path;

struct region_box {
  int64_t low_x, low_y, high_x, high_y;
};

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

// The rings of the parts done so far, each filed by the cells of a coarse
// grid that its box covers, so that a region is compared only with the
// earlier rings near it: parts of pixel art are mostly small, and most
// meet few others; and a large region of a noisy picture, with a hole for
// every speck of another colour, gives a later region only the holes near
// it. A ring whose box covers many cells stays in one list that every
// search looks at.
class earlier_regions {
 public:
  struct entry {
    const std::vector<outline_point>* ring;
    region_box box;
  };

  void add(const outline_region& region) {
    for (const std::vector<outline_point>& ring : region.rings) {
      if (ring.empty()) continue;
      const region_box box = box_of(ring);
      const uint32_t index = static_cast<uint32_t>(entries_.size());
      entries_.push_back({&ring, box});
      seen_.push_back(0);
      if (cells_covered(box) > max_cells) {
        wide_.push_back(index);
        continue;
      }
      for_cells(box, [&](uint64_t cell) { cells_[cell].push_back(index); });
    }
  }

  // Calls found(entry) once for each earlier ring whose box overlaps box.
  template <typename Found>
  void overlapping(const region_box& box, Found&& found) {
    ++search_;
    const auto consider = [&](uint32_t index) {
      if (seen_[index] == search_) return;
      seen_[index] = search_;
      if (boxes_overlap(entries_[index].box, box)) found(entries_[index]);
    };
    if (cells_covered(box) > max_cells) {
      for (uint32_t index = 0; index < entries_.size(); ++index) consider(index);
      return;
    }
    for (uint32_t index : wide_) consider(index);
    for_cells(box, [&](uint64_t cell) {
      const auto at = cells_.find(cell);
      if (at == cells_.end()) return;
      for (uint32_t index : at->second) consider(index);
    });
  }

 private:
  static constexpr int64_t cell_side = 32 * mesh_units;
  static constexpr int64_t max_cells = 64;

  static int64_t cell_of(int64_t units) {
    return units >= 0 ? units / cell_side : -((-units + cell_side - 1) / cell_side);
  }
  static int64_t cells_covered(const region_box& box) {
    return (cell_of(box.high_x) - cell_of(box.low_x) + 1) * (cell_of(box.high_y) - cell_of(box.low_y) + 1);
  }
  template <typename Visit>
  static void for_cells(const region_box& box, Visit&& visit) {
    for (int64_t y = cell_of(box.low_y); y <= cell_of(box.high_y); ++y) {
      for (int64_t x = cell_of(box.low_x); x <= cell_of(box.high_x); ++x) {
        visit(static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32 | static_cast<uint32_t>(y));
      }
    }
  }

  std::vector<entry> entries_;
  std::vector<uint32_t> seen_;  // the last search that looked at each entry
  uint32_t search_ = 0;
  std::vector<uint32_t> wide_;
  std::unordered_map<uint64_t, std::vector<uint32_t>> cells_;
};

void add_ring(ClipperLib::Clipper& clipper, const std::vector<outline_point>& ring, ClipperLib::PolyType type) {
  Path path;
  path.reserve(ring.size());
  for (const outline_point& p : ring) path.push_back(IntPoint(p.x, p.y));
  clipper.AddPath(path, type, true);
}

// Ring clipped to the box (Sutherland and Hodgman, one side of the box at
// a time): inside the box the result winds round every point as the ring
// does, and the parts of a long ring far from the box are gone. A point
// where a side crosses the box's edge is rounded to a whole unit along
// that edge, which moves the ring by less than a unit where it leaves the
// box; the box is kept far enough from the region it serves.
Path clipped_to(const std::vector<outline_point>& ring, const region_box& box) {
  Path path;
  path.reserve(ring.size());
  for (const outline_point& p : ring) path.push_back(IntPoint(p.x, p.y));
  Path next;
  // Side 0: x >= low_x, 1: x <= high_x, 2: y >= low_y, 3: y <= high_y.
  for (int side = 0; side < 4 && !path.empty(); ++side) {
    const auto inside = [&](const IntPoint& p) {
      switch (side) {
        case 0: return p.X >= box.low_x;
        case 1: return p.X <= box.high_x;
        case 2: return p.Y >= box.low_y;
        default: return p.Y <= box.high_y;
      }
    };
    const auto crossing = [&](const IntPoint& a, const IntPoint& b) {
      const bool vertical = side < 2;
      const ClipperLib::cInt at = side == 0 ? box.low_x : side == 1 ? box.high_x : side == 2 ? box.low_y : box.high_y;
      const double from = vertical ? static_cast<double>(a.X) : static_cast<double>(a.Y);
      const double to = vertical ? static_cast<double>(b.X) : static_cast<double>(b.Y);
      const double t = (static_cast<double>(at) - from) / (to - from);
      if (vertical) return IntPoint(at, static_cast<ClipperLib::cInt>(std::llround(a.Y + t * (b.Y - a.Y))));
      return IntPoint(static_cast<ClipperLib::cInt>(std::llround(a.X + t * (b.X - a.X))), at);
    };
    next.clear();
    for (size_t k = 0; k < path.size(); ++k) {
      const IntPoint& a = path[k];
      const IntPoint& b = path[(k + 1) % path.size()];
      const bool a_in = inside(a);
      const bool b_in = inside(b);
      if (a_in) next.push_back(a);
      if (a_in != b_in) next.push_back(crossing(a, b));
    }
    path.swap(next);
  }
  return path;
}

// Rings of fewer points go to Clipper whole.
constexpr size_t long_ring = 64;
// How far the box a long ring is clipped to lies outside the region's
// own, in mesh units: a sixteenth of a pixel.
constexpr int64_t clip_margin = mesh_units / 16;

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
  ClipperLib::Paths opened;
  offset(thinner, sliver_width, opened);
  // The offsets round their corners to whole units, which can leave a
  // corner a fraction of a unit across a side next to it: united again,
  // strictly simple, the rings neither cross nor touch themselves.
  ClipperLib::Clipper simple;
  simple.StrictlySimple(true);
  simple.AddPaths(opened, ClipperLib::ptSubject, true);
  simple.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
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

void give_up_overlaps(std::vector<outline_region>& part, earlier_regions& earlier) {
  std::vector<outline_region> left;
  left.reserve(part.size());
  std::vector<const std::vector<outline_point>*> covering;
  bool cut = false;
  for (outline_region& region : part) {
    if (region.rings.empty()) continue;
    covering.clear();
    // The outer ring holds the whole region.
    const region_box box = box_of(region.rings[0]);
    earlier.overlapping(box, [&](const earlier_regions::entry& e) { covering.push_back(e.ring); });
    if (covering.empty()) {
      left.push_back(std::move(region));
      continue;
    }
    // The rings wind counter-clockwise round the solid and clockwise round
    // its holes, so the nonzero rule makes the earlier regions one union.
    // Within the region's box, where all of it lies, the rings whose boxes
    // miss it wind round no point: the union there is that of the rings
    // found.
    ClipperLib::Clipper clipper;
    add_rings(clipper, region.rings, ClipperLib::ptSubject);
    const region_box window{box.low_x - clip_margin, box.low_y - clip_margin, box.high_x + clip_margin,
                            box.high_y + clip_margin};
    for (const std::vector<outline_point>* ring : covering) {
      if (ring->size() < long_ring) {
        add_ring(clipper, *ring, ClipperLib::ptClip);
        continue;
      }
      const Path part_of_ring = clipped_to(*ring, window);
      if (part_of_ring.size() >= 3) clipper.AddPath(part_of_ring, ClipperLib::ptClip, true);
    }
    ClipperLib::Paths difference;
    clipper.Execute(ClipperLib::ctDifference, difference, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    ClipperLib::PolyTree tree;
    clean_left(difference, tree);
    for (const ClipperLib::PolyNode* outer : tree.Childs) collect_left(*outer, left);
    cut = true;
  }
  part.swap(left);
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
