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

struct scan_case {
  const char* what;
  std::vector<std::string> arguments;  // after the program's name
  int position;  // where the scan stopped: past a rejected option
  bool rejected;
  bool usage;
  int smooth_level;
  int nested_bounds;
};

void PrintTo(const scan_case& c, std::ostream* os) { *os << c.what; }

// An absolute path that exists and is not a directory.
const std::string existing_file = QUILTRA_SOURCE_DIR "/CMakeLists.txt";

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
  std::vector<const char*> argv{"quiltra"};
  for (const std::string& argument : c.arguments) argv.push_back(argument.c_str());
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);

  const quiltra::option_scan scan = quiltra::scan_options(argc, argv.data());
  EXPECT_EQ(scan.position, c.position);
  EXPECT_EQ(scan.rejected, c.rejected);
  EXPECT_EQ(quiltra::usage_needed(scan, argc), c.usage);
  EXPECT_EQ(scan.settings.smooth_level, c.smooth_level);
  EXPECT_EQ(scan.settings.nested_bounds, c.nested_bounds);
}

INSTANTIATE_TEST_SUITE_P(cases, option_scan_test, testing::ValuesIn(scan_cases),
                         [](const testing::TestParamInfo<scan_case>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p != '\0'; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

}  // namespace
