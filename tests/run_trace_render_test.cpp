// SPDX-License-Identifier: GPL-3.0-or-later
// Traced POV-Ray scenes rendered by POV-Ray itself, four render pixels to
// a picture pixel with an orthographic camera: the silhouette of the
// prisms is the traced outline's own raster, the edges run smoothly where
// the picture's pixels step, and the parts of a stack, each in a colour of
// its own, are the parts the meshes are cut into. Skipped where povray is
// not installed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "scene/scene_prism.h"
#include "support/trace_pictures.h"

namespace {

namespace fs = std::filesystem;
using quiltra::outline_region;
using quiltra_test::pixel_picture;

constexpr int scale = 4;  // render pixels a picture pixel

bool povray_installed() {
  static const bool installed = std::system("command -v povray > /dev/null 2>&1") == 0;
  return installed;
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

struct render {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* at(int x, int y) const {
    return &rgb[3 * (static_cast<size_t>(y) * width + x)];
  }
};

// POV-Ray's binary PPM, with its comment lines.
bool read_ppm(const std::string& bytes, render& image) {
  std::istringstream in(bytes);
  std::string magic;
  in >> magic;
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
  if (magic != "P6" || !in || numbers[2] != 255) return false;
  in.get();
  image.width = numbers[0];
  image.height = numbers[1];
  image.rgb.resize(3 * static_cast<size_t>(image.width) * image.height);
  in.read(reinterpret_cast<char*>(image.rgb.data()),
          static_cast<std::streamsize>(image.rgb.size()));
  return in.gcount() == static_cast<std::streamsize>(image.rgb.size());
}

// Whether a point (mesh units) lies inside the regions: an odd number of
// their rings around it.
bool inside(const std::vector<outline_region>& regions, double x, double y) {
  bool in = false;
  for (const outline_region& region : regions) {
    for (const std::vector<quiltra::outline_point>& ring : region.rings) {
      for (size_t k = 0, j = ring.size() - 1; k < ring.size(); j = k++) {
        const double xk = ring[k].x, yk = ring[k].y, xj = ring[j].x, yj = ring[j].y;
        if ((yk > y) != (yj > y) && x < (xj - xk) * (y - yk) / (yj - yk) + xk) in = !in;
      }
    }
  }
  return in;
}

class TraceRender : public testing::Test {
 protected:
  void SetUp() override {
    if (!povray_installed()) GTEST_SKIP() << "povray is not installed: no POV-Ray render checks";
    std::string pattern = (fs::temp_directory_path() / "quiltra-trace-pov-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // Renders what follows the scene's declarations on a canvas of the
  // picture's solid pixels and a margin of one pixel, from the front:
  // render pixel (i, j) is at scene (left + (i + 0.5) / scale, top - (j +
  // 0.5) / scale).
  void draw(const std::string& scene, const std::string& objects, double width, double height,
            render& image) {
    canvas_width_ = width + 2;
    canvas_height_ = height + 2;
    std::ofstream(dir_ + "/picture.pov", std::ios::binary) << scene;
    std::ostringstream view;
    view << "#version 3.7;\n"
         << "global_settings { assumed_gamma 1.0 }\n"
         << "#include \"picture.pov\"\n"
         << "camera { orthographic location <0, 0, -100> direction <0, 0, 1> right <"
         << canvas_width_ << ", 0, 0> up <0, " << canvas_height_ << ", 0> }\n"
         << "light_source { <0, 0, -1000> color rgb <1, 1, 1> }\n"
         << objects;
    std::ofstream(dir_ + "/render.pov", std::ios::binary) << view.str();
    const int pixels_x = static_cast<int>(canvas_width_ * scale);
    const int pixels_y = static_cast<int>(canvas_height_ * scale);
    const std::string command = "cd '" + dir_ + "' && povray +Irender.pov +Orender.ppm +FP +W" +
                                std::to_string(pixels_x) + " +H" + std::to_string(pixels_y) +
                                " -A +WT1 -D > povray.txt 2>&1";
    const int status = std::system(command.c_str());
    const std::string log = read_file(dir_ + "/povray.txt");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    for (const char* complaint : {"Warning:", "warning:", "Error", "error"}) {
      EXPECT_EQ(log.find(complaint), std::string::npos) << log;
    }
    ASSERT_TRUE(read_ppm(read_file(dir_ + "/render.ppm"), image));
    ASSERT_EQ(image.width, pixels_x);
    ASSERT_EQ(image.height, pixels_y);
  }

  // The centre of render pixel (i, j) in mesh units.
  double unit_x(int i) const {
    return (-canvas_width_ / 2 + (i + 0.5) / scale) * quiltra::mesh_units;
  }
  double unit_y(int j) const {
    return (canvas_height_ / 2 - (j + 0.5) / scale) * quiltra::mesh_units;
  }

  std::string dir_;
  double canvas_width_ = 0;
  double canvas_height_ = 0;
};

bool red(const unsigned char* p) { return p[0] > 50 && p[1] < 20 && p[2] < 20; }

// The traced picture's POV-Ray scene rendered: its red pixels, one row a
// string ('#' red), and the traced outline's own raster the same way.
struct silhouettes {
  std::vector<std::string> rendered;
  std::vector<std::string> raster;
};

class TraceSilhouette : public TraceRender {
 protected:
  // boxes: the scene of /S0 in place of the traced one.
  silhouettes of(const pixel_picture& p, bool boxes = false) {
    silhouettes result;
    const quiltra_test::converted run =
        quiltra_test::trace_converted(p, quiltra::scene_language::pov);
    EXPECT_EQ(run.status, 0);
    const gif_test::bytes gif = quiltra_test::gif_of(p);
    const std::string scene =
        boxes
            ? quiltra_test::convert(gif.data(), gif.size(), {}, quiltra::scene_language::pov).scene
            : run.scene;
    render image;
    draw(scene, "object { quiltra_object }\n", run.run->shapes.picture_width,
         run.run->shapes.picture_height, image);
    if (HasFatalFailure()) return result;
    const std::vector<outline_region> regions =
        quiltra_test::flattened_regions(run.run->shapes.shapes);
    for (int j = 0; j < image.height; ++j) {
      std::string rendered, raster;
      for (int i = 0; i < image.width; ++i) {
        rendered += red(image.at(i, j)) ? '#' : '.';
        raster += inside(regions, unit_x(i), unit_y(j)) ? '#' : '.';
      }
      result.rendered.push_back(rendered);
      result.raster.push_back(raster);
    }
    return result;
  }
};

// The lettering's silhouette is the traced outline: IoU at least 0.99
// against the outline's own raster at the same pixels.
TEST_F(TraceSilhouette, LetteringMatchesTheOutline) {
  const silhouettes s = of(quiltra_test::quiltra_lettering());
  if (HasFatalFailure()) return;
  int both = 0, either = 0;
  for (size_t j = 0; j < s.rendered.size(); ++j) {
    for (size_t i = 0; i < s.rendered[j].size(); ++i) {
      const bool a = s.rendered[j][i] == '#', b = s.raster[j][i] == '#';
      both += a && b;
      either += a || b;
    }
  }
  ASSERT_GT(either, 1000);
  EXPECT_GE(static_cast<double>(both) / either, 0.99) << both << " of " << either;
}

// Where the picture's pixels step, the traced edge does not: along a
// staircase the edge moves at most two render pixels from one render row
// to the next, where the boxes of /S0 jump a whole picture pixel (four)
// every fourth row.
TEST_F(TraceSilhouette, SmoothWhereThePixelsStep) {
  std::vector<std::string> rows(14, std::string(14, '.'));
  for (int y = 1; y < 13; ++y) {
    for (int x = 1; x <= y; ++x) rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '1';
  }
  const pixel_picture staircase = quiltra_test::picture_of(rows);
  const auto largest_step = [](const std::vector<std::string>& image) {
    // The right end of the red run of each render row, from the third
    // picture row to the tenth, away from the triangle's corners.
    int largest = 0;
    int before = -1;
    for (size_t j = 3 * scale; j < 11 * scale; ++j) {
      const int right = static_cast<int>(image[j].rfind('#'));
      if (before >= 0) largest = std::max(largest, std::abs(right - before));
      before = right;
    }
    return largest;
  };
  const silhouettes traced = of(staircase);
  if (HasFatalFailure()) return;
  EXPECT_LE(largest_step(traced.rendered), 2);
  const silhouettes boxes = of(staircase, true);
  if (HasFatalFailure()) return;
  EXPECT_EQ(largest_step(boxes.rendered), scale);
}

// The parts of a stack, each in a colour of its own: every render pixel
// farther than a twentieth of a pixel from the parts' outlines shows the
// part whose flattened polygon holds it (the meshes' parts), and the
// background elsewhere. A part's trace that pokes out of the first is cut
// by the intersections.
TEST_F(TraceRender, StackPartsAreTheMeshParts) {
  const pixel_picture p = quiltra_test::picture_of({
      "...........",
      ".2.........",
      ".11........",
      ".111111111.",
      ".122222211.",
      ".123333211.",
      ".123333211.",
      ".122222213.",
      ".111111111.",
      "...........",
  });
  const quiltra_test::picture_parts parts = quiltra_test::parts_of(p, {1, 2, 3});
  const auto [low_x, high_x, low_y, high_y, count] = quiltra_test::solid_box(p);
  std::vector<quiltra::traced_outline> stack;
  ASSERT_EQ(quiltra::trace_stack(parts.parts, stack), quiltra::ST_OK);
  std::vector<std::vector<outline_region>> regions;
  ASSERT_EQ(quiltra::stack_part_regions(stack, regions), quiltra::ST_OK);
  const std::vector<uint32_t> colours = {0xff0000, 0x00ff00, 0x0000ff};
  std::string scene;
  auto out = std::make_unique<quiltra::scene_output>();
  quiltra::open_scene_memory(*out, &scene);
  quiltra::write_traced_parts(*out, stack, colours);
  quiltra::flush_scene_output(*out);
  const std::string objects =
      "#declare glow = finish { emission 1 diffuse 0 ambient 0 }\n"
      "union {\n"
      "\tobject { quiltra_part_ff0000 texture { pigment { color rgb <1, 0, 0> } finish { glow } } "
      "}\n"
      "\tobject { quiltra_part_00ff00 texture { pigment { color rgb <0, 1, 0> } finish { glow } } "
      "}\n"
      "\tobject { quiltra_part_0000ff texture { pigment { color rgb <0, 0, 1> } finish { glow } } "
      "}\n"
      "}\n";
  render image;
  draw(scene, objects, high_x - low_x + 1, high_y - low_y + 1, image);
  if (HasFatalFailure()) return;

  // The parts' sides, for the pixels too close to one to tell.
  std::vector<std::pair<quiltra::outline_point, quiltra::outline_point>> sides;
  for (const auto& part : regions) {
    for (const outline_region& region : part) {
      for (const auto& ring : region.rings) {
        for (size_t k = 0; k < ring.size(); ++k)
          sides.emplace_back(ring[k], ring[(k + 1) % ring.size()]);
      }
    }
  }
  const double near = 0.05 * quiltra::mesh_units;
  int wrong = 0, told = 0;
  int seen[4] = {0, 0, 0, 0};
  for (int j = 0; j < image.height; ++j) {
    for (int i = 0; i < image.width; ++i) {
      const double x = unit_x(i), y = unit_y(j);
      bool close = false;
      for (const auto& [a, b] : sides) {
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double t =
            std::clamp(((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        close = close || std::hypot(a.x + t * dx - x, a.y + t * dy - y) < near;
      }
      if (close) continue;
      int expected = 3;  // the background
      for (int k = 0; k < 3; ++k) {
        if (inside(regions[static_cast<size_t>(k)], x, y)) expected = k;
      }
      const unsigned char* c = image.at(i, j);
      const int shown = c[0] > 200 && c[1] < 50 && c[2] < 50   ? 0
                        : c[1] > 200 && c[0] < 50 && c[2] < 50 ? 1
                        : c[2] > 200 && c[0] < 50 && c[1] < 50 ? 2
                        : c[0] < 50 && c[1] < 50 && c[2] < 50  ? 3
                                                               : -1;
      ++told;
      ++seen[expected];
      if (shown != expected && ++wrong <= 10) {
        ADD_FAILURE() << "render pixel " << i << ", " << j << " shows " << shown << ", part "
                      << expected << " is there";
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << told;
  for (int k = 0; k < 4; ++k) EXPECT_GT(seen[k], 20) << k;
}

}  // namespace
