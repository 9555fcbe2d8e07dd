// SPDX-License-Identifier: GPL-3.0-or-later
// Whole runs of the built program that choose the scene language by the
// scene file's name: *.pov in any case gives POV-Ray text, every other name
// the DKB text byte for byte; the console, the failure paths and two golden
// POV files checked by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/gif_builder.h"
#include "support/in_process.h"
#include "support/console_texts.h"
#include "support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using gif_test::bytes;

using quiltra_test::banner;
using quiltra_test::pov_success;
const std::string& dkb_success = quiltra_test::success;

// A ring, a bar and a lone pixel in two colours: blocks, rows and a pixel,
// and regions that /N sorts into several nodes.
const bytes ring_gif = gif_test::simple_gif(12, 7,
                                            gif_test::picture({
                                                "............",
                                                ".1111.......",
                                                ".1..1..2222.",
                                                ".1111.......",
                                                "..........2.",
                                                "22222.......",
                                                "............",
                                            }),
                                            2);

// Every kind of smoothed shape once: a pixel, a row of two (no joining
// box), a row of four, a column of three and a 3 x 2 block.
const bytes every_shape_gif = gif_test::simple_gif(10, 6,
                                                   gif_test::picture({
                                                       "..........",
                                                       ".1..22....",
                                                       "......1111",
                                                       ".2........",
                                                       ".2..111...",
                                                       ".2..111...",
                                                   }),
                                                   2);

// A letter T of odd width: two exact boxes at half-unit corners.
const bytes letter_t_gif = gif_test::simple_gif(7, 6,
                                                gif_test::picture({
                                                    ".......",
                                                    ".11111.",
                                                    "...1...",
                                                    "...1...",
                                                    "...1...",
                                                    ".......",
                                                }),
                                                2);

using quiltra_test::names;
using quiltra_test::outcome;
using quiltra_test::scene_of;  // the scene that the conversion writes in-process

class pov_program : public quiltra_test::scratch_test {
 protected:
  pov_program() : scratch_test("quiltra-povrun") {}
};

TEST_F(pov_program, the_scene_name_chooses_the_language) {
  write("in.gif", ring_gif);
  const struct {
    const char* scene;
    bool pov;
  } cases[] = {
      {"out.pov", true},  {"OUT.POV", true},      {"out.Pov", true},   {".pov", true},
      {"out.dat", false}, {"out.pov.dat", false}, {"out.povx", false}, {"outpov", false},
      {"out.po", false},  {"pov", false},         {"out.pov~", false},
  };
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"/S2", "/N"}}) {
    const quiltra::run_settings settings{static_cast<int16_t>(options.empty() ? 0 : 2),
                                         static_cast<int16_t>(options.empty() ? 0 : 1)};
    const std::string dkb = scene_of(ring_gif, settings, quiltra::scene_language::dkb);
    const std::string pov = scene_of(ring_gif, settings, quiltra::scene_language::pov);
    ASSERT_EQ(dkb.rfind("{---", 0), 0u);
    ASSERT_EQ(pov.rfind("//---", 0), 0u);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.scene) + " " + testing::PrintToString(options));
      std::vector<std::string> arguments = options;
      arguments.push_back("in.gif");
      arguments.push_back(c.scene);
      const outcome result = run(arguments);
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(result.console, c.pov ? pov_success : dkb_success);
      EXPECT_TRUE(read(c.scene) == (c.pov ? pov : dkb));
      names expected{c.scene, "in.gif"};
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(entries(), expected);
      fs::remove(path(c.scene));
    }
  }
}

// POV-Ray bounds the scene by itself: /N leaves the POV file as it is.
TEST_F(pov_program, nesting_changes_nothing_in_a_pov_file) {
  write("in.gif", ring_gif);
  for (const char* level : {"/S0", "/S1", "/S3"}) {
    SCOPED_TRACE(level);
    ASSERT_EQ(run({level, "in.gif", "flat.pov"}).exit_code, 0);
    ASSERT_EQ(run({"/N", level, "in.gif", "nested.pov"}).exit_code, 0);
    EXPECT_TRUE(read("flat.pov") == read("nested.pov"));
    EXPECT_EQ(read("flat.pov").find("bounded_by"), std::string::npos);
  }
}

// The hand-checked files: centred coordinates, every smoothing case at
// /S1, and two exact boxes of a letter with and without /N.
TEST_F(pov_program, golden_files) {
  const struct {
    const char* golden;
    const bytes* gif;
    std::vector<std::string> options;
  } cases[] = {
      {"every_shape_s1.pov", &every_shape_gif, {"/S1"}},
      {"letter_t.pov", &letter_t_gif, {}},
      {"letter_t.pov", &letter_t_gif, {"/N"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.golden) + " " + testing::PrintToString(c.options));
    std::ifstream file(std::string(QUILTRA_SOURCE_DIR) + "/tests/golden_pov/" + c.golden,
                       std::ios::binary);
    ASSERT_TRUE(file.good());
    const std::string golden(std::istreambuf_iterator<char>(file), {});
    write("in.gif", *c.gif);
    std::vector<std::string> arguments = c.options;
    arguments.push_back("in.gif");
    arguments.push_back("out.pov");
    ASSERT_EQ(run(arguments).exit_code, 0);
    EXPECT_EQ(read("out.pov"), golden);
  }
}

// The scene file's safety holds for POV files too: a failed reading keeps
// the existing scene and leaves no temporary file, and a write that fails
// is an error.
TEST_F(pov_program, failures_keep_the_existing_scene) {
  write("bad.gif", gif_test::gif_builder().header().colour_table().byte(0).build());
  write("kept.pov", "old scene\n");
  const outcome failed = run({"bad.gif", "kept.pov"});
  EXPECT_EQ(failed.exit_code, 255);
  EXPECT_EQ(failed.console,
            banner + "Reading and chopping gif file...\nError: Error opening gif file\n");
  EXPECT_EQ(entries(), (names{"bad.gif", "kept.pov"}));
  EXPECT_EQ(read("kept.pov"), "old scene\n");

  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  write("in.gif", ring_gif);
  fs::create_symlink("/dev/full", path("full.pov"));
  const outcome unwritten = run({"in.gif", "full.pov"});
  EXPECT_EQ(unwritten.exit_code, 255);
  EXPECT_EQ(unwritten.console, banner +
                                   "Reading and chopping gif file...\n"
                                   "Determining bound areas with nesting...\n"
                                   "Writing POV-Ray lines to output file...\n"
                                   "Error: Error writing scene file\n");
}

}  // namespace
