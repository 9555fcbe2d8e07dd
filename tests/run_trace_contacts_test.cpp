// SPDX-License-Identifier: GPL-3.0-or-later
// Where flattened rings meet: which cross (and go through Clipper) and
// which only touch (and go to the builder as they are), rings that visit a
// point twice parted into simple ones, corners joined into the sides of
// other regions they lie on, and crossing rings united by what they cover.
// Rings are drawn in mesh units, traces in pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "mesh/mesh_check.h"
#include "support/traced_volume.h"
#include "trace/ring_contacts.h"
#include "trace/stack_polygons.h"
#include "trace/traced_mesh.h"

namespace {

using quiltra::outline_point;
using quiltra::outline_region;
using ring = std::vector<outline_point>;

ring square(int32_t x, int32_t y, int32_t side) {
  return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

ring reversed(ring r) {
  std::reverse(r.begin(), r.end());
  return r;
}

outline_region region_of(std::initializer_list<ring> rings) { return outline_region{rings}; }

// A ring's points, comparable.
std::vector<std::pair<int32_t, int32_t>> points(const ring& r) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const outline_point& p : r) out.emplace_back(p.x, p.y);
  return out;
}

struct contact_case {
  const char* name;
  std::vector<outline_region> regions;
  std::vector<int32_t> groups;
};

// Two squares and what lies between them.
std::vector<contact_case> contact_cases() {
  return {
      {"apart", {region_of({square(0, 0, 10)}), region_of({square(20, 0, 10)})}, {-1, -1}},
      {"crossing", {region_of({square(0, 0, 10)}), region_of({square(5, 5, 10)})}, {0, 0}},
      // A corner of one on a side of the other, from outside: a touch.
      {"corner_on_a_side",
       {region_of({square(0, 0, 10)}), region_of({{{10, 5}, {20, 0}, {20, 10}}})},
       {-1, -1}},
      {"corners_meeting",
       {region_of({square(0, 0, 10)}), region_of({square(10, 10, 10)})},
       {-1, -1}},
      // A line through a corner, the square on one side of it: a touch.
      {"a_corner_on_a_line",
       {region_of({square(0, 0, 10)}), region_of({{{10, 10}, {15, 5}, {20, 20}, {5, 15}}})},
       {-1, -1}},
      // In through one corner of the square, out through another, with no
      // side crossing a side: they cross at the corners.
      {"through_two_corners",
       {region_of({square(0, 0, 10)}),
        region_of({{{10, 10}, {20, 15}, {20, -5}, {10, 0}, {5, 5}}})},
       {0, 0}},
      // In and out through two corners of its own lying on a side.
      {"through_a_side_at_corners",
       {region_of({square(0, 0, 10)}), region_of({{{10, 5}, {20, 0}, {20, 10}, {10, 7}, {8, 7}}})},
       {0, 0}},
      {"along_a_side", {region_of({square(0, 0, 10)}), region_of({square(10, 2, 10)})}, {0, 0}},
      // A hole touching its own outline at a corner; a region between two
      // that cross joins them into one group.
      {"hole_touching_its_outline",
       {region_of({square(0, 0, 10), reversed({{0, 5}, {5, 2}, {5, 8}})})},
       {-1}},
      {"hole_poking_out", {region_of({square(0, 0, 10), reversed(square(5, 2, 10))})}, {0}},
      {"chain",
       {region_of({square(0, 0, 10)}), region_of({square(30, 0, 10)}),
        region_of({{{5, 5}, {35, 5}, {35, 6}, {5, 6}}})},
       {0, 0, 0}},
  };
}

TEST(TraceContacts, CrossingRingsAreGrouped) {
  for (const contact_case& c : contact_cases()) {
    EXPECT_EQ(quiltra::crossing_groups(c.regions), c.groups) << c.name;
  }
}

// A hole ring that comes back to a point and goes round an island there,
// as Clipper joins an island touching its hole: the island becomes a
// region of its own, and the mesh of the two is closed.
TEST(TraceContacts, AnIslandTouchingItsHoleIsARegionOfItsOwn) {
  // The hole, clockwise, from (2, 2) round to (2, 2) again, then the
  // island, counter-clockwise, a triangle meeting the hole at that point.
  const ring hole = {{2, 2}, {2, 18}, {18, 18}, {18, 2}, {2, 2}, {6, 3}, {3, 6}};
  outline_region region = region_of({square(0, 0, 20), hole});
  std::vector<outline_region> parted;
  quiltra::part_pinched_region(std::move(region), parted);
  ASSERT_EQ(parted.size(), 2u);
  EXPECT_EQ(parted[0].rings.size(), 2u);
  ASSERT_EQ(parted[1].rings.size(), 1u);
  EXPECT_EQ(points(parted[1].rings[0]), points({{2, 2}, {6, 3}, {3, 6}}));
  quiltra::triangle_mesh mesh;
  ASSERT_EQ(quiltra_test::mesh_of_regions(parted, mesh), quiltra::ST_OK);
  quiltra::mesh_facts facts{};
  EXPECT_EQ(quiltra::check_mesh(mesh, &facts), "");
  // 20 x 20 less the 16 x 16 hole, and the island of 7.5, one pixel thick:
  // six times the volume is three times twice the area, times 256.
  EXPECT_TRUE(facts.six_volume == static_cast<__int128>(2 * (20 * 20 - 16 * 16) + 15) * 3 * 256);
}

// An outline that touches itself becomes two regions meeting at the point;
// a ring without a point twice stays as it is.
TEST(TraceContacts, PinchedOutlinesArePartedOthersKept) {
  const ring pinched = {{0, 0}, {10, 0}, {10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}, {0, 10}};
  for (const ring& outer : {pinched, square(0, 0, 10)}) {
    std::vector<outline_region> parted;
    quiltra::part_pinched_region(region_of({outer}), parted);
    ASSERT_EQ(parted.size(), points(outer) == points(pinched) ? 2u : 1u);
    quiltra::triangle_mesh mesh;
    ASSERT_EQ(quiltra_test::mesh_of_regions(parted, mesh), quiltra::ST_OK);
    EXPECT_EQ(quiltra::check_mesh(mesh), "");
  }
}

// A hole ring that touches itself with a corner inside one of its own
// sides, not at a corner it visits twice: two holes meeting at the point.
// Taken for one hole, the mesh's count of its triangles was four short.
TEST(TraceContacts, AHoleTouchingItselfInsideASideIsTwoHoles) {
  // From (0, 5) along the side x = 10 through (10, 10), then back to
  // (10, 10) as a corner: two triangles on a rectangle, meeting at the point.
  const ring hole = reversed({{0, 5}, {10, 5}, {10, 15}, {20, 15}, {10, 10}, {20, 5}, {20, 0}, {0, 0}});
  std::vector<outline_region> parted;
  quiltra::part_pinched_region(region_of({square(-10, -10, 40), hole}), parted);
  ASSERT_EQ(parted.size(), 1u);
  EXPECT_EQ(parted[0].rings.size(), 3u);
  quiltra::triangle_mesh mesh;
  ASSERT_EQ(quiltra_test::mesh_of_regions(parted, mesh), quiltra::ST_OK);
  quiltra::mesh_facts facts{};
  EXPECT_EQ(quiltra::check_mesh(mesh, &facts), "");
  // 40 x 40 less the holes' 100 + 25 + 25.
  EXPECT_TRUE(facts.six_volume == static_cast<__int128>(2 * (40 * 40 - 150)) * 3 * 256);
}

// A corner of one region inside a side of another: the side takes it, in
// order along it, so that no corner of the mesh lies inside an edge.
TEST(TraceContacts, CornersJoinTheSidesTheyTouch) {
  std::vector<outline_region> regions = {region_of({square(0, 0, 10)}),
                                         region_of({{{10, 5}, {20, 0}, {20, 10}}}),
                                         region_of({{{5, 10}, {7, 15}, {3, 15}}})};
  quiltra::join_touching_regions(regions);
  EXPECT_EQ(points(regions[0].rings[0]),
            points({{0, 0}, {10, 0}, {10, 5}, {10, 10}, {5, 10}, {0, 10}}));
  EXPECT_EQ(points(regions[1].rings[0]), points({{10, 5}, {20, 0}, {20, 10}}));
  quiltra::triangle_mesh mesh;
  ASSERT_EQ(quiltra_test::mesh_of_regions(regions, mesh), quiltra::ST_OK);
  EXPECT_EQ(quiltra::check_mesh(mesh), "");
}

// A trace of straight sides only: a rectangle a ring, x0, y0, width and
// height in pixels (a square when the height is left out); the first of a
// region is its outline, the others its holes.
struct square_in_pixels {
  int x;
  int y;
  int side;
  int height = 0;
  int high() const { return height != 0 ? height : side; }
};
using traced_squares = std::vector<std::vector<square_in_pixels>>;

quiltra::traced_outline trace_of(const traced_squares& regions) {
  quiltra::traced_outline trace;
  for (const std::vector<square_in_pixels>& rings : regions) {
    quiltra::trace_region& region = trace.regions.emplace_back();
    for (const square_in_pixels& q : rings) {
      const double x0 = q.x, y0 = q.y, x1 = q.x + q.side, y1 = q.y + q.high();
      const quiltra::trace_point corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
      quiltra::trace_ring& ring = region.rings.emplace_back();
      for (int k = 0; k < 4; ++k) {
        const quiltra::trace_point& a = corners[k];
        const quiltra::trace_point& b = corners[(k + 1) % 4];
        ring.segments.push_back({true, {{0, 0}, a, {(a.x + b.x) / 2, (a.y + b.y) / 2}}});
      }
    }
  }
  return trace;
}

// Square pixels where the rings wind positively: each outline +1, each
// hole -1, as Clipper unites crossing rings. Every corner is a whole
// pixel, so the pixels' middles decide exactly.
int64_t covered_pixels(const traced_squares& regions) {
  int64_t count = 0;
  for (int y = -10; y < 80; ++y) {
    for (int x = -10; x < 80; ++x) {
      int winding = 0;
      for (const std::vector<square_in_pixels>& rings : regions) {
        for (size_t r = 0; r < rings.size(); ++r) {
          const square_in_pixels& q = rings[r];
          if (x >= q.x && x < q.x + q.side && y >= q.y && y < q.y + q.high()) winding += r == 0 ? 1 : -1;
        }
      }
      if (winding > 0) ++count;
    }
  }
  return count;
}

// A large region with many holes, of which a few cross: each case crosses
// in another way. What comes out covers what the rings wind around, and
// the mesh of it is closed with that volume.
TEST(TraceContacts, CrossingRingsAreUnitedByWhatTheyCover) {
  // Twenty holes apart from the rest, so that the region is a large one.
  std::vector<square_in_pixels> large = {{0, 0, 60}};
  for (int k = 0; k < 20; ++k) large.push_back({4 + 6 * (k % 5), 40 + 5 * (k / 5), 3});
  const auto with = [&](std::vector<square_in_pixels> holes) {
    std::vector<square_in_pixels> rings = large;
    rings.insert(rings.end(), holes.begin(), holes.end());
    return rings;
  };
  const struct {
    const char* name;
    traced_squares regions;
  } cases[] = {
      {"two_holes_crossing", {with({{10, 10, 4}, {12, 12, 4}})}},
      {"holes_crossing_in_a_chain", {with({{10, 10, 4}, {12, 12, 4}, {15, 8, 4}})}},
      // One hole inside another hole that crosses a third.
      {"a_hole_inside_a_crossing_hole", {with({{10, 10, 6}, {11, 11, 2}, {14, 14, 4}})}},
      // A hole holding a hole that crosses another.
      {"a_hole_around_crossing_holes", {with({{30, 30, 10}, {32, 32, 3}, {33, 33, 3}})}},
      // Four holes crossing at their ends round a piece of the solid,
      // which comes out a region of its own.
      {"holes_crossing_round_the_solid",
       {with({{19, 20, 12, 2}, {28, 19, 2, 12}, {19, 28, 12, 2}, {20, 19, 2, 12}})}},
      // An island reaching out of its hole onto the solid around.
      {"an_island_crossing_its_hole", {with({{10, 10, 6}}), {{12, 12, 6}}}},
      {"an_island_with_a_hole_crossing_holes",
       {with({{10, 10, 8}, {20, 10, 3}}), {{11, 11, 11}, {13, 13, 2}}}},
      // Holes crossing the outline: the whole region is united.
      {"a_hole_crossing_the_outline", {with({{57, 20, 6}, {10, 10, 4}, {12, 12, 4}})}},
      {"a_small_region", {{{0, 0, 20}, {5, 5, 4}, {7, 7, 4}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<quiltra::traced_outline> stack = {trace_of(c.regions)};
    std::vector<std::vector<outline_region>> parts;
    bool uncrossed = false;
    ASSERT_EQ(quiltra::stack_part_regions(stack, parts, &uncrossed), quiltra::ST_OK);
    ASSERT_EQ(parts.size(), 1u);
    // What the builder is told, so that it does not look for crossings.
    EXPECT_TRUE(uncrossed);
    const __int128 six_volume =
        static_cast<__int128>(covered_pixels(c.regions)) * 2 * quiltra::mesh_units * quiltra::mesh_units * 3 *
        (2 * quiltra::mesh_half_thickness);
    EXPECT_TRUE(quiltra_test::six_volume_of(parts[0]) == six_volume);
    EXPECT_EQ(std::vector<int32_t>(parts[0].size(), -1), quiltra::crossing_groups(parts[0]));
    std::unique_ptr<quiltra::mesh_source> source;
    ASSERT_EQ(quiltra::make_traced_mesh(stack, {}, source, quiltra::mesh_plate{}), quiltra::ST_OK);
    quiltra::triangle_mesh mesh;
    ASSERT_EQ(quiltra_test::collect_mesh(*source, mesh), quiltra::ST_OK);
    quiltra::mesh_facts facts{};
    EXPECT_EQ(quiltra::check_mesh(mesh, &facts), "");
    EXPECT_TRUE(facts.six_volume == six_volume);
  }
}

}  // namespace
