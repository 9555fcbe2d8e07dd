// SPDX-License-Identifier: GPL-3.0-or-later
// Large pictures: the DKB scene keeps its limits (3999 rectangles, screens
// up to 2048 wide, a global colour table), a POV-Ray scene has none of them
// but its ceiling of 16,777,216 rectangles and memory. In-process runs for
// the limits, the built program for the ceiling and a refused allocation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/console_texts.h"
#include "support/gif_builder.h"
#include "support/in_process.h"
#include "support/large_pictures.h"
#include "support/program_runner.h"

namespace {

using gif_test::bytes;
using gif_test::gif_builder;
using quiltra::scene_language;

// Every other pixel solid over width x height, the top-left one background.
bytes checkerboard_gif(int width, int height) {
  bytes pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = (x + y) % 2;
  }
  return gif_test::simple_gif(width, height, pixels, 2);
}

// A small image on a logical screen of the given width, one solid pixel.
bytes wide_screen_gif(int screen_width, int width) {
  bytes pixels(static_cast<size_t>(width) * 2);
  pixels[static_cast<size_t>(width) + width - 1] = 1;
  return gif_builder()
      .header("GIF89a", screen_width, 2, 0x80)
      .colour_table(2)
      .image_descriptor(width, 2)
      .image_pixels(2, pixels)
      .trailer()
      .build();
}

// The small picture without a global colour table: flags 0 in the screen
// descriptor, with or without a local table.
bytes no_global_table_gif(bool local_table) {
  const bytes pixels = gif_test::picture({
      "........",
      ".1111...",
      ".1..1.2.",
      ".1111...",
  });
  gif_builder gif;
  gif.header("GIF89a", 8, 4, 0x00);
  if (local_table) {
    gif.image_descriptor(8, 4, 0x81).colour_table(4);
  } else {
    gif.image_descriptor(8, 4);
  }
  return gif.image_pixels(2, pixels).trailer().build();
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++count;
  return count;
}

// What each limit of the DKB scene does to a POV-Ray scene of the same GIF.
TEST(large_pictures, dkb_limits_do_not_bind_a_pov_scene) {
  const struct {
    const char* what;
    bytes gif;
    int16_t dkb_status;
    int16_t pov_status;
    size_t boxes;  // in the POV-Ray scene
  } cases[] = {
      {"4050 rectangles", checkerboard_gif(90, 90), quiltra::ST_TOO_COMPLEX, quiltra::ST_OK, 4050},
      {"3999 rectangles", checkerboard_gif(93, 86), quiltra::ST_OK, quiltra::ST_OK, 3999},
      {"a screen 2049 wide", wide_screen_gif(2049, 2049), quiltra::ST_TOO_LARGE, quiltra::ST_OK, 1},
      {"a screen 32767 wide, an image 20000 wide", wide_screen_gif(32767, 20000),
       quiltra::ST_TOO_LARGE, quiltra::ST_OK, 1},
      {"a screen 32768 wide", wide_screen_gif(32768, 16), quiltra::ST_TOO_LARGE,
       quiltra::ST_TOO_LARGE, 0},
      {"no global colour table, a local one", no_global_table_gif(true), quiltra::ST_READ_GIF,
       quiltra::ST_OK, 5},
      {"no colour table at all", no_global_table_gif(false), quiltra::ST_READ_GIF, quiltra::ST_OK,
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(quiltra_test::convert(c.gif, {}, scene_language::dkb).status, c.dkb_status);
    const quiltra_test::converted pov = quiltra_test::convert(c.gif, {}, scene_language::pov);
    EXPECT_EQ(pov.status, c.pov_status);
    if (pov.status < 0) continue;
    EXPECT_EQ(pov.run->shapes.shapes.shape_count, c.boxes);
    EXPECT_EQ(count_of(pov.scene, "\tbox {"), c.boxes);
    // /N changes nothing in a POV-Ray scene, whatever its size.
    EXPECT_TRUE(quiltra_test::scene_of(c.gif, {0, 1}, scene_language::pov) == pov.scene);
  }
}

// A conversion with limits of its own: the row that makes the shape one
// too many fails, as the 4000th does in a DKB scene. Three rows of four
// lone pixels: the 11th shape is the third pixel of the last row.
TEST(large_pictures, the_ceiling_fails_the_row_that_passes_it) {
  const bytes gif = gif_test::simple_gif(8, 4,
                                         gif_test::picture({
                                             ".1.1.1.1",
                                             "1.1.1.1.",
                                             ".1.1.1.1",
                                             "........",
                                         }),
                                         2);
  const struct {
    uint32_t max_shapes;
    int16_t status;
    uint32_t shape_count;
    int16_t rows_chopped;
  } cases[] = {
      {10, quiltra::ST_TOO_COMPLEX, 11, 3},
      {11, quiltra::ST_TOO_COMPLEX, 12, 3},
      {12, quiltra::ST_OK, 12, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_shapes);
    auto run = std::make_unique<quiltra::conversion_run>();
    run->language = scene_language::pov;
    run->limits = {c.max_shapes, 32767, false};
    auto input = std::make_unique<quiltra::gif_input>();
    auto out = std::make_unique<quiltra::scene_output>();
    std::string scene;
    std::string console;
    quiltra::open_gif_memory(*input, gif.data(), gif.size());
    quiltra::open_scene_memory(*out, &scene);
    EXPECT_EQ(quiltra::run_conversion(*run, *input, *out, quiltra::console_memory(&console)),
              c.status);
    EXPECT_EQ(run->shapes.shapes.shape_count, c.shape_count);
    EXPECT_EQ(run->shapes.chop.row_index, c.rows_chopped);  // a failing row is the last
  }
}

using quiltra_test::alternating_gif;

class large_program : public quiltra_test::scratch_test {
 protected:
  large_program() : scratch_test("quiltra-large") {}
};

// 32767 x 1025: 1024 rows make 16,776,704 rectangles, the next row passes
// 16,777,216. The reading stops there, before any scene line, with the
// usual failure: the message, status 255, no scene file and no temporary
// one. The table stays within 32 bytes a rectangle and 8 MiB.
TEST_F(large_program, a_pov_scene_stops_at_16777216_rectangles) {
  write("in.gif", quiltra_test::small_gif);
  const long tiny_peak = run({"in.gif", "out.pov"}).peak_kib;
  std::remove(path("out.pov").c_str());

  const bytes gif = alternating_gif(32767, 1025);
  ASSERT_LT(gif.size(), 200'000u);
  write("in.gif", gif);
  const quiltra_test::outcome result = run({"in.gif", "out.pov"});
  EXPECT_EQ(result.console,
            quiltra_test::banner + quiltra_test::reading + "Error: The gif file is too complex\n");
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(entries(), (quiltra_test::names{"in.gif"}));
  if (tiny_peak > 8 * 1024) {
    GTEST_SKIP() << "a tiny picture takes " << tiny_peak << " KiB: built with the sanitizers, "
                 << "whose shadow memory makes the resident set meaningless";
  }
  constexpr long shapes = 16777217;
  EXPECT_LT(result.peak_kib, (32 * shapes + 8 * 1024 * 1024) / 1024);
}

// When the growing table is refused memory: "Error: Out of memory", and
// the usual failure path. The sanitizers' shadow memory does not run under
// a small address space, so the check needs a program that does.
TEST_F(large_program, a_refused_allocation_is_out_of_memory) {
  quiltra_test::child_options small_space;
  small_space.address_space_limit = 96 << 20;
  write("in.gif", quiltra_test::small_gif);
  if (run({"in.gif", "out.pov"}, small_space).exit_code != 0) {
    GTEST_SKIP() << "the program does not start in 96 MiB of address space (sanitizers)";
  }
  write("out.pov", "old scene\n");
  write("in.gif", alternating_gif(32767, 1025));
  const quiltra_test::outcome result = run({"in.gif", "out.pov"}, small_space);
  EXPECT_EQ(result.console,
            quiltra_test::banner + quiltra_test::reading + "Error: Out of memory\n");
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(entries(), (quiltra_test::names{"in.gif", "out.pov"}));
  EXPECT_EQ(read("out.pov"), "old scene\n");
}

}  // namespace
