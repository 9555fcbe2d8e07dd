// SPDX-License-Identifier: GPL-3.0-or-later
// The long options seen from outside: a refused one prints the banner, its
// line and the usage text and opens nothing; --help and --version print
// their texts alone; "--" lets a picture's name begin with dashes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/options.h"
#include "support/console_texts.h"
#include "support/png_builder.h"
#include "support/program_runner.h"

namespace {

using quiltra_test::banner;
using quiltra_test::names;
using quiltra_test::outcome;
using quiltra_test::success;
using quiltra_test::usage;

// The write, read, run and entries calls in the cases below come from scratch_test, so each case
// writes the files it needs before it runs the program.
class options_run : public quiltra_test::scratch_test {
 protected:
  options_run() : scratch_test("quiltra-options") {}
};

TEST_F(options_run, a_refused_option_names_itself_and_opens_nothing) {
  write("a.gif", quiltra_test::small_gif);
  write("old.pov", "old scene\n");
  // line is the text expected between the banner and the usage text, without its newline. In rows
  // that name new.dat or new.stl, a scene opened too early would show in the folder listing; in
  // rows that name old.pov, it would show as changed contents.
  const struct {
    std::vector<std::string> arguments;
    const char* line;
  } cases[] = {
      {{"--colr", "a.gif", "old.pov"}, "Unknown option --colr"},
      {{"--colours=x", "a.gif", "old.pov"}, "--colours needs a whole number from 1 to 256, not 'x'"},
      {{"--colours", "a.gif", "new.dat"}, "--colours needs a .pov, .obj or .3mf scene"},
      {{"--colours", "a.gif", "new.stl"}, "--colours needs a .pov, .obj or .3mf scene"},
      {{"--width=60", "a.gif", "new.dat"}, "--width needs a .pov, .stl, .obj or .3mf scene"},
      {{"--trace", "a.gif", "new.dat"}, "--trace needs a .pov, .stl, .obj or .3mf scene"},
      {{"--pixel=1", "--height=9", "a.gif", "old.pov"},
       "--pixel cannot be given with --width or --height"},
      {{"/S1", "--trace", "a.gif", "old.pov"},
       "--trace cannot be given with a smooth level (/S1 to /S9): both round"},
      {{"a.gif", "--colours", "old.pov"}, "--colours: options go before the picture file name"},
      // Refused before the picture is looked for.
      {{"--despeckle=0", "missing.gif", "old.pov"},
       "--despeckle needs a whole number from 1 up, not '0'"},
      {{"--base=2", "missing.gif", "new.dat"}, "--base needs a .pov, .stl, .obj or .3mf scene"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const outcome result = run(c.arguments);
    EXPECT_EQ(result.console, banner + c.line + "\n" + usage);
    // Status 2 marks a refused command line. A run that gets past its options and then fails ends
    // with 255, as further down.
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(entries(), (names{"a.gif", "old.pov"}));
    EXPECT_EQ(read("old.pov"), "old scene\n");
  }
}

TEST_F(options_run, help_and_version_stand_alone) {
  write("a.gif", quiltra_test::small_gif);
  // Either option wins wherever it stands, even after the file names: --colr is refused above, yet
  // beside --help it goes unreported. When both are given the first decides, so --version before
  // --help prints the version text.
  const struct {
    std::vector<std::string> arguments;
    const char* text;
  } cases[] = {
      {{"--help"}, quiltra::help_text()},
      {{"--version"}, quiltra::version_text()},
      {{"--help", "a.gif", "b.dat"}, quiltra::help_text()},
      {{"/S1", "a.gif", "b.dat", "--version"}, quiltra::version_text()},
      {{"--colr", "/q", "--help"}, quiltra::help_text()},
      {{"--version", "--help"}, quiltra::version_text()},
  };
  for (const auto& c : cases) {
    // Several rows expect the same text, so the arguments are what identifies a failing row.
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const outcome result = run(c.arguments);
    EXPECT_EQ(result.console, c.text);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(entries(), (names{"a.gif"}));
  }
  // A search by rfind from position 0 can match only at the very start, so 0 means the text begins
  // with this line; otherwise the result is npos.
  EXPECT_EQ(std::string(quiltra::version_text()).rfind("quiltra 1.0\n", 0), 0u);
  EXPECT_NE(std::string(quiltra::version_text()).find("GPL-3.0-or-later"), std::string::npos);
}

TEST_F(options_run, double_dash_ends_the_options) {
  write("--odd.gif", quiltra_test::small_gif);
  write("plain.gif", quiltra_test::small_gif);
  const outcome odd = run({"--", "--odd.gif", "odd.dat"});
  EXPECT_EQ(odd.console, success);
  EXPECT_EQ(odd.exit_code, 0);
  // Both pictures hold the same bytes, so equal scenes show that the dashes affect nothing but the
  // name. This run has to succeed before its scene can serve as the reference.
  ASSERT_EQ(run({"plain.gif", "plain.dat"}).exit_code, 0);
  EXPECT_EQ(read("odd.dat"), read("plain.dat"));
  // After "--" even --help is a file name.
  const outcome named = run({"--", "--help", "x.dat"});
  // No usage text and status 255 instead of 2: the argument passed as a picture name and failed
  // only when it was opened.
  EXPECT_EQ(named.console, banner + "Error opening input file");
  EXPECT_EQ(named.exit_code, 255);
}

// More colours among the solid pixels than parts can take: the failure
// names their number, and no scene is left.
TEST_F(options_run, too_many_colours_are_counted) {
  png_test::image picture;
  picture.width = 301;
  picture.height = 1;
  picture.colour_type = 2;
  // A white top-left pixel, then 300 greys and blues that all differ from it.
  for (uint16_t x = 0; x < 301; ++x) {
    // Red and blue together number the pixels: x = 249 gives (249, 249, 0), x = 250 gives (0, 0,
    // 1) and x = 300 gives (50, 50, 1). No two are alike, and red stays below 250, so none is
    // white.
    const uint16_t red = x == 0 ? 255 : static_cast<uint16_t>(x % 250);
    const uint16_t blue = x == 0 ? 255 : static_cast<uint16_t>(x / 250);
    picture.samples.insert(picture.samples.end(), {red, red, blue});
  }
  write("many.png", png_test::encode(picture));
  const outcome refused = run({"--colours", "many.png", "many.pov"});
  EXPECT_EQ(refused.console, banner + "Reading and chopping png file...\n"
                                      "Error: The picture has 300 colours: give --colours=K to "
                                      "merge them into K\n");
  EXPECT_EQ(refused.exit_code, 255);
  EXPECT_EQ(entries(), (names{"many.png"}));
  EXPECT_EQ(run({"--colours=256", "many.png", "many.pov"}).exit_code, 0);
}

}  // namespace
