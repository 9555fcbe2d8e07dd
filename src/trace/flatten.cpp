// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/flatten.h"

#include <algorithm>
#include <cmath>

#include "mesh/mesh.h"

namespace quiltra {

namespace {

struct point {
  double x;
  double y;
};

point mid(const point& a, const point& b) { return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}; }

double squared_distance_to_side(const point& p, const point& a, const point& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length = dx * dx + dy * dy;
  double t = length > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length : 0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  const double ex = a.x + t * dx - p.x;
  const double ey = a.y + t * dy - p.y;
  return ex * ex + ey * ey;
}

// Whether p projects onto the side from a to b between its ends.
bool over_side(const point& p, const point& a, const point& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double along = (p.x - a.x) * dx + (p.y - a.y) * dy;
  return along >= 0 && along <= dx * dx + dy * dy;
}

// A cubic lies in the hull of its control points: with both inner ones
// within the flatness of the side from its start to its end, so is the
// whole curve, and the side within it of the curve. Where both inner
// points project onto the side, so does the whole curve, and its distance
// from the side's line is 3t(1-t)^2 d1 + 3t^2(1-t) d2, at most 3/4 of the
// larger: 4/3 of the flatness then keeps the curve as close.
void flatten_cubic(const point& p0, const point& p1, const point& p2, const point& p3, int depth,
                   std::vector<point>& out) {
  constexpr double limit = flatness * flatness;
  constexpr double over_limit = limit * 16 / 9;
  const double d1 = squared_distance_to_side(p1, p0, p3);
  const double d2 = squared_distance_to_side(p2, p0, p3);
  const bool flat = (d1 <= limit && d2 <= limit) ||
                    (d1 <= over_limit && d2 <= over_limit && over_side(p1, p0, p3) &&
                     over_side(p2, p0, p3));
  if (depth == 0 || flat) {
    out.push_back(p3);
    return;
  }
  const point a = mid(p0, p1), b = mid(p1, p2), c = mid(p2, p3);
  const point d = mid(a, b), e = mid(b, c);
  const point m = mid(d, e);
  flatten_cubic(p0, a, d, m, depth - 1, out);
  flatten_cubic(m, e, c, p3, depth - 1, out);
}

point in_units(const trace_point& p) { return {p.x * mesh_units, p.y * mesh_units}; }

int64_t cross(const outline_point& o, const outline_point& a, const outline_point& b) {
  return (static_cast<int64_t>(a.x) - o.x) * (static_cast<int64_t>(b.y) - o.y) -
         (static_cast<int64_t>(a.y) - o.y) * (static_cast<int64_t>(b.x) - o.x);
}

bool same(const outline_point& a, const outline_point& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

void flatten_outline(const traced_outline& outline, std::vector<outline_region>& regions) {
  regions.clear();
  std::vector<point> points;
  for (const trace_region& traced : outline.regions) {
    outline_region region;
    for (size_t r = 0; r < traced.rings.size(); ++r) {
      const std::vector<trace_segment>& segments = traced.rings[r].segments;
      if (segments.empty()) {
        if (r == 0) break;
        continue;
      }
      points.clear();
      point at = in_units(segments.back().c[2]);
      for (const trace_segment& s : segments) {
        const point end = in_units(s.c[2]);
        if (s.corner) {
          points.push_back(in_units(s.c[1]));
          points.push_back(end);
        } else {
          flatten_cubic(at, in_units(s.c[0]), in_units(s.c[1]), end, 16, points);
        }
        at = end;
      }
      std::vector<outline_point> ring;
      ring.reserve(points.size());
      for (const point& p : points) {
        ring.push_back(
            {static_cast<int32_t>(std::lround(p.x)), static_cast<int32_t>(std::lround(p.y))});
      }
      if (tidy_ring(ring, r == 0)) {
        region.rings.push_back(std::move(ring));
      } else if (r == 0) {
        break;
      }
    }
    if (!region.rings.empty()) regions.push_back(std::move(region));
  }
}

bool tidy_ring(std::vector<outline_point>& ring, bool outer) {
  std::vector<outline_point> kept;
  kept.reserve(ring.size());
  for (const outline_point& p : ring) {
    if (!kept.empty() && same(kept.back(), p)) continue;
    while (kept.size() >= 2 && cross(kept[kept.size() - 2], kept.back(), p) == 0) kept.pop_back();
    kept.push_back(p);
  }
  size_t start = 0;
  for (bool changed = true; changed && kept.size() - start >= 3;) {
    changed = false;
    const size_t n = kept.size();
    if (same(kept[n - 1], kept[start]) || cross(kept[n - 2], kept[n - 1], kept[start]) == 0) {
      kept.pop_back();
      changed = true;
    } else if (cross(kept[n - 1], kept[start], kept[start + 1]) == 0) {
      ++start;
      changed = true;
    }
  }
  ring.assign(kept.begin() + static_cast<std::ptrdiff_t>(start), kept.end());
  int64_t twice_area = 0;
  for (size_t k = 0; k < ring.size(); ++k) {
    const outline_point& a = ring[k];
    const outline_point& b = ring[(k + 1) % ring.size()];
    twice_area += static_cast<int64_t>(a.x) * b.y - static_cast<int64_t>(b.x) * a.y;
  }
  if (ring.size() < 3 || twice_area == 0) {
    ring.clear();
    return false;
  }
  if ((twice_area > 0) != outer) std::reverse(ring.begin(), ring.end());
  return true;
}

}  // namespace quiltra
