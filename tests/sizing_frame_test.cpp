// SPDX-License-Identifier: GPL-3.0-or-later
// The object's frame: millimetres per pixel and the thickness from the size
// options, worked out by hand; the plate's rectangle against the image's own
// place around its centred solid pixels; and the plate's part put first
// among the colour parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shapes/centring.h"
#include "shapes/chopper.h"
#include "sizing/model_frame.h"
#include "support/model_sizes.h"

namespace {

using namespace quiltra;
using quiltra_test::sized;

// Rows as text, '#' solid on a background of '.', chopped and centred as a
// run does it.
std::unique_ptr<shape_state> centred(const std::vector<std::string>& rows) {
  auto state = std::make_unique<shape_state>();
  start_scene_extents(*state, static_cast<int16_t>(rows[0].size()),
                      static_cast<int16_t>(rows.size()));
  for (const std::string& text : rows) {
    std::vector<uint8_t> row;
    for (char c : text) row.push_back(c == '#' ? 1 : 0);
    EXPECT_EQ(chop_scan_line(*state, row.data(), static_cast<int16_t>(row.size())), 1);
  }
  centre_scene(*state);
  return state;
}

// 30 x 10 pixels, the solid ones in columns 5 to 9 and rows 2 and 3.
const std::vector<std::string> off_centre = {
    "..............................", "..............................",
    ".....#####....................", ".....#.###....................",
    "..............................", "..............................",
    "..............................", "..............................",
    "..............................", "..............................",
};

TEST(SizingFrame, MillimetresPerPixelAndThicknessFollowTheOptions) {
  struct size_case {
    const char* what;
    model_settings model;
    double pixel_x, pixel_y, thickness, base;
  };
  // The image is 30 x 10 pixels whatever its solid pixels cover.
  const size_case cases[] = {
      {"no option: a unit per pixel", sized(0, 0, 0, 0, 0), 1, 1, 1, 0},
      {"--pixel", sized(0, 0, 0.4, 0, 0), 0.4, 0.4, 0.4, 0},
      {"--width keeps pixels square", sized(60, 0, 0, 0, 0), 2, 2, 2, 0},
      {"--height keeps pixels square", sized(0, 5, 0, 0, 0), 0.5, 0.5, 0.5, 0},
      {"both stretch; thickness is a pixel's width", sized(60, 5, 0, 0, 0), 2, 0.5, 2, 0},
      {"--thickness alone", sized(0, 0, 0, 3, 0), 1, 1, 3, 0},
      {"--thickness with --width", sized(45, 0, 0, 0.25, 0), 1.5, 1.5, 0.25, 0},
      {"--base changes no pixel", sized(0, 0, 0, 0, 1.5), 1, 1, 1, 1.5},
      {"all of them", sized(0, 0, 0.5, 2, 1), 0.5, 0.5, 2, 1},
  };
  const auto picture = centred(off_centre);
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.what);
    const model_frame frame = frame_for(c.model, *picture);
    EXPECT_DOUBLE_EQ(frame.pixel_x, c.pixel_x);
    EXPECT_DOUBLE_EQ(frame.pixel_y, c.pixel_y);
    EXPECT_DOUBLE_EQ(frame.thickness, c.thickness);
    EXPECT_EQ(frame.base, c.base);
    EXPECT_EQ(frame_scales(frame), c.pixel_x != 1 || c.pixel_y != 1 || c.thickness != 1);
    EXPECT_EQ(frame_has_plate(frame), c.base > 0);
  }
}

// The picture's coordinates put the centre of the solid pixels' bounding
// box at the origin, y upwards; the image lies around it where it was.
TEST(SizingFrame, ThePlateCoversTheImageWhereItLiesAroundTheSolids) {
  struct place_case {
    const char* what;
    std::vector<std::string> rows;
  };
  const place_case cases[] = {
      {"solids off centre", off_centre},
      {"solids touching every border", {"#..#", "....", "#..."}},
      {"a single pixel in a corner", {"...", "...", "..#"}},
      {"odd sizes", {".....", "..#..", ".....", "....."}},
  };
  for (const place_case& c : cases) {
    SCOPED_TRACE(c.what);
    const int columns = static_cast<int>(c.rows[0].size());
    const int rows = static_cast<int>(c.rows.size());
    int min_x = columns, max_x = -1, min_y = rows, max_y = -1;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < columns; ++x) {
        if (c.rows[y][x] != '#') continue;
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
      }
    }
    const double centre_x = (min_x + max_x + 1) / 2.0;
    const double centre_y = (min_y + max_y + 1) / 2.0;  // rows counted downwards
    const model_frame frame = frame_for(sized(0, 0, 0, 0, 1), *centred(c.rows));
    EXPECT_EQ(frame.image_left, -centre_x);
    EXPECT_EQ(frame.image_right, columns - centre_x);
    EXPECT_EQ(frame.image_top, centre_y);
    EXPECT_EQ(frame.image_bottom, centre_y - rows);
  }
}

// No solid pixel gives no centre: the plate is the image, centred. No
// image at all gives nothing to divide a length among, and no plate.
TEST(SizingFrame, APictureWithoutSolidsOrWithoutAnImage) {
  const model_frame blank = frame_for(sized(12, 0, 0, 0, 1), *centred({"......", "......"}));
  EXPECT_EQ(blank.pixel_x, 2);
  EXPECT_EQ(blank.image_left, -3);
  EXPECT_EQ(blank.image_right, 3);
  EXPECT_EQ(blank.image_bottom, -1);
  EXPECT_EQ(blank.image_top, 1);
  EXPECT_TRUE(frame_has_plate(blank));

  auto nothing = std::make_unique<shape_state>();
  centre_scene(*nothing);
  const model_frame none = frame_for(sized(12, 7, 0, 0, 1), *nothing);
  EXPECT_EQ(none.pixel_x, 1);
  EXPECT_EQ(none.pixel_y, 1);
  EXPECT_FALSE(frame_has_plate(none));
}

// Parts of the given colours, each table holding as many shapes as its
// position (so that a moved table can be told by its count).
std::unique_ptr<colour_parts> parts_of(const std::vector<uint32_t>& colours, uint32_t background) {
  auto parts = std::make_unique<colour_parts>();
  EXPECT_TRUE(make_parts(*parts, colours.data(), static_cast<uint32_t>(colours.size())));
  for (uint32_t p = 0; p < parts->count; ++p) {
    parts->part[p].pixel_count = 10 * (p + 1);
    parts->part[p].shapes->shape_count = p;
  }
  parts->background = background;
  return parts;
}

TEST(SizingPlatePart, TheBackgroundColourComesFirstAndTheRestKeepTheirOrder) {
  struct part_case {
    const char* what;
    std::vector<uint32_t> colours;
    uint32_t background;
    std::vector<uint32_t> order;   // the colours after
    std::vector<uint32_t> was_at;  // where each part was (its shape count); none: new
  };
  const uint32_t none = ~0u;
  const part_case cases[] = {
      {"a part of the background's colour moves first", {0xff0000, 0x00ff00, 0xffffff, 0x0000ff},
       0xffffff, {0xffffff, 0xff0000, 0x00ff00, 0x0000ff}, {2, 0, 1, 3}},
      {"already first", {0x202020, 0xff0000}, 0x202020, {0x202020, 0xff0000}, {0, 1}},
      {"last", {0xff0000, 0x00ff00, 0x123456}, 0x123456, {0x123456, 0xff0000, 0x00ff00},
       {2, 0, 1}},
      {"no solid pixel of that colour: an empty part in front", {0xff0000, 0x00ff00}, 0xffffff,
       {0xffffff, 0xff0000, 0x00ff00}, {none, 0, 1}},
      {"no parts at all", {}, 0x336699, {0x336699}, {none}},
  };
  for (const part_case& c : cases) {
    SCOPED_TRACE(c.what);
    auto parts = parts_of(c.colours, c.background);
    ASSERT_TRUE(add_plate_part(*parts));
    ASSERT_EQ(parts->count, c.order.size());
    for (uint32_t p = 0; p < parts->count; ++p) {
      const colour_part& part = parts->part[p];
      EXPECT_EQ(part.colour, c.order[p]) << p;
      char name[7];
      name_colour(c.order[p], name);
      EXPECT_STREQ(part.name, name);
      if (c.was_at[p] == none) {
        EXPECT_EQ(part.pixel_count, 0u);
        EXPECT_EQ(part.shapes->shape_count, 0u);
      } else {
        // The part kept its table and its count.
        EXPECT_EQ(part.shapes->shape_count, c.was_at[p]);
        EXPECT_EQ(part.pixel_count, 10 * (c.was_at[p] + 1));
      }
    }
  }
}

}  // namespace
