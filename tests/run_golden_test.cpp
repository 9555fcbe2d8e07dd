// SPDX-License-Identifier: GPL-3.0-or-later
// Whole runs of the built program on small pictures, each scene compared
// byte for byte with a file in tests/golden. A picture is kept there as
// text (one line per row, '.' colour 0, a digit that colour) and turned
// into a GIF here; each golden file was checked line by line by hand.
//
// When a scene differs, the test names the first differing line and
// leaves the whole scene in golden-actual/ under the working directory.
// Do not copy it over the golden file without reading the difference.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/console_texts.h"
#include "support/gif_builder.h"
#include "support/program_runner.h"

namespace {

namespace fs = std::filesystem;

const fs::path golden_dir = fs::path(QUILTRA_SOURCE_DIR) / "tests" / "golden";

const std::string& success_console = quiltra_test::success;

std::string read_file(const fs::path& path) { return quiltra_test::read_file(path.string()); }

// The picture text as a GIF of 256 colours; an empty result when the text
// is not a rectangle.
gif_test::bytes picture_gif(const fs::path& path) {
  std::istringstream text(read_file(path));
  std::vector<std::string> rows;
  for (std::string row; std::getline(text, row);) rows.push_back(row);
  if (rows.empty()) return {};
  for (const std::string& row : rows) {
    if (row.size() != rows[0].size()) return {};
  }
  return gif_test::simple_gif(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
                              gif_test::picture(rows));
}

struct program_result {
  std::string console;
  int exit_code;
};

// For the shell: every argument in single quotes (none holds one).
std::string quoted(const std::string& text) {
  std::string out = "'";
  out += text;
  out += '\'';
  return out;
}

program_result run_program(const std::vector<std::string>& arguments) {
  std::string command = quoted(QUILTRA_BINARY);
  for (const std::string& a : arguments) {
    command += ' ';
    command += quoted(a);
  }
  program_result result{"", -1};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    result.console.append(buffer, got);
  }
  const int status = ::pclose(pipe);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

// Where two texts first part, line by line, for the failure message.
std::string first_difference(const std::string& expected, const std::string& actual) {
  std::istringstream want(expected);
  std::istringstream got(actual);
  std::string want_line;
  std::string got_line;
  for (int line = 1;; ++line) {
    const bool more_wanted = static_cast<bool>(std::getline(want, want_line));
    const bool more_got = static_cast<bool>(std::getline(got, got_line));
    if (!more_wanted && !more_got) return "the texts differ only in their last newline";
    if (more_wanted != more_got || want_line != got_line) {
      return "line " + std::to_string(line) +
             ":\n  golden: " + (more_wanted ? testing::PrintToString(want_line) : "(end of file)") +
             "\n  actual: " + (more_got ? testing::PrintToString(got_line) : "(end of file)");
    }
  }
}

struct golden_case {
  const char* picture;               // tests/golden/<picture>.txt
  std::vector<std::string> options;  // given before the file names
  const char* scene;                 // tests/golden/<scene>
  const char* purpose;
};

const golden_case golden_cases[] = {
    {"l",
     {},
     "l.dat",
     "An L of three pixels, no options: the whole preamble, a 2 by 3 test object, the "
     "centring of a row of two and a column of two, and the root's bounds."},
    {"l",
     {"/S1"},
     "l_s1.dat",
     "The L at /S1: a row and a column of two are each two disks with no box between, and "
     "the root's box grows by 2 x s."},
    {"l",
     {"/S1", "/N"},
     "l_s1.dat",
     "Two shapes are too few for any node to take, so /N changes nothing."},
    {"glyph",
     {"/S1"},
     "glyph_s1.dat",
     "Every smoothing case at once: a row of three, a column of three, a column of two, a "
     "2 by 3 block, a row of two and a lone pixel, in table order, in a picture 7 wide so "
     "that the centring moves by a half; one run mixes two colours."},
    {"glyph", {"/S2"}, "glyph_s2.dat", "The glyph at /S2: larger disks, cuts and bounds."},
    {"glyph",
     {"/N", "/S2"},
     "glyph_s2.dat",
     "With /N the root itself takes all six shapes, which must give the same file as the "
     "root taken by default."},
    {"ten_by_six",
     {"/N"},
     "ten_by_six_n.dat",
     "A 10 by 6 picture: five shapes in the top-left quadrant (one touching its right "
     "border) nest in node 1's block after the root's own six shapes."},
    {"ten_by_six",
     {"/S2", "/N"},
     "ten_by_six_s2_n.dat",
     "The same nesting at /S2: the bounds of a node other than the root grow by 2 x s."},
    {"corner",
     {"/N"},
     "corner_n.dat",
     "248 by 32: four shapes fill the top-left cell of the finest level (node 341), whose "
     "parent node 85 takes three more, and four fill the bottom-right one (node 1364, the "
     "walk's last); the root holds no shape and writes no object; the bounds print 7.75 + "
     "1.1 as 8.9, a centre of -116.25 as -116.3, and numbers of six characters."},
    {"empty",
     {"/N"},
     "empty.dat",
     "No solid pixel in a 4 by 3 image, with /N that finds nothing to sort: negative sizes "
     "in the test object, and a root block without an object or bounds."},
};

// The name of a case: its golden file's stem and its options, such as
// glyph_s2_N_S2; also the name of the scene left in golden-actual/.
std::string case_name(const golden_case& c) {
  std::string name = fs::path(c.scene).stem().string();
  for (const std::string& option : c.options) {
    name += '_';
    name += option.substr(1);
  }
  return name;
}

void PrintTo(const golden_case& c, std::ostream* os) { *os << case_name(c); }

class golden_run : public testing::TestWithParam<golden_case> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quiltra-golden-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

TEST_P(golden_run, scene_matches_its_golden_file) {
  const golden_case& c = GetParam();
  SCOPED_TRACE(c.purpose);
  const gif_test::bytes gif = picture_gif(golden_dir / (std::string(c.picture) + ".txt"));
  ASSERT_FALSE(gif.empty()) << "picture text missing or not a rectangle";
  const fs::path gif_path = dir_ / "in.gif";
  const fs::path scene_path = dir_ / "out.dat";
  {
    std::ofstream file(gif_path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(gif.data()), static_cast<std::streamsize>(gif.size()));
  }
  std::vector<std::string> arguments = c.options;
  arguments.push_back(gif_path.string());
  arguments.push_back(scene_path.string());

  const program_result result = run_program(arguments);
  EXPECT_EQ(result.console, success_console);
  EXPECT_EQ(result.exit_code, 0);

  const std::string golden = read_file(golden_dir / c.scene);
  ASSERT_FALSE(golden.empty()) << "golden file " << c.scene << " missing";
  const std::string scene = read_file(scene_path);
  if (scene != golden) {
    const fs::path actual_dir = fs::current_path() / "golden-actual";
    const fs::path actual = actual_dir / (case_name(c) + ".dat");
    fs::create_directories(actual_dir);
    std::ofstream(actual, std::ios::binary) << scene;
    ADD_FAILURE() << "scene differs from " << c.scene << " at " << first_difference(golden, scene)
                  << "\nwhole scene: " << actual.string();
  }
}

INSTANTIATE_TEST_SUITE_P(pictures, golden_run, testing::ValuesIn(golden_cases),
                         [](const testing::TestParamInfo<golden_case>& info) {
                           return case_name(info.param);
                         });

}  // namespace
