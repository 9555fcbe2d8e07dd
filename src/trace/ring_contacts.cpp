// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/ring_contacts.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <tuple>
#include <utility>

#include "mesh/mesh.h"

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

int64_t cell_of(int32_t coordinate) {
  // Floor division: coordinates may be negative.
  return coordinate >= 0 ? coordinate / mesh_units : -((-static_cast<int64_t>(coordinate) + mesh_units - 1) / mesh_units);
}

uint64_t cell_key(int64_t cx, int64_t cy) {
  return static_cast<uint64_t>(static_cast<uint32_t>(cx)) << 32 | static_cast<uint32_t>(cy);
}

// Every side in every cell its bounding box covers, sorted by cell: the
// sides that can meet share a cell.
class side_grid {
 public:
  explicit side_grid(const std::vector<outline_region>& regions) : regions_(regions) {
    for (uint32_t g = 0; g < regions.size(); ++g) {
      for (uint32_t r = 0; r < regions[g].rings.size(); ++r) {
        const std::vector<outline_point>& ring = regions[g].rings[r];
        for (uint32_t k = 0; k < ring.size(); ++k) {
          const uint32_t side = static_cast<uint32_t>(sides_.size());
          sides_.push_back({g, r, k});
          const outline_point a = ring[k];
          const outline_point b = ring[(k + 1) % ring.size()];
          for (int64_t cx = cell_of(std::min(a.x, b.x)); cx <= cell_of(std::max(a.x, b.x)); ++cx) {
            for (int64_t cy = cell_of(std::min(a.y, b.y)); cy <= cell_of(std::max(a.y, b.y)); ++cy) {
              entries_.push_back({cell_key(cx, cy), side});
            }
          }
        }
      }
    }
    std::sort(entries_.begin(), entries_.end(),
              [](const cell_entry& x, const cell_entry& y) { return x.cell != y.cell ? x.cell < y.cell : x.side < y.side; });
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

  const std::vector<outline_region>& regions_;
  std::vector<side_ref> sides_;
  std::vector<cell_entry> entries_;
};

int64_t orientation(const outline_point& o, const outline_point& a, const outline_point& b) {
  const int64_t turn = (static_cast<int64_t>(a.x) - o.x) * (static_cast<int64_t>(b.y) - o.y) -
                       (static_cast<int64_t>(a.y) - o.y) * (static_cast<int64_t>(b.x) - o.x);
  return (turn > 0) - (turn < 0);
}

// p on the line through a and b: within their box.
bool within(const outline_point& a, const outline_point& b, const outline_point& p) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

// Whether the closed sides a0-a1 and b0-b1 share a point.
bool sides_meet(const outline_point& a0, const outline_point& a1, const outline_point& b0,
                const outline_point& b1) {
  const int64_t d1 = orientation(b0, b1, a0), d2 = orientation(b0, b1, a1);
  const int64_t d3 = orientation(a0, a1, b0), d4 = orientation(a0, a1, b1);
  if (d1 * d2 < 0 && d3 * d4 < 0) return true;
  return (d1 == 0 && within(b0, b1, a0)) || (d2 == 0 && within(b0, b1, a1)) ||
         (d3 == 0 && within(a0, a1, b0)) || (d4 == 0 && within(a0, a1, b1));
}

struct region_sets {
  std::vector<int32_t> parent;
  int32_t find(int32_t a) {
    while (parent[static_cast<size_t>(a)] != a) {
      a = parent[static_cast<size_t>(a)] = parent[static_cast<size_t>(parent[static_cast<size_t>(a)])];
    }
    return a;
  }
};

bool strictly_inside(const outline_point& a, const outline_point& b, const outline_point& p) {
  if (orientation(a, b, p) != 0 || !within(a, b, p)) return false;
  return !(p.x == a.x && p.y == a.y) && !(p.x == b.x && p.y == b.y);
}

}  // namespace

std::vector<int32_t> meeting_groups(const std::vector<outline_region>& regions) {
  const side_grid grid(regions);
  std::vector<bool> meets(regions.size(), false);
  region_sets sets;
  sets.parent.resize(regions.size());
  std::iota(sets.parent.begin(), sets.parent.end(), 0);
  grid.for_pairs([&](uint32_t a, uint32_t b) {
    const side_ref& x = grid.ref(a);
    const side_ref& y = grid.ref(b);
    if (x.region == y.region && x.ring == y.ring) {
      // Neighbouring sides share their corner and nothing else (the rings
      // have no point in line with its neighbours).
      const size_t n = regions[x.region].rings[x.ring].size();
      if ((x.index + 1) % n == y.index || (y.index + 1) % n == x.index) return;
    }
    if (!sides_meet(grid.from(a), grid.to(a), grid.from(b), grid.to(b))) return;
    meets[x.region] = meets[y.region] = true;
    sets.parent[static_cast<size_t>(sets.find(static_cast<int32_t>(x.region)))] =
        sets.find(static_cast<int32_t>(y.region));
  });
  std::vector<int32_t> group(regions.size(), -1);
  std::vector<int32_t> first_of_set(regions.size(), -1);
  for (size_t g = 0; g < regions.size(); ++g) {
    if (!meets[g]) continue;
    int32_t& first = first_of_set[static_cast<size_t>(sets.find(static_cast<int32_t>(g)))];
    if (first < 0) first = static_cast<int32_t>(g);
    group[g] = first;
  }
  return group;
}

void join_touching_regions(std::vector<outline_region>& regions) {
  if (regions.size() < 2) return;
  // The corners each side must take, found first, as the grid reads the
  // rings it would change.
  std::vector<std::pair<uint32_t, outline_point>> joins;
  {
    const side_grid grid(regions);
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
      while (last < places.size() && std::get<0>(places[last]) == region && std::get<1>(places[last]) == ring_index) {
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
        for (; at < last && std::get<2>(places[at]) == k; ++at) inner.push_back(std::get<3>(places[at]));
        // In order along the side, each once.
        std::sort(inner.begin(), inner.end(), [&](const outline_point& p, const outline_point& q) {
          return std::abs(static_cast<int64_t>(p.x) - a.x) + std::abs(static_cast<int64_t>(p.y) - a.y) <
                 std::abs(static_cast<int64_t>(q.x) - a.x) + std::abs(static_cast<int64_t>(q.y) - a.y);
        });
        inner.erase(std::unique(inner.begin(), inner.end(),
                                [](const outline_point& p, const outline_point& q) { return p.x == q.x && p.y == q.y; }),
                    inner.end());
        joined.insert(joined.end(), inner.begin(), inner.end());
      }
      ring.swap(joined);
      first = last;
    }
  }
}

}  // namespace quiltra
