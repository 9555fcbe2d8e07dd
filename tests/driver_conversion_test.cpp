// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion run in-process: the status table, the order of the
// phases as the console and the scene show it, and runs that share one
// process.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "driver/conversion.h"
#include "driver/program.h"
#include "driver/messages.h"
#include "scene/scene_writer.h"
#include "support/gif_builder.h"
#include "support/in_process.h"
#include "support/scene_capture.h"

namespace {

using gif_test::bytes;

using quiltra_test::convert;
using quiltra_test::converted;

// Runs whole conversions in-process on small GIFs built in memory and compares status, console
// text and scene text with what is expected. This preamble and the progress lines are the fixed
// output the tests measure against; two_clusters supplies the picture for the runs where nesting
// or repetition matters. The last test goes through quiltra_main instead and reads its console
// from a string.
std::string preamble() {
  return quiltra_test::written(
      [](quiltra::scene_output& out) { quiltra::write_scene_preamble(out); });
}

// The search resumes one character after each hit, so overlapping hits count too. "COMPOSITE\n" is
// also found inside "END_COMPOSITE\n"; a caller who wants opening lines alone subtracts the
// closing ones, as 2 - 1 = 1 for a single block.
size_t count_of(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

const std::string progress =
    "Reading and chopping gif file...\n"
    "Determining bound areas with nesting...\n"
    "Writting DKB lines to output file...\n";

// The rows with bare numbers check the fallback text, down to the lowest value an int16_t holds.
TEST(status_table, every_status_has_its_message) {
  const struct {
    int16_t status;
    const char* message;
  } cases[] = {
      {quiltra::ST_OPEN_GIF, "Error: Error opening gif file\n"},
      {quiltra::ST_READ_GIF, "Error: Error reading gif file\n"},
      {quiltra::ST_TOO_LARGE, "Error: gif image to large to process\n"},
      {quiltra::ST_TOO_COMPLEX, "Error: The gif file is too complex\n"},
      {quiltra::ST_NO_MEMORY, "Error: Out of memory\n"},
      {quiltra::ST_BAD_CODE_SIZE, "Error: Bad code size\n"},
      {-3, "Undetermined error\n"},
      {-5, "Undetermined error\n"},
      {-21, "Undetermined error\n"},
      {INT16_MIN, "Undetermined error\n"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(quiltra::status_message(c.status), c.message) << c.status;
  }
}

// Two clusters of four lone pixels in opposite corners of a 40 by 40
// picture: four shapes each, enough for a quadtree cell to take them.
bytes two_clusters() {
  // The rows are 40 pixels long, so the first lone pixel, at column 2 and row 2, is entry 2 * 40 +
  // 2 = 82. Steps of 2 leave a gap between pixels, so that no two join into one shape.
  bytes pixels(40 * 40, 0);
  for (int corner : {2, 33}) {
    for (int dy : {0, 2}) {
      for (int dx : {0, 2}) pixels[(corner + dy) * 40 + corner + dx] = 1;
    }
  }
  return gif_test::simple_gif(40, 40, pixels, 2);
}

TEST(run_conversion, success_prints_the_progress_lines_and_completes_the_scene) {
  const converted result = convert(two_clusters());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, progress);
  // Stops the test on a scene that is too short, before the slices below are taken. The last one
  // takes 14 characters, the length of "END_COMPOSITE\n".
  ASSERT_GT(result.scene.size(), preamble().size());
  EXPECT_EQ(result.scene.substr(0, preamble().size()), preamble());
  EXPECT_NE(result.scene.find("DECLARE quiltra_test_object = \n"), std::string::npos);
  EXPECT_EQ(result.scene.substr(result.scene.size() - 14), "END_COMPOSITE\n");
}

TEST(run_conversion, the_settings_reach_the_later_phases) {
  const bytes gif = two_clusters();
  const converted flat = convert(gif);
  const converted nested = convert(gif, {0, 1});
  const converted smooth = convert(gif, {2, 0});
  // Without nesting the body is the root's block alone.
  EXPECT_EQ(count_of(flat.scene, "COMPOSITE\n") - count_of(flat.scene, "END_COMPOSITE\n"), 1u);
  // A second closing line shows that a node below the root wrote a block of its own.
  EXPECT_GT(count_of(nested.scene, "END_COMPOSITE\n"), 1u);
  EXPECT_NE(smooth.scene, flat.scene);
  EXPECT_EQ(nested.console, progress);
  EXPECT_EQ(smooth.console, progress);
}

// Comparing the whole scene and console, not just their beginnings, proves that no later phase
// ran. The preamble is there because it is written even when the reading fails.
TEST(run_conversion, a_failed_reading_leaves_only_the_preamble) {
  // The signature in small letters: the header is refused before any block.
  const bytes bad_header =
      gif_test::gif_builder().header("gif89a").colour_table().trailer().build();
  const converted result = convert(bad_header);
  EXPECT_EQ(result.status, quiltra::ST_READ_GIF);
  EXPECT_EQ(result.console, "Reading and chopping gif file...\n");
  EXPECT_EQ(result.scene, preamble());
}

// With no shapes the later phases still run: all the progress lines appear and the scene is
// closed.
TEST(run_conversion, a_trailer_before_any_image_is_a_conversion_without_shapes) {
  const bytes no_image = gif_test::gif_builder().header().colour_table().trailer().build();
  const converted result = convert(no_image);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, progress);
  EXPECT_EQ(result.scene.substr(result.scene.size() - 14), "END_COMPOSITE\n");
}

// The run in between differs in size, pixels and smoothing level, so state left over from it would
// show in the third result. Its own result is dropped.
TEST(run_conversion, runs_in_one_process_do_not_share_state) {
  // A different picture in between must not change the second result.
  const bytes first = two_clusters();
  const bytes other = gif_test::simple_gif(5, 3, gif_test::picture({"..1..", ".111.", "11111"}), 2);
  const converted before = convert(first, {1, 1});
  convert(other, {3, 1});
  const converted after = convert(first, {1, 1});
  EXPECT_EQ(after.scene, before.scene);
  EXPECT_EQ(after.console, before.console);
}

// The arguments are arrays because argv takes pointers to writable characters. The count leaves
// out the closing null: 4 for the program name, the option and two files. An /S without its digit
// gives the usage text and exit status 2.
TEST(quiltra_main, console_and_exit_status_in_process) {
  // The program's own entry with no files: the banner and the usage text.
  std::string console;
  char name[] = "quiltra";
  char lone_s[] = "/S";
  char a[] = "a.gif";
  char b[] = "b.dat";
  char* argv[] = {name, lone_s, a, b, nullptr};
  EXPECT_EQ(quiltra::quiltra_main(4, argv, quiltra::console_memory(&console)), 2);
  EXPECT_EQ(console,
            "\nquiltra conversion program. Version 1.0 \n\n"
            "Usage: quiltra [options] giffile datfile ( extension required)\n\n "
            "\tOptions - /S# - smooth level # = 1-9 (1 and 2 good values)\n"
            "\t        - /N  - use nested bounding shapes - speeds render\n");

  // Emptied so that the second comparison sees only the second call's text.
  console.clear();
  char missing[] = "no-such-dir-for-quiltra/a.gif";
  // The input lies in a directory that is not expected to exist, so opening it fails. The expected
  // text ends without a newline, unlike the messages of the status table.
  char* argv_missing[] = {name, missing, b, nullptr};
  EXPECT_EQ(quiltra::quiltra_main(3, argv_missing, quiltra::console_memory(&console)), -1);
  EXPECT_EQ(console, "\nquiltra conversion program. Version 1.0 \n\nError opening input file");
}

}  // namespace
