// SPDX-License-Identifier: GPL-3.0-or-later
// Whole conversions in-process with the size options and the plate: which
// part is the plate's with colours, and the plate's rectangle, for pictures
// written here.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/gif_builder.h"
#include "support/in_process.h"
#include "support/png_builder.h"

namespace {

using quiltra::model_settings;

// A GIF of rows of characters, each an index into the palette (0xRRGGBB).
std::vector<uint8_t> palette_gif(const std::vector<std::string>& rows, const std::string& chars,
                                 const std::vector<uint32_t>& palette) {
  gif_test::bytes pixels;
  for (const std::string& row : rows) {
    for (char c : row) pixels.push_back(static_cast<uint8_t>(chars.find(c)));
  }
  gif_test::bytes table;
  for (uint32_t c : palette) {
    table.insert(table.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                               static_cast<uint8_t>(c)});
  }
  const int width = static_cast<int>(rows[0].size());
  const int height = static_cast<int>(rows.size());
  gif_test::gif_builder gif;
  gif.header("GIF89a", width, height, 0x82).raw(table).image_descriptor(width, height);
  gif.image_pixels(3, pixels).trailer();
  return gif.build();
}

// An RGBA PNG of rows of characters, each standing for a colour
// 0xRRGGBBAA.
std::vector<uint8_t> rgba_png(const std::vector<std::string>& rows,
                              const std::map<char, uint32_t>& colour) {
  png_test::image image;
  image.width = static_cast<uint32_t>(rows[0].size());
  image.height = static_cast<uint32_t>(rows.size());
  image.colour_type = 6;
  for (const std::string& row : rows) {
    for (char c : row) {
      const uint32_t v = colour.at(c);
      image.samples.insert(image.samples.end(),
                           {static_cast<uint16_t>(v >> 24), static_cast<uint16_t>(v >> 16 & 0xff),
                            static_cast<uint16_t>(v >> 8 & 0xff), static_cast<uint16_t>(v & 0xff)});
    }
  }
  return png_test::encode(image);
}

// White ground; red, blue and a second palette entry of the white ('w').
const std::vector<std::string> drawing_rows = {
    "..........",
    ".rrr..bb..",
    ".rwr..bbw.",
    ".rrr......",
};
const std::vector<uint32_t> drawing_palette = {0xffffff, 0xe02020, 0x2040c0, 0xffffff,
                                               0, 0, 0, 0};

struct plate_part_case {
  const char* what;
  std::vector<uint8_t> file;
  bool invert;
  uint32_t plate_colour;
  uint32_t plate_pixels;               // the solid pixels of the plate's colour
  std::vector<uint32_t> other_colours;  // after it, in order
};

// With --base and --colours the background colour's part comes first,
// holding the solid pixels of that colour; without such pixels it is
// empty. The other parts keep the order of a run without a plate.
TEST(RunSizes, ThePlatePartIsTheBackgroundColourFirst) {
  const plate_part_case cases[] = {
      {"a second palette entry of the background's white",
       palette_gif(drawing_rows, ".rbw", drawing_palette), false, 0xffffff, 2,
       {0xe02020, 0x2040c0}},
      {"no solid pixel of the background colour",
       palette_gif({"....", ".rb.", ".rr."}, ".rb", drawing_palette), false, 0xffffff, 0,
       {0xe02020, 0x2040c0}},
      {"inverted: every solid pixel is the background's colour",
       palette_gif(drawing_rows, ".rbw", drawing_palette), true, 0xffffff, 40 - 14, {}},
      {"a transparent ground names the plate ffffff; white pixels join it",
       rgba_png({"....", ".wr.", ".ww."}, {{'.', 0x00000000}, {'w', 0xffffffff}, {'r', 0xff0000ff}}),
       false, 0xffffff, 3, {0xff0000}},
      {"a dark ground", rgba_png({"kkkk", "kyyk", "kkkk"}, {{'k', 0x101010ff}, {'y', 0xffff00ff}}),
       false, 0x101010, 0, {0xffff00}},
      {"no solid pixel at all", palette_gif({"...", "..."}, ".", drawing_palette), false, 0xffffff, 0,
       {}},
  };
  for (const plate_part_case& c : cases) {
    SCOPED_TRACE(c.what);
    model_settings model{};
    model.colours = true;
    model.invert = c.invert;
    const quiltra_test::converted without = quiltra_test::convert_with(c.file, model);
    model.base = 1;
    const quiltra_test::converted with = quiltra_test::convert_with(c.file, model);
    ASSERT_EQ(with.status, 0) << with.console;
    const quiltra::colour_parts& parts = with.run->parts;
    ASSERT_EQ(parts.count, c.other_colours.size() + 1);
    EXPECT_EQ(parts.part[0].colour, c.plate_colour);
    EXPECT_EQ(parts.part[0].pixel_count, c.plate_pixels);
    uint32_t shape_pixels = 0;
    const quiltra::shape_table& plate = *parts.part[0].shapes;
    for (uint32_t i = 0; i < plate.shape_count; ++i) shape_pixels += plate.width[i] * plate.height[i];
    EXPECT_EQ(shape_pixels, c.plate_pixels);
    for (size_t p = 0; p < c.other_colours.size(); ++p) {
      EXPECT_EQ(parts.part[p + 1].colour, c.other_colours[p]) << p;
    }
    // The run without a plate has the same parts, the plate's colour among
    // them only where solid pixels have it.
    uint32_t k = 0;
    for (uint32_t p = 0; p < without.run->parts.count; ++p) {
      const uint32_t colour = without.run->parts.part[p].colour;
      if (colour == c.plate_colour) continue;
      ASSERT_LT(k, c.other_colours.size());
      EXPECT_EQ(colour, c.other_colours[k++]);
    }
    EXPECT_EQ(k, c.other_colours.size());
  }
}

// The plate is the image's own rectangle, whatever the logical screen
// around it: an image of 6 x 3 at (5, 7) on a screen of 20 x 20.
TEST(RunSizes, ThePlateIsTheImageNotTheScreen) {
  const gif_test::bytes pixels = gif_test::picture({"......", "..11..", "......"});
  gif_test::gif_builder gif;
  gif.header("GIF89a", 20, 20, 0x81).colour_table(4).image_descriptor(6, 3, 0, 5, 7);
  gif.image_pixels(2, pixels).trailer();
  model_settings model{};
  model.base = 2;
  const quiltra_test::converted run =
      quiltra_test::convert_with(gif.build(), model, quiltra::scene_language::pov);
  ASSERT_EQ(run.status, 0) << run.console;
  const quiltra::model_frame& frame = run.run->frame;
  EXPECT_EQ(frame.image_left, -3);
  EXPECT_EQ(frame.image_right, 3);
  EXPECT_EQ(frame.image_bottom, -1.5);
  EXPECT_EQ(frame.image_top, 1.5);
  EXPECT_NE(run.scene.find("\tbox { <-3, -1.5, 0.5>, <3, 1.5, 2.5> }\n"), std::string::npos)
      << run.scene;
}

}  // namespace
