// SPDX-License-Identifier: GPL-3.0-or-later
// POV-Ray scenes rendered by POV-Ray itself: small pictures converted by
// the built program, rendered through a wrapper scene with an orthographic
// camera at one pixel per scene unit, and the red pixels of the render
// compared with the solid pixels of the GIF. Skipped where povray is not
// installed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/gif_builder.h"
#include "support/in_process.h"
#include "support/lettering.h"
#include "support/png_builder.h"

namespace {

namespace fs = std::filesystem;

bool povray_installed() {
  static const bool installed = std::system("command -v povray > /dev/null 2>&1") == 0;
  return installed;
}

int exit_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

// A picture as rows of text, '.' the background (the top-left pixel).
struct picture {
  std::vector<std::string> rows;

  int width() const { return static_cast<int>(rows[0].size()); }
  int height() const { return static_cast<int>(rows.size()); }
  bool solid(int x, int y) const {
    return x >= 0 && y >= 0 && x < width() && y < height() && rows[y][x] != '.';
  }
  gif_test::bytes gif() const {
    return gif_test::simple_gif(width(), height(), gif_test::picture(rows), 2);
  }
};

// Blobs of several colours, one with a hole, touching only at a corner,
// so that the chopper makes rows, columns, blocks and single pixels.
const picture blobs{{
    "...................",
    "...1111.......22...",
    "..111111.....2222..",
    "..11..11....222222.",
    "..111111.....2222..",
    "...1111.......22...",
    "........1..........",
    ".........2.....1...",
    "...22222222...111..",
    "....222222.....1...",
    "...................",
}};

// Lettering in a blocky font: thin strokes, serifs and counters.
const picture lettering{{
    "......................",
    ".1111...111..1...1....",
    ".1...1.1...1.1...1....",
    ".1...1.1...1.1...1..1.",
    ".1111..1...1..1.1.....",
    ".1.....1...1..1.1.....",
    ".1......111....1....1.",
    "......................",
}};

// Every other pixel solid, odd in both sizes: single pixels only, whose
// disks overlap their neighbours' when smoothed.
const picture checkerboard{{
    ".1.1.1.1.",
    "1.1.1.1.1",
    ".1.1.1.1.",
    "1.1.1.1.1",
    ".1.1.1.1.",
    "1.1.1.1.1",
    ".1.1.1.1.",
}};

// One solid pixel: the picture is a single solid, not a union.
const picture one_pixel{{
    "....",
    "..1.",
    "....",
}};

const picture blank{{
    ".........",
    ".........",
    ".........",
}};

// A page of lettering, 1201 x 961: the word QUILTRA over and over in a
// 5 x 7 font on cells of 6 x 8 pixels, each line shifted by three letters,
// in two colours. Some 120,000 rectangles, far more than a DKB scene holds.
picture lettering_page() {
  constexpr int columns = 200;
  constexpr int lines = 120;
  picture page;
  page.rows.assign(1 + 8 * lines, std::string(1 + 6 * columns, '.'));
  for (int line = 0; line < lines; ++line) {
    for (int column = 0; column < columns; ++column) {
      const int letter = (line * 3 + column) % 7;
      const char colour = column % 2 == 0 ? '1' : '2';
      for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 5; ++x) {
          if (quiltra_test::quiltra_glyphs[letter][y][x] == '#') page.rows[1 + 8 * line + y][1 + 6 * column + x] = colour;
        }
      }
    }
  }
  return page;
}

struct rgb_image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;  // red, green, blue per pixel

  bool red(int x, int y) const {
    const unsigned char* p = &pixels[3 * (y * width + x)];
    return p[0] > 50 && p[1] < 20 && p[2] < 20;
  }
  bool black(int x, int y) const {
    const unsigned char* p = &pixels[3 * (y * width + x)];
    return p[0] < 20 && p[1] < 20 && p[2] < 20;
  }
};

// A binary PPM (P6, 8 bits) with the comment lines POV-Ray writes.
bool read_ppm(const std::string& bytes, rgb_image& image) {
  std::istringstream in(bytes);
  std::string magic;
  in >> magic;
  if (magic != "P6") return false;
  int numbers[3];
  for (int& n : numbers) {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      in >> std::ws;
    }
    in >> n;
  }
  if (!in || numbers[2] != 255) return false;
  in.get();
  image.width = numbers[0];
  image.height = numbers[1];
  image.pixels.resize(static_cast<size_t>(3 * image.width * image.height));
  in.read(reinterpret_cast<char*>(image.pixels.data()),
          static_cast<std::streamsize>(image.pixels.size()));
  return in.gcount() == static_cast<std::streamsize>(image.pixels.size());
}

class pov_render : public testing::Test {
 protected:
  void SetUp() override {
    if (!povray_installed()) GTEST_SKIP() << "povray is not installed: no POV-Ray render checks";
    std::string pattern = (fs::temp_directory_path() / "quiltra-pov-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // Converts the picture into picture.pov with the given options.
  void convert(const picture& pic, const std::string& options) {
    const gif_test::bytes gif = pic.gif();
    write_file(dir_ + "/picture.gif", std::string(gif.begin(), gif.end()));
    const std::string command = "cd '" + dir_ + "' && '" + QUILTRA_BINARY + "' " + options +
                                " picture.gif picture.pov > console.txt";
    ASSERT_EQ(exit_status(std::system(command.c_str())), 0) << read_file(dir_ + "/console.txt");
  }

  // Renders one declared object of picture.pov on a canvas of the GIF's
  // size and a margin of `margin` pixels, so that canvas pixel (x, y) is
  // GIF pixel (x - margin, y - margin). The scene's origin is the centre
  // of the solid pixels' bounding box.
  void render(const picture& pic, const char* object, int margin, rgb_image& image) {
    int min_x = pic.width(), max_x = -1, min_y = pic.height(), max_y = -1;
    for (int y = 0; y < pic.height(); ++y) {
      for (int x = 0; x < pic.width(); ++x) {
        if (!pic.solid(x, y)) continue;
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
      }
    }
    if (max_x < 0) min_x = max_x = min_y = max_y = 0;  // blank: any centre will do
    const int canvas_width = pic.width() + 2 * margin;
    const int canvas_height = pic.height() + 2 * margin;
    // The canvas centre in scene units, y upwards.
    const double centre_x = pic.width() / 2.0 - (min_x + max_x + 1) / 2.0;
    const double centre_y = (min_y + max_y + 1) / 2.0 - pic.height() / 2.0;
    std::ostringstream scene;
    scene << "#version 3.7;\n"
          << "global_settings { assumed_gamma 1.0 }\n"
          << "#include \"picture.pov\"\n"
          << "camera {\n"
          << "\torthographic\n"
          << "\tlocation <" << centre_x << ", " << centre_y << ", -100>\n"
          << "\tdirection <0, 0, 1>\n"
          << "\tright <" << canvas_width << ", 0, 0>\n"
          << "\tup <0, " << canvas_height << ", 0>\n"
          << "}\n"
          << "light_source { <" << centre_x << ", " << centre_y
          << ", -1000> color rgb <1, 1, 1> }\n"
          << "object { " << object << " }\n";
    write_file(dir_ + "/render.pov", scene.str());
    const std::string command = "cd '" + dir_ + "' && povray +Irender.pov +Orender.ppm +FP +W" +
                                std::to_string(canvas_width) + " +H" +
                                std::to_string(canvas_height) + " -A +WT1 -D > povray.txt 2>&1";
    const int status = exit_status(std::system(command.c_str()));
    const std::string log = read_file(dir_ + "/povray.txt");
    ASSERT_EQ(status, 0) << log;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      const bool complaint = line.find("Warning:") != std::string::npos ||
                             line.find("warning:") != std::string::npos ||
                             line.find("Error") != std::string::npos ||
                             line.find("error") != std::string::npos;
      EXPECT_FALSE(complaint) << line;
    }
    ASSERT_TRUE(read_ppm(read_file(dir_ + "/render.ppm"), image));
    ASSERT_EQ(image.width, canvas_width);
    ASSERT_EQ(image.height, canvas_height);
  }

  std::string dir_;
};

// Every pixel is red or black; red exactly where the solid pixels are, or
// covering them and no further than `reach` pixels (in x and y) away.
void expect_pixels(const picture& pic, const rgb_image& image, int margin, int reach) {
  int wrong = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const int gx = x - margin;
      const int gy = y - margin;
      bool near = false;
      for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) near = near || pic.solid(gx + dx, gy + dy);
      }
      const bool red = image.red(x, y);
      const bool ok = (red || image.black(x, y)) && (!pic.solid(gx, gy) || red) && (!red || near);
      if (!ok && ++wrong <= 10) {
        ADD_FAILURE() << "pixel " << gx << ", " << gy << (red ? " is red" : " is not red")
                      << (pic.solid(gx, gy) ? ", solid in the GIF" : ", background in the GIF");
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

struct render_case {
  const char* name;
  const picture* pic;
  const char* options;
  int reach;  // 0: the render is the GIF's solid pixels exactly
};

void PrintTo(const render_case& c, std::ostream* out) { *out << c.name; }

class pov_picture : public pov_render, public testing::WithParamInterface<render_case> {};

TEST_P(pov_picture, red_pixels_follow_the_solid_pixels) {
  const render_case& c = GetParam();
  convert(*c.pic, c.options);
  if (HasFatalFailure()) return;
  const int margin = 3;
  rgb_image image;
  render(*c.pic, "quiltra_object", margin, image);
  expect_pixels(*c.pic, image, margin, c.reach);
}

// At /S0 the boxes cover the pixels exactly; a smooth level grows every
// shape by half of it on each side, so /S2 reaches one pixel further.
const render_case render_cases[] = {
    {"blobs_S0", &blobs, "/S0", 0},
    {"blobs_N", &blobs, "/N", 0},
    {"blobs_S1", &blobs, "/S1", 1},
    {"blobs_S2", &blobs, "/S2", 1},
    {"blobs_N_S2", &blobs, "/N /S2", 1},
    {"lettering_S0", &lettering, "/S0", 0},
    {"lettering_N", &lettering, "/N", 0},
    {"lettering_S2", &lettering, "/S2", 1},
    {"checkerboard_S0", &checkerboard, "/S0", 0},
    {"checkerboard_N", &checkerboard, "/N", 0},
    {"checkerboard_S2", &checkerboard, "/S2", 1},
    {"one_pixel_S0", &one_pixel, "/S0", 0},
    {"one_pixel_S2", &one_pixel, "/S2", 1},
};

INSTANTIATE_TEST_SUITE_P(pictures, pov_picture, testing::ValuesIn(render_cases),
                         [](const testing::TestParamInfo<render_case>& info) {
                           return std::string(info.param.name);
                         });

// A picture far past the DKB scene's 3999 rectangles: its POV-Ray scene
// renders to exactly its solid pixels, and a DKB scene of it is refused.
TEST_F(pov_render, a_page_of_lettering_beyond_the_dkb_limit) {
  const picture page = lettering_page();
  convert(page, "/S0");
  if (HasFatalFailure()) return;
  const std::string scene = read_file(dir_ + "/picture.pov");
  size_t boxes = 0;
  for (size_t at = 0; (at = scene.find("\tbox {", at)) != std::string::npos; ++at) ++boxes;
  EXPECT_GT(boxes, 100000u);
  rgb_image image;
  render(page, "quiltra_object", 1, image);
  if (HasFatalFailure()) return;
  expect_pixels(page, image, 1, 0);

  const std::string command = "cd '" + dir_ + "' && '" + QUILTRA_BINARY +
                              "' /S0 picture.gif picture.dat > console.txt";
  EXPECT_EQ(exit_status(std::system(command.c_str())), 255);
  const std::string console = read_file(dir_ + "/console.txt");
  const std::string refused = "Error: The gif file is too complex\n";
  EXPECT_TRUE(console.size() >= refused.size() &&
              console.compare(console.size() - refused.size(), refused.size(), refused) == 0)
      << console;
  EXPECT_FALSE(fs::exists(dir_ + "/picture.dat"));
}

// The test object is the bounding box of the solid pixels.
TEST_F(pov_render, the_test_object_covers_the_bounding_box) {
  convert(lettering, "/S1");
  rgb_image image;
  const int margin = 2;
  render(lettering, "quiltra_test_object", margin, image);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const bool inside = x - margin >= 1 && x - margin <= 20 && y - margin >= 1 && y - margin <= 6;
      EXPECT_EQ(image.red(x, y), inside) << x - margin << ", " << y - margin;
    }
  }
}

// A picture without solid pixels still declares an object, which renders
// as nothing, also on the ray through the origin (odd canvas sizes).
TEST_F(pov_render, an_empty_picture_renders_nothing) {
  convert(blank, "/S2");
  rgb_image image;
  render(blank, "quiltra_object", 3, image);
  expect_pixels(blank, image, 3, 0);
}

// Sizes: POV-Ray's own bounding boxes of the declared objects, in
// millimetres, against the picture's pixels. The solids' box is centred on
// the origin and grown by half the smooth level a side; the plate covers
// the whole image on the +z side, where it lies around the solids.
struct extent_case {
  const char* name;
  const picture* pic;
  const char* options;
  double pixel_x, pixel_y, thickness, base;  // worked out by hand from the options
  int smooth;
};

void PrintTo(const extent_case& c, std::ostream* out) { *out << c.name; }

class pov_extent : public pov_render, public testing::WithParamInterface<extent_case> {
 protected:
  // min x, y, z, then max x, y, z, as POV-Ray bounds the object.
  std::vector<double> extent(const char* object) {
    write_file(dir_ + "/extent.pov",
               std::string("#version 3.7;\nglobal_settings { assumed_gamma 1.0 }\n") +
                   "#include \"picture.pov\"\n" +
                   "#declare Low = min_extent(" + object + ");\n#declare High = max_extent(" +
                   object + ");\n" +
                   "#debug concat(\"extent \", str(Low.x, 0, 9), \" \", str(Low.y, 0, 9), \" \", "
                   "str(Low.z, 0, 9), \" \", str(High.x, 0, 9), \" \", str(High.y, 0, 9), \" \", "
                   "str(High.z, 0, 9), \" \\n\")\n");
    const std::string command =
        "cd '" + dir_ + "' && povray +Iextent.pov -F -D +W1 +H1 > povray.txt 2>&1";
    EXPECT_EQ(exit_status(std::system(command.c_str())), 0);
    const std::string log = read_file(dir_ + "/povray.txt");
    std::vector<double> numbers;
    const size_t at = log.find("extent ");
    if (at == std::string::npos) {
      ADD_FAILURE() << log;
      return numbers;
    }
    // POV-Ray breaks long console lines; the numbers come through whole.
    std::istringstream in(log.substr(at + 7));
    double v;
    for (int i = 0; i < 6 && in >> v; ++i) numbers.push_back(v);
    EXPECT_EQ(numbers.size(), 6u) << log;
    return numbers;
  }
};

void expect_extent(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), 6u);
  static const char* const names[] = {"min x", "min y", "min z", "max x", "max y", "max z"};
  for (int i = 0; i < 6; ++i) {
    // POV-Ray keeps its bounding boxes in single precision.
    EXPECT_NEAR(got[i], want[i], 1e-5 * std::max(1.0, std::fabs(want[i]))) << names[i];
  }
}

TEST_P(pov_extent, the_object_measures_the_picture_in_millimetres) {
  const extent_case& c = GetParam();
  convert(*c.pic, c.options);
  if (HasFatalFailure()) return;
  const picture& pic = *c.pic;
  int min_x = pic.width(), max_x = -1, min_y = pic.height(), max_y = -1;
  for (int y = 0; y < pic.height(); ++y) {
    for (int x = 0; x < pic.width(); ++x) {
      if (!pic.solid(x, y)) continue;
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
  }
  const bool blank = max_x < 0;
  // The solids' centre, rows counted downwards; a blank picture's plate is
  // centred itself.
  const double centre_x = blank ? pic.width() / 2.0 : (min_x + max_x + 1) / 2.0;
  const double centre_y = blank ? pic.height() / 2.0 : (min_y + max_y + 1) / 2.0;
  const double grow = c.smooth / 2.0;
  const double half_thickness = c.thickness / 2;
  std::vector<double> want = {(min_x - grow - centre_x) * c.pixel_x,
                              (centre_y - (max_y + 1) - grow) * c.pixel_y,
                              -half_thickness,
                              (max_x + 1 + grow - centre_x) * c.pixel_x,
                              (centre_y - min_y + grow) * c.pixel_y,
                              half_thickness};
  if (!blank) {
    const std::vector<double> box = {(min_x - centre_x) * c.pixel_x,
                                     (centre_y - (max_y + 1)) * c.pixel_y,
                                     -half_thickness,
                                     (max_x + 1 - centre_x) * c.pixel_x,
                                     (centre_y - min_y) * c.pixel_y,
                                     half_thickness};
    SCOPED_TRACE("quiltra_test_object");
    expect_extent(extent("quiltra_test_object"), box);
  }
  if (c.base > 0) {
    // From the picture's back face on.
    const std::vector<double> plate = {-centre_x * c.pixel_x, (centre_y - pic.height()) * c.pixel_y,
                                       half_thickness,        (pic.width() - centre_x) * c.pixel_x,
                                       centre_y * c.pixel_y,  half_thickness + c.base};
    if (blank) want = plate;
    for (int i = 0; i < 3; ++i) want[i] = std::min(want[i], plate[i]);
    for (int i = 3; i < 6; ++i) want[i] = std::max(want[i], plate[i]);
  }
  SCOPED_TRACE("quiltra_object");
  expect_extent(extent("quiltra_object"), want);
}

// lettering is 22 x 8 pixels, blobs 19 x 11, one_pixel 4 x 3, blank 9 x 3.
const extent_case extent_cases[] = {
    {"width_keeps_pixels_square", &lettering, "--width=44", 2, 2, 2, 0, 0},
    {"height_in_centimetres", &lettering, "--height=0.4cm", 0.5, 0.5, 0.5, 0, 0},
    {"width_and_height_stretch", &blobs, "--width=9.5 --height=2.2in", 0.5, 5.08, 0.5, 0, 0},
    {"pixel_and_thickness", &blobs, "--pixel=0.3 --thickness=4", 0.3, 0.3, 4, 0, 0},
    {"thickness_alone", &lettering, "--thickness=2.5", 1, 1, 2.5, 0, 0},
    {"base_alone", &lettering, "--base=3", 1, 1, 1, 3, 0},
    {"everything", &blobs, "--width=38 --thickness=2 --base=1.5", 2, 2, 2, 1.5, 0},
    {"smooth_and_based", &lettering, "/S2 --pixel=0.5 --base=1", 0.5, 0.5, 0.5, 1, 2},
    {"smooth_past_the_plate", &one_pixel, "/S5 --pixel=2 --base=0.2", 2, 2, 2, 0.2, 5},
    {"colours_and_base", &blobs, "--colours --height=33 --thickness=1 --base=2", 3, 3, 1, 2, 0},
    {"blank_is_the_plate", &blank, "--width=18 --base=1", 2, 2, 2, 1, 0},
    // The traced curves stay inside the image, which the plate covers.
    {"traced_on_a_plate", &blobs, "--trace --width=38 --base=1.5", 2, 2, 2, 1.5, 0},
    {"traced_colours_on_a_plate", &blobs, "--trace --colours --pixel=0.5 --thickness=3 --base=1", 0.5,
     0.5, 3, 1, 0},
};

INSTANTIATE_TEST_SUITE_P(sizes, pov_extent, testing::ValuesIn(extent_cases),
                         [](const testing::TestParamInfo<extent_case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

// Colours: a scene of parts rendered flat (each part's texture emitting its
// colour, assumed_gamma 1.0), one pixel per pixel, gives every solid pixel
// the colour of its part exactly, in 8 bits, and the picture's background
// colour elsewhere. The scene is converted in-process with --colours.
namespace {

struct colour_render_case {
  const char* name;
  std::vector<uint8_t> file;
  int width;
  int height;
  uint16_t colour_limit;
};

// A drawing on white: two palette entries of one red, a second entry of
// the white inside it, holes of the background, lone pixels.
colour_render_case drawing_gif() {
  const std::vector<std::string> rows = {
      "..............", ".rrrRR..bbb...", ".rr..R.wwbb..k", ".RRwwR.w.bb...",
      "...ggg......k.", "..gg.gg..kkk..", "k............."};
  const std::string chars = ".rRbwgk";
  const uint32_t palette[8] = {0xffffff, 0xe02020, 0xe02020, 0x2040c0,
                               0xffffff, 0x20a040, 0x101010, 0};
  gif_test::bytes pixels;
  for (const std::string& row : rows) {
    for (char c : row) pixels.push_back(static_cast<uint8_t>(chars.find(c)));
  }
  gif_test::bytes table;
  for (uint32_t c : palette) {
    table.insert(table.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                               static_cast<uint8_t>(c)});
  }
  gif_test::gif_builder gif;
  gif.header("GIF89a", 14, 7, 0x82).raw(table).image_descriptor(14, 7).image_pixels(3, pixels).trailer();
  return {"drawing", gif.build(), 14, 7, 0};
}

// Noise of many colours in RGBA with soft alpha, whose colour is its RGB
// (an alpha of 0 is the background), merged into five parts or not.
colour_render_case noisy_png(uint16_t limit) {
  png_test::image image;
  image.width = 23;
  image.height = 13;
  image.colour_type = 6;
  uint32_t seed = 17;
  for (uint32_t i = 0; i < image.width * image.height; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t r = seed >> 8;
    const bool clear = i == 0 || (r & 7) == 0;
    image.samples.insert(image.samples.end(),
                         {static_cast<uint16_t>(r % 6 * 51), static_cast<uint16_t>(r / 7 % 4 * 85),
                          static_cast<uint16_t>(r / 31 % 3 * 127),
                          static_cast<uint16_t>(clear ? 0 : 40 + r / 97 % 216)});
  }
  return {limit == 0 ? "noise" : "noise merged", png_test::encode(image), 23, 13, limit};
}

TEST_F(pov_render, colour_parts_render_in_their_own_colours) {
  for (const colour_render_case& c : {drawing_gif(), noisy_png(0), noisy_png(5)}) {
    SCOPED_TRACE(c.name);
    quiltra::model_settings model{};
    model.colours = true;
    model.colour_limit = c.colour_limit;
    const quiltra_test::converted run = quiltra_test::convert_with(c.file, model);
    ASSERT_GE(run.status, 0) << run.console;
    write_file(dir_ + "/picture.pov", run.scene);
    const quiltra::colour_parts& parts = run.run->parts;
    ASSERT_GT(parts.count, 1u);

    // Which part covers each pixel, from the tables the scene was written from.
    const quiltra::shape_state& silhouette = run.run->shapes;
    std::vector<int> part_at(static_cast<size_t>(c.width * c.height), -1);
    for (uint32_t p = 0; p < parts.count; ++p) {
      const quiltra::shape_table& shapes = *parts.part[p].shapes;
      for (uint32_t i = 0; i < shapes.shape_count; ++i) {
        const long left = std::lround(shapes.x[i] + double(silhouette.offset_x) - shapes.width[i] * 0.5);
        const long last = std::lround(-(shapes.y[i] + double(silhouette.offset_y) + 1.0 - shapes.height[i] * 0.5));
        for (long y = last - shapes.height[i] + 1; y <= last; ++y) {
          for (long x = left; x < left + shapes.width[i]; ++x) part_at[static_cast<size_t>(y * c.width + x)] = static_cast<int>(p);
        }
      }
    }
    int min_x = c.width, max_x = -1, min_y = c.height, max_y = -1;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        if (part_at[static_cast<size_t>(y * c.width + x)] < 0) continue;
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
      }
    }
    const uint32_t background = parts.background;
    auto srgb = [](uint32_t colour) {
      std::ostringstream text;
      text << "<" << (colour >> 16) / 255.0 << ", " << (colour >> 8 & 0xff) / 255.0 << ", "
           << (colour & 0xff) / 255.0 << ">";
      return text.str();
    };
    const double centre_x = c.width / 2.0 - (min_x + max_x + 1) / 2.0;
    const double centre_y = (min_y + max_y + 1) / 2.0 - c.height / 2.0;
    std::ostringstream scene;
    scene << "#version 3.7;\n"
          << "global_settings { assumed_gamma 1.0 }\n"
          << "#declare quiltra_finish = finish { emission 1 diffuse 0 ambient 0 }\n"
          << "#include \"picture.pov\"\n"
          << "background { color srgb " << srgb(background) << " }\n"
          << "camera {\n\torthographic\n"
          << "\tlocation <" << centre_x << ", " << centre_y << ", -100>\n"
          << "\tdirection <0, 0, 1>\n"
          << "\tright <" << c.width << ", 0, 0>\n"
          << "\tup <0, " << c.height << ", 0>\n}\n"
          << "object { quiltra_object }\n";
    write_file(dir_ + "/render.pov", scene.str());
    const std::string command = "cd '" + dir_ + "' && povray +Irender.pov +Orender.ppm +FP +W" +
                                std::to_string(c.width) + " +H" + std::to_string(c.height) +
                                " -A +WT1 -D > povray.txt 2>&1";
    ASSERT_EQ(exit_status(std::system(command.c_str())), 0) << read_file(dir_ + "/povray.txt");
    rgb_image image;
    ASSERT_TRUE(read_ppm(read_file(dir_ + "/render.ppm"), image));
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    int wrong = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const int part = part_at[static_cast<size_t>(y * c.width + x)];
        const uint32_t want = part < 0 ? background : parts.part[part].colour;
        const unsigned char* got = &image.pixels[3 * static_cast<size_t>(y * c.width + x)];
        const uint32_t seen = uint32_t{got[0]} << 16 | uint32_t{got[1]} << 8 | got[2];
        if (seen != want && ++wrong <= 10) {
          ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << seen << ", not " << want;
        }
      }
    }
  }
}

}  // namespace

// A plate with colours: rendered flat from the front, the image shows each
// solid pixel in its part's colour and every other pixel in the background
// colour, which is the plate's behind the parts; from behind, the whole
// image is the plate. Outside the image the render's own magenta shows.
// The pixels are stretched, 2 mm wide and 3 mm high, the camera's pixels
// with them.
namespace {

TEST_F(pov_render, the_plate_shows_in_the_background_colour_behind_the_parts) {
  const colour_render_case c = drawing_gif();
  quiltra::model_settings model{};
  model.colours = true;
  model.width = 28;
  model.height = 21;
  model.base = 1;
  const quiltra_test::converted run = quiltra_test::convert_with(c.file, model);
  ASSERT_GE(run.status, 0) << run.console;
  write_file(dir_ + "/picture.pov", run.scene);
  const quiltra::colour_parts& parts = run.run->parts;
  // The plate's part comes first and holds the solid pixels of the second
  // palette entry of the background's white.
  ASSERT_GT(parts.count, 1u);
  EXPECT_EQ(parts.part[0].colour, 0xffffffu);
  EXPECT_EQ(parts.part[0].pixel_count, 5u);

  // The solid pixels of each colour, as the drawing has them.
  const std::string rows[] = {"..............", ".rrrRR..bbb...", ".rr..R.wwbb..k",
                              ".RRwwR.w.bb...", "...ggg......k.", "..gg.gg..kkk..",
                              "k............."};
  auto colour_at = [&](int x, int y) -> uint32_t {
    switch (rows[y][x]) {
      case 'r':
      case 'R':
        return 0xe02020;
      case 'b':
        return 0x2040c0;
      case 'g':
        return 0x20a040;
      case 'k':
        return 0x101010;
      default:
        return 0xffffff;
    }
  };
  const double pixel_x = 2;
  const double pixel_y = 3;
  // The image's middle in the scene, whose origin is the middle of the
  // solid pixels: they fill the image's 14 columns, and rows 1 to 6 of its
  // 7, half a pixel below its middle.
  const double centre_x = 0;
  const double centre_y = 0.5 * pixel_y;
  const int margin = 2;
  const int width = c.width + 2 * margin;
  const int height = c.height + 2 * margin;
  for (const bool front : {true, false}) {
    SCOPED_TRACE(front ? "from the front" : "from behind");
    std::ostringstream scene;
    scene << "#version 3.7;\n"
          << "global_settings { assumed_gamma 1.0 }\n"
          << "#declare quiltra_finish = finish { emission 1 diffuse 0 ambient 0 }\n"
          << "#include \"picture.pov\"\n"
          << "background { color rgb <1, 0, 1> }\n"
          << "camera {\n\torthographic\n"
          << "\tlocation <" << centre_x << ", " << centre_y << ", " << (front ? -100 : 100)
          << ">\n"
          << "\tdirection <0, 0, " << (front ? 1 : -1) << ">\n"
          << "\tright <" << (front ? 1 : -1) * width * pixel_x << ", 0, 0>\n"
          << "\tup <0, " << height * pixel_y << ", 0>\n}\n"
          << "object { quiltra_object }\n";
    write_file(dir_ + "/render.pov", scene.str());
    const std::string command = "cd '" + dir_ + "' && povray +Irender.pov +Orender.ppm +FP +W" +
                                std::to_string(width) + " +H" + std::to_string(height) +
                                " -A +WT1 -D > povray.txt 2>&1";
    ASSERT_EQ(exit_status(std::system(command.c_str())), 0) << read_file(dir_ + "/povray.txt");
    rgb_image image;
    ASSERT_TRUE(read_ppm(read_file(dir_ + "/render.ppm"), image));
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Seen from behind, the camera's right is the picture's left.
        const int gx = front ? x - margin : width - 1 - x - margin;
        const int gy = y - margin;
        const bool inside = gx >= 0 && gx < c.width && gy >= 0 && gy < c.height;
        const uint32_t want = !inside ? 0xff00ff : front ? colour_at(gx, gy) : 0xffffff;
        const unsigned char* got = &image.pixels[3 * static_cast<size_t>(y * width + x)];
        const uint32_t seen = uint32_t{got[0]} << 16 | uint32_t{got[1]} << 8 | got[2];
        if (seen != want && ++wrong <= 10) {
          ADD_FAILURE() << "pixel " << gx << ", " << gy << ": " << std::hex << seen << ", not "
                        << want;
        }
      }
    }
  }
}

}  // namespace
