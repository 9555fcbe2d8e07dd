// SPDX-License-Identifier: GPL-3.0-or-later
// Every prefix of a few small GIFs through the whole conversion: a cut file
// either converts or fails with one of the known statuses, and the console
// and the scene agree with the outcome.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "scene/scene_writer.h"
#include "support/gif_builder.h"
#include "support/in_process.h"
#include "support/scene_capture.h"

namespace {

using gif_test::bytes;

const std::string progress =
    "Reading and chopping gif file...\n"
    "Determining bound areas with nesting...\n"
    "Writting DKB lines to output file...\n";

using quiltra_test::known_status;

std::string preamble() {
  return quiltra_test::written(
      [](quiltra::scene_output& out) { quiltra::write_scene_preamble(out); });
}

const bytes letter_rows = gif_test::picture({
    "........",
    ".11111..",
    ".1...1..",
    ".11111..",
    ".1......",
    ".1..22..",
    ".1..22..",
    "........",
});

struct sweep_case {
  const char* name;
  bytes gif;
};

sweep_case sweep_cases[] = {
    // A comment extension before the image: the cuts fall inside it too.
    {"extension_first",
     gif_test::gif_builder()
         .header("GIF89a", 8, 8, 0x81)
         .colour_table(4)
         .extension(0xFE, {'h', 'i'})
         .image_descriptor(8, 8)
         .image_pixels(2, letter_rows)
         .trailer()
         .build()},
    // Eight rows interlaced, so that every pass holds a row.
    {"interlaced", gif_test::simple_gif(8, 8, letter_rows, 2, true)},
    // Code size 8 in sub-blocks of 3 bytes: cuts at every block boundary.
    {"small_sub_blocks",
     gif_test::gif_builder()
         .header("GIF87a", 8, 8, 0x87)
         .colour_table(256)
         .image_descriptor(8, 8)
         .image_data(8, gif_test::lzw_codes(letter_rows, 8), {3})
         .trailer()
         .build()},
};

TEST(cut_sweep, every_prefix_converts_or_fails_cleanly) {
  const std::string expected_preamble = preamble();
  for (const sweep_case& c : sweep_cases) {
    for (size_t cut = 0; cut <= c.gif.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << c.name << " cut at " << cut << " of " << c.gif.size());
      const auto [run, status, console, scene, materials] = quiltra_test::convert(c.gif.data(), cut, {0, 1});

      ASSERT_TRUE(known_status(status)) << status;
      if (cut < 13) {
        EXPECT_EQ(status, quiltra::ST_READ_GIF);
      }
      if (cut == c.gif.size()) {
        EXPECT_GE(status, 0);
      }
      if (status >= 0) {
        EXPECT_EQ(console, progress);
        ASSERT_GE(scene.size(), 14u);
        EXPECT_EQ(scene.substr(scene.size() - 14), "END_COMPOSITE\n");
      } else {
        EXPECT_EQ(console, "Reading and chopping gif file...\n");
        EXPECT_EQ(scene, expected_preamble);
      }
    }
  }
}

}  // namespace
