// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/ring_contacts.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "mesh/mesh.h"
#include "trace/flatten.h"

namespace quiltra {

namespace {

struct side_ref {
  uint32_t region;
  uint32_t ring;
  uint32_t index;  // the side from point index to the next
};

struct cell_entry {
  uint64_t cell;
  uint32_t side;
};

// A quarter pixel: flattened sides are a tenth to half a pixel long, so
// that a side lies in few cells and a cell holds few sides.
constexpr int64_t cell_size = mesh_units / 4;

int64_t cell_of(int32_t coordinate) {
  // Floor division: coordinates may be negative.
  return coordinate >= 0 ? coordinate / cell_size
                         : -((-static_cast<int64_t>(coordinate) + cell_size - 1) / cell_size);
}

// Floor of num / den for den > 0.
int64_t floor_div(int64_t num, int64_t den) { return num >= 0 ? num / den : -((-num + den - 1) / den); }

// Calls add(cx, cy) for every cell the side from a to b passes through (a
// few more where it runs along a cell's edge): column by column, the cells
// between the side's heights at the column's two edges. A long slanted side
// is in as many cells as it is long, not as its box is large.
template <class Add>
void cells_of_side(outline_point a, outline_point b, Add add) {
  // Most sides are shorter than a cell: both ends in one cell, the side
  // in it alone.
  const int64_t ax = cell_of(a.x), ay = cell_of(a.y);
  if (ax == cell_of(b.x) && ay == cell_of(b.y)) {
    add(ax, ay);
    return;
  }
  if (a.x > b.x) std::swap(a, b);
  const int64_t dx = static_cast<int64_t>(b.x) - a.x;
  const int64_t dy = static_cast<int64_t>(b.y) - a.y;
  for (int64_t cx = cell_of(a.x); cx <= cell_of(b.x); ++cx) {
    int64_t low_y, high_y;
    if (dx == 0) {
      low_y = cell_of(std::min(a.y, b.y));
      high_y = cell_of(std::max(a.y, b.y));
    } else {
      // The side's height at x, as a fraction over dx, in cells.
      const auto cell_at = [&](int64_t x) {
        return floor_div(a.y * dx + (x - a.x) * dy, dx * cell_size);
      };
      const int64_t left = std::max<int64_t>(a.x, cx * cell_size);
      const int64_t right = std::min<int64_t>(b.x, (cx + 1) * cell_size);
      low_y = std::min(cell_at(left), cell_at(right));
      high_y = std::max(cell_at(left), cell_at(right));
    }
    for (int64_t cy = low_y; cy <= high_y; ++cy) add(cx, cy);
  }
}

// Every side in every cell it passes through, sorted by cell: the sides
// that can meet share a cell. The cells are numbered from the corner of the
// outlines' box and the entries put in order by a radix sort, which keeps
// the sides of a cell in the order they were filed.
class side_grid {
 public:
  explicit side_grid(const std::vector<outline_region>& regions) : regions_(regions) {
    int64_t low_x = INT64_MAX, low_y = INT64_MAX, high_x = INT64_MIN, high_y = INT64_MIN;
    size_t sides = 0;
    for (const outline_region& region : regions) {
      for (const std::vector<outline_point>& ring : region.rings) {
        sides += ring.size();
        for (const outline_point& p : ring) {
          low_x = std::min(low_x, cell_of(p.x));
          high_x = std::max(high_x, cell_of(p.x));
          low_y = std::min(low_y, cell_of(p.y));
          high_y = std::max(high_y, cell_of(p.y));
        }
      }
    }
    if (low_x > high_x) return;
    const uint64_t columns = static_cast<uint64_t>(high_x - low_x) + 1;
    // Most sides lie in one cell or two.
    sides_.reserve(sides);
    entries_.reserve(sides + sides / 2);
    for (uint32_t g = 0; g < regions.size(); ++g) {
      for (uint32_t r = 0; r < regions[g].rings.size(); ++r) {
        const std::vector<outline_point>& ring = regions[g].rings[r];
        for (uint32_t k = 0; k < ring.size(); ++k) {
          const uint32_t side = static_cast<uint32_t>(sides_.size());
          sides_.push_back({g, r, k});
          cells_of_side(ring[k], ring[(k + 1) % ring.size()], [&](int64_t cx, int64_t cy) {
            entries_.push_back({static_cast<uint64_t>(cy - low_y) * columns +
                                    static_cast<uint64_t>(cx - low_x),
                                side});
          });
        }
      }
    }
    const uint64_t rows = static_cast<uint64_t>(high_y - low_y) + 1;
    sort_by_cell(columns * rows);
  }

  outline_point from(uint32_t side) const { return ring_of(side)[sides_[side].index]; }
  outline_point to(uint32_t side) const {
    const std::vector<outline_point>& ring = ring_of(side);
    return ring[(sides_[side].index + 1) % ring.size()];
  }
  const side_ref& ref(uint32_t side) const { return sides_[side]; }

  // Calls visit(a, b) for each two sides that share a cell, once a cell.
  template <class Visit>
  void for_pairs(Visit visit) const {
    for (size_t first = 0; first < entries_.size();) {
      size_t last = first;
      while (last < entries_.size() && entries_[last].cell == entries_[first].cell) ++last;
      for (size_t i = first; i < last; ++i) {
        for (size_t j = i + 1; j < last; ++j) visit(entries_[i].side, entries_[j].side);
      }
      first = last;
    }
  }

 private:
  const std::vector<outline_point>& ring_of(uint32_t side) const {
    return regions_[sides_[side].region].rings[sides_[side].ring];
  }

  // Least significant digit first, eleven bits a pass, as many passes as
  // the highest cell number needs; each pass is stable.
  void sort_by_cell(uint64_t cells) {
    constexpr int digit_bits = 11;
    constexpr size_t digits = size_t{1} << digit_bits;
    std::vector<cell_entry> spare(entries_.size());
    std::vector<size_t> place(digits);
    for (int shift = 0; shift < 64 && (cells - 1) >> shift != 0; shift += digit_bits) {
      std::fill(place.begin(), place.end(), 0);
      for (const cell_entry& e : entries_) ++place[(e.cell >> shift) & (digits - 1)];
      size_t sum = 0;
      for (size_t& p : place) {
        const size_t count = p;
        p = sum;
        sum += count;
      }
      for (const cell_entry& e : entries_) spare[place[(e.cell >> shift) & (digits - 1)]++] = e;
      entries_.swap(spare);
    }
  }

  const std::vector<outline_region>& regions_;
  std::vector<side_ref> sides_;
  std::vector<cell_entry> entries_;
};

int64_t orientation(const outline_point& o, const outline_point& a, const outline_point& b) {
  const int64_t turn = (static_cast<int64_t>(a.x) - o.x) * (static_cast<int64_t>(b.y) - o.y) -
                       (static_cast<int64_t>(a.y) - o.y) * (static_cast<int64_t>(b.x) - o.x);
  return (turn > 0) - (turn < 0);
}

bool same(const outline_point& a, const outline_point& b) { return a.x == b.x && a.y == b.y; }

// p on the line through a and b: within their box.
bool within(const outline_point& a, const outline_point& b, const outline_point& p) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

bool strictly_inside(const outline_point& a, const outline_point& b, const outline_point& p) {
  return orientation(a, b, p) == 0 && within(a, b, p) && !same(p, a) && !same(p, b);
}

struct direction {
  int64_t x;
  int64_t y;
};

int64_t cross(const direction& u, const direction& v) { return u.x * v.y - u.y * v.x; }

// Whether v lies strictly inside the angle swept counter-clockwise from u1
// to u2; on edge when it points along either.
bool in_sector(const direction& u1, const direction& u2, const direction& v, bool& on_edge) {
  const auto along = [&](const direction& u) {
    return cross(u, v) == 0 && u.x * v.x + u.y * v.y > 0;
  };
  if (along(u1) || along(u2)) {
    on_edge = true;
    return false;
  }
  const int64_t turn = cross(u1, u2);
  if (turn > 0) return cross(u1, v) > 0 && cross(v, u2) > 0;
  if (turn < 0) return cross(u1, v) > 0 || cross(v, u2) > 0;
  return cross(u1, v) > 0;
}

// The two directions a ring leaves a point s of its side k in: along the
// side both ways, or, at a corner, to the neighbours.
void directions_at(const std::vector<outline_point>& ring, uint32_t k, const outline_point& s,
                   direction& first, direction& second) {
  const size_t n = ring.size();
  const outline_point& a = ring[k];
  const outline_point& b = ring[(k + 1) % n];
  const outline_point& before = same(s, a) ? ring[(k + n - 1) % n] : a;
  const outline_point& after = same(s, b) ? ring[(k + 2) % n] : b;
  first = {before.x - static_cast<int64_t>(s.x), before.y - static_cast<int64_t>(s.y)};
  second = {after.x - static_cast<int64_t>(s.x), after.y - static_cast<int64_t>(s.y)};
}

struct region_sets {
  std::vector<int32_t> parent;
  int32_t find(int32_t a) {
    while (parent[static_cast<size_t>(a)] != a) {
      a = parent[static_cast<size_t>(a)] =
          parent[static_cast<size_t>(parent[static_cast<size_t>(a)])];
    }
    return a;
  }
};

// Loops of a ring that visits points more than once: each time the walk
// comes back to a point, the loop since is cut off.
std::vector<std::vector<outline_point>> loops_of(const std::vector<outline_point>& ring) {
  std::vector<std::vector<outline_point>> loops;
  std::vector<outline_point> walk;
  std::unordered_map<uint64_t, size_t> place;  // a point of walk, where it is in walk
  const auto key = [](const outline_point& p) {
    return static_cast<uint64_t>(static_cast<uint32_t>(p.x)) << 32 | static_cast<uint32_t>(p.y);
  };
  for (const outline_point& p : ring) {
    const auto [at, fresh] = place.try_emplace(key(p), walk.size());
    if (!fresh) {
      const size_t from = at->second;
      for (size_t k = from + 1; k < walk.size(); ++k) place.erase(key(walk[k]));
      loops.emplace_back(walk.begin() + static_cast<std::ptrdiff_t>(from), walk.end());
      walk.resize(from);
    }
    walk.push_back(p);
  }
  loops.push_back(std::move(walk));
  return loops;
}

int64_t twice_area(const std::vector<outline_point>& loop) {
  int64_t sum = 0;
  for (size_t k = 0; k < loop.size(); ++k) {
    const outline_point& a = loop[k];
    const outline_point& b = loop[(k + 1) % loop.size()];
    sum += static_cast<int64_t>(a.x) * b.y - static_cast<int64_t>(b.x) * a.y;
  }
  return sum;
}

// Whether loop a lies inside loop b; the two share corners at most. The
// first middle of a side of a not on b decides, in doubled units so that it
// is exact.
bool inside_loop(const std::vector<outline_point>& a, const std::vector<outline_point>& b) {
  for (size_t k = 0; k < a.size(); ++k) {
    const int64_t x = static_cast<int64_t>(a[k].x) + a[(k + 1) % a.size()].x;
    const int64_t y = static_cast<int64_t>(a[k].y) + a[(k + 1) % a.size()].y;
    bool on_b = false;
    bool in = false;
    for (size_t j = 0, i = b.size() - 1; j < b.size(); i = j++) {
      const int64_t xi = 2 * static_cast<int64_t>(b[i].x), yi = 2 * static_cast<int64_t>(b[i].y);
      const int64_t xj = 2 * static_cast<int64_t>(b[j].x), yj = 2 * static_cast<int64_t>(b[j].y);
      const int64_t turn = (xj - xi) * (y - yi) - (yj - yi) * (x - xi);
      if (turn == 0 && std::min(xi, xj) <= x && x <= std::max(xi, xj) && std::min(yi, yj) <= y &&
          y <= std::max(yi, yj)) {
        on_b = true;
        break;
      }
      // Upward sides with the point on their left, downward ones with it on
      // their right, cross the ray to the right of it.
      if ((yi <= y) != (yj <= y) && ((yj > yi) == (turn > 0))) in = !in;
    }
    if (!on_b) return in;
  }
  return false;
}

}  // namespace

namespace {

std::vector<int32_t> groups_in(const side_grid& grid, const std::vector<outline_region>& regions,
                               std::vector<std::vector<bool>>* crossing) {
  if (crossing != nullptr) {
    crossing->resize(regions.size());
    for (size_t g = 0; g < regions.size(); ++g) (*crossing)[g].assign(regions[g].rings.size(), false);
  }
  std::vector<bool> crosses(regions.size(), false);
  region_sets sets;
  sets.parent.resize(regions.size());
  std::iota(sets.parent.begin(), sets.parent.end(), 0);
  const auto ring_of = [&](const side_ref& ref) -> const std::vector<outline_point>& {
    return regions[ref.region].rings[ref.ring];
  };
  // Whether the rings of sides a and b cross at s, a point of both: each
  // ring's two directions there part the other's.
  const auto cross_at = [&](uint32_t a, uint32_t b, const outline_point& s) {
    direction a1, a2, b1, b2;
    directions_at(ring_of(grid.ref(a)), grid.ref(a).index, s, a1, a2);
    directions_at(ring_of(grid.ref(b)), grid.ref(b).index, s, b1, b2);
    bool on_edge = false;
    const bool first = in_sector(a1, a2, b1, on_edge);
    const bool second = in_sector(a1, a2, b2, on_edge);
    return on_edge || first != second;
  };
  grid.for_pairs([&](uint32_t a, uint32_t b) {
    const side_ref& x = grid.ref(a);
    const side_ref& y = grid.ref(b);
    if (x.region == y.region && x.ring == y.ring) {
      // Neighbouring sides share their corner and nothing else (the rings
      // have no point in line with its neighbours).
      const size_t n = ring_of(x).size();
      if ((x.index + 1) % n == y.index || (y.index + 1) % n == x.index) return;
    }
    const outline_point a0 = grid.from(a), a1 = grid.to(a), b0 = grid.from(b), b1 = grid.to(b);
    const int64_t d1 = orientation(b0, b1, a0), d2 = orientation(b0, b1, a1);
    const int64_t d3 = orientation(a0, a1, b0), d4 = orientation(a0, a1, b1);
    bool meet = d1 * d2 < 0 && d3 * d4 < 0;
    if (!meet && d1 == 0 && d2 == 0) {
      // In line: running along one another for a stretch.
      const bool a_along_x = a0.x != a1.x;
      const int64_t a_low = a_along_x ? std::min(a0.x, a1.x) : std::min(a0.y, a1.y);
      const int64_t a_high = a_along_x ? std::max(a0.x, a1.x) : std::max(a0.y, a1.y);
      const int64_t b_low = a_along_x ? std::min(b0.x, b1.x) : std::min(b0.y, b1.y);
      const int64_t b_high = a_along_x ? std::max(b0.x, b1.x) : std::max(b0.y, b1.y);
      meet = std::max(a_low, b_low) < std::min(a_high, b_high);
    } else if (!meet) {
      // A corner of one on the other: a touch, or a crossing through it.
      for (const auto& [p, q, d] : {std::tuple{a0, b, d1}, std::tuple{a1, b, d2},
                                    std::tuple{b0, a, d3}, std::tuple{b1, a, d4}}) {
        if (d == 0 && within(grid.from(q), grid.to(q), p) && cross_at(a, b, p)) meet = true;
      }
    }
    if (!meet) return;
    crosses[x.region] = crosses[y.region] = true;
    if (crossing != nullptr) (*crossing)[x.region][x.ring] = (*crossing)[y.region][y.ring] = true;
    sets.parent[static_cast<size_t>(sets.find(static_cast<int32_t>(x.region)))] =
        sets.find(static_cast<int32_t>(y.region));
  });
  std::vector<int32_t> group(regions.size(), -1);
  std::vector<int32_t> first_of_set(regions.size(), -1);
  for (size_t g = 0; g < regions.size(); ++g) {
    if (!crosses[g]) continue;
    int32_t& first = first_of_set[static_cast<size_t>(sets.find(static_cast<int32_t>(g)))];
    if (first < 0) first = static_cast<int32_t>(g);
    group[g] = first;
  }
  return group;
}

// join_touching_regions on a grid of the regions' sides.
void join_in(const side_grid& grid, std::vector<outline_region>& regions);

}  // namespace

std::vector<int32_t> crossing_groups(const std::vector<outline_region>& regions,
                                     std::vector<std::vector<bool>>* crossing) {
  return groups_in(side_grid(regions), regions, crossing);
}

std::vector<int32_t> crossing_groups_or_join(std::vector<outline_region>& regions,
                                             std::vector<std::vector<bool>>* crossing) {
  const side_grid grid(regions);
  std::vector<int32_t> group = groups_in(grid, regions, crossing);
  if (std::all_of(group.begin(), group.end(), [](int32_t g) { return g < 0; })) join_in(grid, regions);
  return group;
}

void part_pinched_region(outline_region&& region, std::vector<outline_region>& regions) {
  struct loop {
    std::vector<outline_point> points;
    int depth;  // outlines crossed from outside the region to reach it
    size_t container = SIZE_MAX;
  };
  std::vector<loop> loops;
  std::vector<std::pair<size_t, size_t>> ring_loops;  // each ring's loops: [first, last)
  bool pinched = false;
  // A ring may also touch itself with a corner inside one of its own sides:
  // with the corner on the side too, it visits the point twice, and its
  // loops are found the same way. (The builder would add the corner and
  // take the ring for one loop where it is two.)
  std::vector<std::vector<outline_point>> rings = region.rings;
  {
    std::vector<std::vector<outline_point>*> of_rings;
    for (std::vector<outline_point>& ring : rings) of_rings.push_back(&ring);
    add_corners_on_rings(std::move(of_rings));
  }
  for (size_t r = 0; r < rings.size(); ++r) {
    std::vector<std::vector<outline_point>> parts = loops_of(rings[r]);
    pinched = pinched || parts.size() > 1;
    const size_t first = loops.size();
    for (std::vector<outline_point>& points : parts) {
      if (points.size() >= 3 && twice_area(points) != 0)
        loops.push_back({std::move(points), r == 0 ? 0 : 1});
    }
    ring_loops.emplace_back(first, loops.size());
  }
  if (!pinched) {
    regions.push_back(std::move(region));
    return;
  }
  // The loops of one ring lie inside one another or apart.
  for (const auto& [first, last] : ring_loops) {
    for (size_t i = first; i < last; ++i) {
      for (size_t j = first; j < last; ++j) {
        if (i != j && inside_loop(loops[i].points, loops[j].points)) ++loops[i].depth;
      }
    }
  }
  // A loop at an odd depth, a hole, belongs to the loop one less deep that
  // holds it, of its own ring or, for a hole ring's outermost loops, of the
  // outer ring.
  for (size_t r = 0; r < ring_loops.size(); ++r) {
    for (size_t i = ring_loops[r].first; i < ring_loops[r].second; ++i) {
      if (loops[i].depth % 2 == 0) continue;
      std::vector<size_t> candidates;
      const auto add = [&](std::pair<size_t, size_t> range) {
        for (size_t j = range.first; j < range.second; ++j) {
          if (loops[j].depth == loops[i].depth - 1) candidates.push_back(j);
        }
      };
      add(ring_loops[r]);
      if (r != 0 && loops[i].depth == 1) add(ring_loops[0]);
      for (size_t j : candidates) {
        if (candidates.size() == 1 || inside_loop(loops[i].points, loops[j].points)) {
          loops[i].container = j;
          break;
        }
      }
    }
  }
  std::vector<size_t> region_of(loops.size(), SIZE_MAX);
  for (size_t i = 0; i < loops.size(); ++i) {
    if (loops[i].depth % 2 != 0) continue;
    std::vector<outline_point> points = loops[i].points;
    if (!tidy_ring(points, true)) continue;
    region_of[i] = regions.size();
    regions.emplace_back().rings.push_back(std::move(points));
  }
  for (size_t i = 0; i < loops.size(); ++i) {
    if (loops[i].depth % 2 == 0 || loops[i].container == SIZE_MAX) continue;
    const size_t owner = region_of[loops[i].container];
    std::vector<outline_point> points = std::move(loops[i].points);
    if (owner != SIZE_MAX && tidy_ring(points, false))
      regions[owner].rings.push_back(std::move(points));
  }
}

void join_touching_regions(std::vector<outline_region>& regions) {
  if (regions.size() < 2) return;
  join_in(side_grid(regions), regions);
}

namespace {

void join_in(const side_grid& grid, std::vector<outline_region>& regions) {
  if (regions.size() < 2) return;
  // The corners each side must take, found first, as the grid reads the
  // rings it would change.
  std::vector<std::pair<uint32_t, outline_point>> joins;
  {
    grid.for_pairs([&](uint32_t a, uint32_t b) {
      if (grid.ref(a).region == grid.ref(b).region) return;
      for (const auto& [side, other] : {std::pair{a, b}, std::pair{b, a}}) {
        for (const outline_point& p : {grid.from(other), grid.to(other)}) {
          if (strictly_inside(grid.from(side), grid.to(side), p)) joins.push_back({side, p});
        }
      }
    });
    if (joins.empty()) return;
    // Side numbers run ring by ring, in order: turn them into places.
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, outline_point>> places;
    for (const auto& [side, p] : joins) {
      const side_ref& ref = grid.ref(side);
      places.emplace_back(ref.region, ref.ring, ref.index, p);
    }
    std::sort(places.begin(), places.end(), [](const auto& x, const auto& y) {
      if (std::get<0>(x) != std::get<0>(y)) return std::get<0>(x) < std::get<0>(y);
      if (std::get<1>(x) != std::get<1>(y)) return std::get<1>(x) < std::get<1>(y);
      return std::get<2>(x) < std::get<2>(y);
    });
    for (size_t first = 0; first < places.size();) {
      const uint32_t region = std::get<0>(places[first]);
      const uint32_t ring_index = std::get<1>(places[first]);
      size_t last = first;
      while (last < places.size() && std::get<0>(places[last]) == region &&
             std::get<1>(places[last]) == ring_index) {
        ++last;
      }
      std::vector<outline_point>& ring = regions[region].rings[ring_index];
      std::vector<outline_point> joined;
      joined.reserve(ring.size() + (last - first));
      size_t at = first;
      for (uint32_t k = 0; k < ring.size(); ++k) {
        const outline_point a = ring[k];
        joined.push_back(a);
        std::vector<outline_point> inner;
        for (; at < last && std::get<2>(places[at]) == k; ++at)
          inner.push_back(std::get<3>(places[at]));
        // In order along the side, each once.
        std::sort(inner.begin(), inner.end(), [&](const outline_point& p, const outline_point& q) {
          return std::abs(static_cast<int64_t>(p.x) - a.x) +
                     std::abs(static_cast<int64_t>(p.y) - a.y) <
                 std::abs(static_cast<int64_t>(q.x) - a.x) +
                     std::abs(static_cast<int64_t>(q.y) - a.y);
        });
        inner.erase(std::unique(inner.begin(), inner.end(),
                                [](const outline_point& p, const outline_point& q) {
                                  return p.x == q.x && p.y == q.y;
                                }),
                    inner.end());
        joined.insert(joined.end(), inner.begin(), inner.end());
      }
      ring.swap(joined);
      first = last;
    }
  }
}

}  // namespace

}  // namespace quiltra
