// SPDX-License-Identifier: GPL-3.0-or-later
// The bitmap libpotrace is given, made from the rectangles: it holds
// exactly the solid pixels, the picture's top row as its top row (potrace
// counts rows upwards), framed by the solid pixels' bounding box; and the
// count of its outline's corners, which decides "too complex" before any
// tracing, against a plain count over the pixels.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "shapes/centring.h"
#include "shapes/chopper.h"
#include "support/mesh_pictures.h"
#include "support/part_meshes.h"
#include "support/random_pictures.h"
#include "trace/trace_mask.h"

namespace {

using quiltra::shape_state;
using quiltra::trace_mask;
using quiltra_test::pixel_picture;

bool solid(const pixel_picture& p, int x, int y) {
  return p.pixels[static_cast<size_t>(y * p.width + x)] != p.pixels[0];
}

// The picture chopped and centred as a conversion does it.
std::unique_ptr<shape_state> chopped(const pixel_picture& p) {
  auto state = std::make_unique<shape_state>();
  state->limits = quiltra::modern_limits;
  quiltra::start_scene_extents(*state, static_cast<int16_t>(p.width),
                               static_cast<int16_t>(p.height));
  for (int y = 0; y < p.height; ++y) {
    EXPECT_EQ(quiltra::chop_scan_line(*state, &p.pixels[static_cast<size_t>(y * p.width)],
                                      static_cast<int16_t>(p.width)),
              1);
  }
  quiltra::centre_scene(*state);
  return state;
}

trace_mask mask_of(const std::vector<const quiltra::shape_table*>& tables) {
  trace_mask mask;
  EXPECT_TRUE(quiltra::frame_trace_mask(mask, tables));
  for (const quiltra::shape_table* table : tables) quiltra::add_to_trace_mask(mask, *table);
  return mask;
}

bool bit(const trace_mask& mask, int column, int row_from_bottom) {
  const unsigned long w =
      mask.words[static_cast<size_t>(row_from_bottom) * mask.words_per_row + column / 64];
  return (w >> (63 - column % 64) & 1) != 0;
}

// Solid pixels in a frame of background, with margins of their own, so
// that the bitmap's frame is not the picture's.
pixel_picture framed(const std::vector<std::string>& rows, int left, int top) {
  std::vector<std::string> padded(static_cast<size_t>(top),
                                  std::string(rows[0].size() + left + 2, '.'));
  for (const std::string& row : rows)
    padded.push_back(std::string(static_cast<size_t>(left), '.') + row + "..");
  padded.push_back(std::string(rows[0].size() + left + 2, '.'));
  return quiltra_test::picture_of(padded);
}

// A stroke across the word boundaries: columns 0 to width - 1 of one row,
// and a pixel in the last column of another.
pixel_picture wide(int width) {
  pixel_picture p;
  p.width = width + 2;
  p.height = 5;
  p.pixels.assign(static_cast<size_t>(p.width * p.height), 0);
  for (int x = 1; x <= width; ++x) p.pixels[static_cast<size_t>(1 * p.width + x)] = 1;
  p.pixels[static_cast<size_t>(3 * p.width + width)] = 2;
  p.pixels[static_cast<size_t>(2 * p.width + 1)] = 1;
  return p;
}

struct mask_case {
  const char* name;
  pixel_picture picture;
};

std::vector<mask_case> mask_cases() {
  return {
      {"one pixel", framed({"1"}, 3, 2)},
      {"diagonal pair", framed({"1.", ".1"}, 1, 1)},
      {"letter with a hole", framed({"111.", "1.1.", "1111", "1..1"}, 2, 1)},
      {"bar and dot apart", framed({"11111....1"}, 1, 4)},
      // The picture's own corners solid: the frame is the whole picture.
      {"touching the border", quiltra_test::picture_of({"1..1", "....", ".11.", "1..1"})},
      {"63 columns", wide(63)},
      {"64 columns", wide(64)},
      {"65 columns", wide(65)},
      {"200 columns", wide(200)},
  };
}

// Each pixel of the bitmap is the solid pixel it stands for: columns from
// the bounding box's left, rows from its bottom, and the frame lies where
// the centred boxes are.
TEST(TraceMask, HoldsTheSolidPixelsRowsUpwards) {
  for (const mask_case& c : mask_cases()) {
    SCOPED_TRACE(c.name);
    const pixel_picture& p = c.picture;
    const auto [low_x, high_x, low_y, high_y, count] =
        quiltra_test::box_of(p, [&](uint8_t pixel) { return pixel != p.pixels[0]; });
    const auto state = chopped(p);
    const trace_mask mask = mask_of({&state->shapes});
    ASSERT_EQ(mask.width, high_x - low_x + 1);
    ASSERT_EQ(mask.height, high_y - low_y + 1);
    EXPECT_EQ(mask.words_per_row, mask.width / 64 + 1);
    EXPECT_EQ(mask.left, -mask.width / 2.0);
    EXPECT_EQ(mask.bottom, -mask.height / 2.0);
    for (int row = 0; row < mask.height; ++row) {
      for (int column = 0; column < mask.words_per_row * 64; ++column) {
        const bool expected = column < mask.width && solid(p, low_x + column, high_y - row);
        ASSERT_EQ(bit(mask, column, row), expected) << "column " << column << ", row " << row;
      }
    }
  }
}

TEST(TraceMask, NoRectanglesNoBitmap) {
  const auto state = chopped(quiltra_test::picture_of({"...", "..."}));
  const trace_mask mask = mask_of({&state->shapes});
  EXPECT_EQ(mask.width, 0);
  EXPECT_EQ(mask.height, 0);
  EXPECT_EQ(quiltra::count_outline_corners(mask), 0u);
}

// Parts framed together: each part's pixels land where they are in the
// whole picture, and clearing leaves the frame.
TEST(TraceMask, PartsShareOneFrame) {
  const pixel_picture whole = quiltra_test::picture_of({
      "........",
      ".11..2..",
      ".1...22.",
      "......2.",
  });
  const pixel_picture first = quiltra_test::picture_of({
      "........",
      ".11.....",
      ".1......",
      "........",
  });
  // The second part's own bounding box is smaller: it is moved into the
  // whole picture's frame by hand, as the colour parts are centred with
  // the silhouette.
  const pixel_picture second = quiltra_test::picture_of({
      "........",
      ".....2..",
      ".....22.",
      "......2.",
  });
  const auto all = chopped(whole);
  const auto a = chopped(first);
  auto b = chopped(second);
  // The whole's box is columns 1-6, rows 1-3; first's (columns 1-2, rows
  // 1-2) has its centre 2 columns left and half a row above the whole's,
  // second's (columns 5-6, rows 1-3) 2 columns right.
  for (uint32_t i = 0; i < a->shapes.shape_count; ++i) {
    a->shapes.x[i] = static_cast<float>(a->shapes.x[i] - 2.0);
    a->shapes.y[i] = static_cast<float>(a->shapes.y[i] + 0.5);
  }
  for (uint32_t i = 0; i < b->shapes.shape_count; ++i)
    b->shapes.x[i] = static_cast<float>(b->shapes.x[i] + 2.0);
  const trace_mask together = mask_of({&a->shapes, &b->shapes});
  const trace_mask reference = mask_of({&all->shapes});
  ASSERT_EQ(together.width, reference.width);
  ASSERT_EQ(together.height, reference.height);
  const size_t words = static_cast<size_t>(reference.words_per_row) * reference.height;
  for (size_t w = 0; w < words; ++w) EXPECT_EQ(together.words[w], reference.words[w]) << w;

  trace_mask mask = mask_of({&a->shapes, &b->shapes});
  quiltra::clear_trace_mask(mask);
  quiltra::add_to_trace_mask(mask, b->shapes);
  EXPECT_TRUE(bit(mask, 4, 2));
  EXPECT_FALSE(bit(mask, 0, 2));
  EXPECT_EQ(quiltra::count_outline_corners(mask), quiltra_test::solid_facts_of(second).corners);
}

// The word-parallel count against the plain one: the table above, and
// random pictures of every density, some wider than a word.
TEST(TraceMask, CountsTheOutlineCorners) {
  for (const mask_case& c : mask_cases()) {
    const auto state = chopped(c.picture);
    EXPECT_EQ(quiltra::count_outline_corners(mask_of({&state->shapes})),
              quiltra_test::solid_facts_of(c.picture).corners)
        << c.name;
  }
  std::mt19937 rng(20);
  for (int n = 0; n < 400; ++n) {
    const pixel_picture p = quiltra_test::random_picture(rng);
    const auto state = chopped(p);
    ASSERT_EQ(quiltra::count_outline_corners(mask_of({&state->shapes})),
              quiltra_test::solid_facts_of(p).corners)
        << "random picture " << n << " (" << p.width << " x " << p.height << ")";
  }
}

}  // namespace
