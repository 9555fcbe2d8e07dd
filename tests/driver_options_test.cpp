// SPDX-License-Identifier: GPL-3.0-or-later
// The option scan: which arguments are options, what they set, where the
// file names start and when the usage text is due.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "driver/options.h"

namespace {

// The scan of arguments after the program's name.
quiltra::option_scan scan_arguments(const std::vector<std::string>& arguments) {
  // The vector borrows its pointers from the caller's strings, which outlive the call. The
  // program's name takes index 0, so the positions in the tables count from 1: position 1 is the
  // first argument.
  std::vector<const char*> argv{"quiltra"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  // The count is taken before the null pointer goes in, so that argv looks as main receives it:
  // argv[argc] is null and argc leaves it out.
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);
  return quiltra::scan_options(argc, argv.data());
}

// A case's description as a test name.
std::string case_name(const char* what) {
  // GoogleTest wants names of letters, digits and underscores, unique within a suite. Every other
  // byte becomes an underscore, so "/S alone is rejected" gives _S_alone_is_rejected. Two
  // descriptions that differ only in punctuation or spaces would therefore collide.
  std::string name;
  for (const char* p = what; *p != '\0'; ++p) {
    // The cast matters because std::isalnum is undefined for a negative char other than EOF, and a
    // byte above 127 can be one.
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

// One command line and all that the scan must report for it. The description doubles as the test's
// name, so it has to stay distinct after case_name.
struct scan_case {
  const char* what;
  std::vector<std::string> arguments;  // after the program's name
  int position;  // where the scan stopped: past a rejected option
  bool rejected;
  // Expected true where the scan rejected an option or fewer than two arguments are left for the
  // file names. {"/N", "a.gif"} has argc 3 and stops at 2, which leaves one name, so usage is due.
  bool usage;
  // The code of the character after S minus that of '0', with no upper limit at 9: 'a' gives 97 -
  // 48 = 49 and byte 0x7f gives 127 - 48 = 79. A negative result is rejected, as for '-', 45 - 48
  // = -3, or for the terminator of a bare /S.
  int smooth_level;
  int nested_bounds;
};

// GoogleTest finds this overload through the type's namespace and prints the description in a
// failure in place of the struct's bytes, so it has to stay in the same namespace as scan_case.
void PrintTo(const scan_case& c, std::ostream* os) { *os << c.what; }

// An absolute path that exists and is not a directory.
const std::string existing_file = QUILTRA_SOURCE_DIR "/CMakeLists.txt";

// The table copies existing_file while it is initialised, so it must stay below that string's
// definition. Some rows also rest on the file system: /dev/null has to exist, /tmp has to be a
// directory, and the paths with "missing" in them must not exist. An argument that starts with a
// slash is a name only if it exists and is not a directory; otherwise its second character is read
// as an option letter.
const scan_case scan_cases[] = {
    {"no arguments", {}, 1, false, true, 0, 0},
    {"one name", {"a.gif"}, 1, false, true, 0, 0},
    {"two names", {"a.gif", "b.dat"}, 1, false, false, 0, 0},
    {"one name after an option", {"/N", "a.gif"}, 2, false, true, 0, 1},
    {"an option after the names is ignored", {"a.gif", "b.dat", "/N"}, 1, false, false, 0, 0},
    {"an option between the names is the scene name", {"a.gif", "/N", "b.dat"}, 1, false, false,
     0, 0},
    {"a name beginning with / is an option letter", {"/x.gif", "b.dat"}, 2, true, true, 0, 0},
    {"small s", {"/s5", "a", "b"}, 2, false, false, 5, 0},
    {"capital S", {"/S5", "a", "b"}, 2, false, false, 5, 0},
    {"only the first character counts", {"/S5x", "a", "b"}, 2, false, false, 5, 0},
    {"two digits give the first", {"/S12", "a", "b"}, 2, false, false, 1, 0},
    {"/S alone is rejected", {"/S", "a", "b"}, 2, true, true, 0, 0},
    {"a letter counts by its code", {"/Sa", "a", "b"}, 2, false, false, 49, 0},
    {"a negative level is rejected", {"/S-", "a", "b"}, 2, true, true, 0, 0},
    {"a byte above 127 is negative", {"/S\xc8", "a", "b"}, 2, true, true, 0, 0},
    {"the last byte below 128 is accepted", {"/S\x7f", "a", "b"}, 2, false, false, 79, 0},
    {"'0' is level 0", {"/S0", "a", "b"}, 2, false, false, 0, 0},
    {"small n", {"/n", "a", "b"}, 2, false, false, 0, 1},
    {"capital N", {"/N", "a", "b"}, 2, false, false, 0, 1},
    {"anything after N is ignored", {"/Nested", "a", "b"}, 2, false, false, 0, 1},
    {"N twice", {"/N", "/n", "a", "b"}, 3, false, false, 0, 1},
    {"a later S overrides", {"/S3", "/S7", "a", "b"}, 3, false, false, 7, 0},
    {"both options", {"/S2", "/N", "a", "b"}, 3, false, false, 2, 1},
    {"a lone slash is rejected", {"/", "a", "b"}, 2, true, true, 0, 0},
    {"a rejection ends the scan", {"/N", "/q", "/S4", "a", "b"}, 3, true, true, 0, 1},
    {"an empty argument is a name", {"", "b"}, 1, false, false, 0, 0},
    {"an absolute path of an existing file is the GIF name", {"/S3", existing_file, "b"}, 2,
     false, false, 3, 0},
    {"an existing device is a file too", {"/dev/null", "b"}, 1, false, false, 0, 0},
    {"an absolute path that does not exist is an option", {"/xyz-missing.gif", "b"}, 2, true,
     true, 0, 0},
    {"a missing path can still read as /N", {"/Nowhere-missing.gif", "a", "b"}, 2, false, false,
     0, 1},
    {"a directory is not a file name", {"/tmp", "a", "b"}, 2, true, true, 0, 0},
};

class option_scan_test : public testing::TestWithParam<scan_case> {};

TEST_P(option_scan_test, settings_position_and_usage) {
  const scan_case& c = GetParam();
  // One more than the arguments, for the program's name: the same count that scan_arguments hands
  // to the scan, which usage_needed must be given too.
  const int argc = static_cast<int>(c.arguments.size()) + 1;
  const quiltra::option_scan scan = scan_arguments(c.arguments);
  EXPECT_EQ(scan.position, c.position);
  EXPECT_EQ(scan.rejected, c.rejected);
  EXPECT_EQ(quiltra::usage_needed(scan, argc), c.usage);
  // The settings are compared for rejected rows too. A refused level must leave 0 behind, while
  // options accepted before the rejection keep their effect: /N /q /S4 ends with nested_bounds 1
  // and smooth_level 0, as /S4 is not reached.
  EXPECT_EQ(scan.settings.smooth_level, c.smooth_level);
  EXPECT_EQ(scan.settings.nested_bounds, c.nested_bounds);
}

INSTANTIATE_TEST_SUITE_P(cases, option_scan_test, testing::ValuesIn(scan_cases),
                         [](const testing::TestParamInfo<scan_case>& info) {
                           return case_name(info.param.what);
                         });

// Long options: what each one sets, and the one line that refuses what
// does not fit. The model expected is built from a classic one.
struct long_case {
  const char* what;
  std::vector<std::string> arguments;
  // The whole line is compared, including the quoted value. An option given without its value has
  // a shorter line, with no "not '...'" at the end.
  const char* complaint;  // empty: accepted
  // Compared only in accepted rows; the {} beside a complaint is a filler.
  quiltra::model_settings model;
  // After a refused option this is the index past it. For a clash between two options it is past
  // both, as with --pixel=1 --width=60, which gives 3. A double dash counts as an argument read,
  // so {"--", "/N", "b"} gives 2 and /N is a name.
  int position;
};

void PrintTo(const long_case& c, std::ostream* os) { *os << c.what; }

// Starting from a value-initialised model, the change names only the fields an option should set,
// and all others are expected at their defaults. The parameter is a plain function pointer: a
// generic lambda converts to it, but one with captures would not.
quiltra::model_settings with(void (*change)(quiltra::model_settings&)) {
  quiltra::model_settings model{};
  change(model);
  return model;
}

// Lengths are expected in millimetres whatever unit was typed: 6cm is 60 and 0.5in is 0.5 * 25.4 =
// 12.7. The slash options in mixed rows go to the scan's settings, which this suite does not
// compare.
const long_case long_cases[] = {
    {"colours alone", {"--colours", "a", "b"}, "", with([](auto& m) { m.colours = true; }), 2},
    {"colors is the same", {"--colors", "a", "b"}, "", with([](auto& m) { m.colours = true; }), 2},
    {"colours with a count",
     {"--colours=12", "a", "b"},
     "",
     with([](auto& m) {
       m.colours = true;
       // The bare --colours rows leave this field at its default, so the limit changes only when a
       // count is given.
       m.colour_limit = 12;
     }),
     2},
    {"colours 256", {"--colours=256", "a", "b"}, "", with([](auto& m) {
       m.colours = true;
       // The largest count accepted; 257 is refused in the next row.
       m.colour_limit = 256;
     }), 2},
    {"colours 257", {"--colours=257", "a", "b"},
     "--colours needs a whole number from 1 to 256, not '257'", {}, 2},
    {"colours 0", {"--colours=0", "a", "b"}, "--colours needs a whole number from 1 to 256, not '0'",
     {}, 2},
    {"colours x", {"--colours=x", "a", "b"}, "--colours needs a whole number from 1 to 256, not 'x'",
     {}, 2},
    {"colours empty", {"--colours=", "a", "b"}, "--colours needs a whole number from 1 to 256, not ''",
     {}, 2},
    {"colours signed", {"--colours=+3", "a", "b"},
     "--colours needs a whole number from 1 to 256, not '+3'", {}, 2},
    {"unknown", {"--colr", "a", "b"}, "Unknown option --colr", {}, 2},
    {"unknown with a value", {"--colr=3", "a", "b"}, "Unknown option --colr", {}, 2},
    {"a single dash is a file name", {"-colours", "b"}, "", {}, 1},
    {"invert", {"--invert", "a", "b"}, "", with([](auto& m) { m.invert = true; }), 2},
    {"invert takes no value", {"--invert=yes", "a", "b"}, "--invert takes no value", {}, 2},
    {"threshold as a fraction", {"--threshold=0.45", "a", "b"}, "", with([](auto& m) {
       m.has_threshold = true;
       m.threshold = 0.45;
     }), 2},
    {"threshold as a percentage", {"--threshold=45%", "a", "b"}, "", with([](auto& m) {
       m.has_threshold = true;
       // The percentage is divided by 100, so 45% and 0.45 have to give the same model.
       m.threshold = 0.45;
     }), 2},
    {"threshold 1", {"--threshold=1", "a", "b"}, "", with([](auto& m) {
       m.has_threshold = true;
       // The upper end is included: 1 is accepted, 1.5 and 101% are not.
       m.threshold = 1;
     }), 2},
    {"threshold above 1", {"--threshold=1.5", "a", "b"},
     "--threshold needs a number from 0 to 1 or a percentage, not '1.5'", {}, 2},
    {"threshold above 100%", {"--threshold=101%", "a", "b"},
     "--threshold needs a number from 0 to 1 or a percentage, not '101%'", {}, 2},
    {"threshold negative", {"--threshold=-0.1", "a", "b"},
     "--threshold needs a number from 0 to 1 or a percentage, not '-0.1'", {}, 2},
    {"threshold without a value", {"--threshold", "a", "b"},
     "--threshold needs a number from 0 to 1 or a percentage", {}, 2},
    {"despeckle", {"--despeckle=20", "a", "b"}, "", with([](auto& m) { m.despeckle = 20; }), 2},
    {"despeckle 0", {"--despeckle=0", "a", "b"}, "--despeckle needs a whole number from 1 up, not '0'",
     {}, 2},
    {"despeckle fraction", {"--despeckle=2.5", "a", "b"},
     "--despeckle needs a whole number from 1 up, not '2.5'", {}, 2},
    {"width in mm by default", {"--width=60", "a", "b"}, "", with([](auto& m) { m.width = 60; }), 2},
    {"width in mm", {"--width=60mm", "a", "b"}, "", with([](auto& m) { m.width = 60; }), 2},
    {"height in cm", {"--height=6cm", "a", "b"}, "", with([](auto& m) { m.height = 60; }), 2},
    {"pixel in inches", {"--pixel=0.5in", "a", "b"}, "", with([](auto& m) { m.pixel = 12.7; }), 2},
    {"thickness with an exponent", {"--thickness=2.5e1", "a", "b"}, "",
     with([](auto& m) { m.thickness = 25; }), 2},
    {"base below 1", {"--base=0.4", "a", "b"}, "", with([](auto& m) { m.base = 0.4; }), 2},
    {"width and height", {"--width=60", "--height=20", "a", "b"}, "", with([](auto& m) {
       m.width = 60;
       // Width and height may be given together; it is --pixel that excludes either of them.
       m.height = 20;
     }), 3},
    {"a zero length", {"--width=0", "a", "b"},
     "--width needs a length above 0 (mm, cm or in), not '0'", {}, 2},
    {"an unknown unit", {"--width=6ft", "a", "b"},
     "--width needs a length above 0 (mm, cm or in), not '6ft'", {}, 2},
    {"a unit alone", {"--thickness=mm", "a", "b"},
     "--thickness needs a length above 0 (mm, cm or in), not 'mm'", {}, 2},
    {"a space before the unit", {"--base=2 mm", "a", "b"},
     "--base needs a length above 0 (mm, cm or in), not '2 mm'", {}, 2},
    {"infinity", {"--pixel=inf", "a", "b"}, "--pixel needs a length above 0 (mm, cm or in), not 'inf'",
     {}, 2},
    {"too large for a double", {"--width=1e400", "a", "b"},
     "--width needs a length above 0 (mm, cm or in), not '1e400'", {}, 2},
    {"pixel with width", {"--pixel=1", "--width=60", "a", "b"},
     "--pixel cannot be given with --width or --height", {}, 3},
    {"trace", {"--trace", "a", "b"}, "", with([](auto& m) { m.trace = true; }), 2},
    {"trace with a smooth level", {"/S2", "--trace", "a", "b"},
     "--trace cannot be given with a smooth level (/S1 to /S9): both round", {}, 3},
    {"trace at level 0", {"/S0", "--trace", "a", "b"}, "", with([](auto& m) { m.trace = true; }),
     3},
    {"mixed with slash options in any order", {"--invert", "/N", "--despeckle=3", "/S1", "a", "b"},
     "", with([](auto& m) {
       m.invert = true;
       m.despeckle = 3;
     }), 5},
    {"a later value overrides", {"--colours=3", "--colours=5", "a", "b"}, "", with([](auto& m) {
       m.colours = true;
       // The last count wins, yet both options are counted in the position.
       m.colour_limit = 5;
     }), 3},
    {"double dash ends the options", {"--invert", "--", "--weird.gif", "b"}, "",
     with([](auto& m) { m.invert = true; }), 3},
    {"double dash keeps a slash name", {"--", "/N", "b"}, "", {}, 2},
    {"a long option after the picture", {"a", "--colours", "b"},
     "--colours: options go before the picture file name", {}, 1},
};

class long_option_test : public testing::TestWithParam<long_case> {};

TEST_P(long_option_test, sets_the_model_or_complains) {
  const long_case& c = GetParam();
  const quiltra::option_scan scan = scan_arguments(c.arguments);
  EXPECT_EQ(scan.complaint, c.complaint);
  // The complaint and the flag must agree: a long option is refused exactly when there is a line
  // to print.
  EXPECT_EQ(scan.rejected, *c.complaint != '\0');
  EXPECT_EQ(scan.position, c.position);
  // Nothing is asked of the model after a refusal, which may already hold the options read before
  // it.
  if (*c.complaint == '\0') {
    EXPECT_TRUE(scan.model == c.model);
  }
}

INSTANTIATE_TEST_SUITE_P(cases, long_option_test, testing::ValuesIn(long_cases),
                         [](const testing::TestParamInfo<long_case>& info) {
                           return case_name(info.param.what);
                         });

// Which long options a scene kind refuses, named by the scene file.
TEST(long_option_refusal, follows_the_scene_kind) {
  using quiltra::scene_language;
  // These scans are filled in by hand, without parsing, so that the refusal is shown to depend on
  // the model and the scene kind alone.
  quiltra::option_scan colours{};
  colours.model.colours = true;
  quiltra::option_scan sized{};
  sized.model.thickness = 2;
  quiltra::option_scan traced{};
  traced.model.trace = true;
  // Three options that change which pixels are solid, set together; neither the DKB nor the STL
  // scene may refuse them.
  quiltra::option_scan solid_rules{};
  solid_rules.model.invert = true;
  solid_rules.model.has_threshold = true;
  solid_rules.model.despeckle = 4;
  const struct {
    // A reference to one of the scans above, which therefore have to outlive the table.
    const quiltra::option_scan& scan;
    scene_language language;
    // Empty where the scene kind accepts the options. Colours are refused for both DKB and STL, a
    // thickness or a trace for DKB only.
    const char* refusal;
  } cases[] = {
      {colours, scene_language::dkb, "--colours needs a .pov, .obj or .3mf scene"},
      {colours, scene_language::stl, "--colours needs a .pov, .obj or .3mf scene"},
      {colours, scene_language::pov, ""},
      {colours, scene_language::obj, ""},
      {colours, scene_language::threemf, ""},
      {sized, scene_language::dkb, "--thickness needs a .pov, .stl, .obj or .3mf scene"},
      {sized, scene_language::stl, ""},
      {sized, scene_language::pov, ""},
      {traced, scene_language::dkb, "--trace needs a .pov, .stl, .obj or .3mf scene"},
      {traced, scene_language::threemf, ""},
      {solid_rules, scene_language::dkb, ""},
      {solid_rules, scene_language::stl, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    EXPECT_EQ(quiltra::refusal_for_scene(c.scan, c.language), c.refusal);
  }
}

}  // namespace
