// SPDX-License-Identifier: GPL-3.0-or-later
// Where flattened rings meet: which cross (and go through Clipper) and
// which only touch (and go to the builder as they are), rings that visit a
// point twice parted into simple ones, and corners joined into the sides of
// other regions they lie on. Rings are drawn in mesh units.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mesh/mesh_check.h"
#include "support/traced_volume.h"
#include "trace/ring_contacts.h"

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

}  // namespace
