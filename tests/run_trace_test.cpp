// SPDX-License-Identifier: GPL-3.0-or-later
// Traced conversions (--trace) in memory: the curves against the potrace
// program's own for the same bitmap and parameters, the meshes of the
// curves flattened, the POV-Ray prisms, the corner limit and a missing
// libpotrace; and the program taking --trace from its command line.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/mesh_check.h"
#include "support/program_runner.h"
#include "support/trace_pictures.h"

namespace {

namespace fs = std::filesystem;
using quiltra::scene_language;
using quiltra::trace_point;
using quiltra_test::pixel_picture;

bool potrace_installed() {
  static const bool installed = std::system("command -v potrace > /dev/null 2>&1") == 0;
  return installed;
}

bool solid(const pixel_picture& p, int x, int y) {
  return p.pixels[static_cast<size_t>(y * p.width + x)] != p.pixels[0];
}

// The picture's solid pixels as a binary PBM, as the potrace program reads
// one: the whole picture, margins and all.
std::string pbm_of(const pixel_picture& p) {
  std::string pbm = "P4\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n";
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; x += 8) {
      unsigned char byte = 0;
      for (int b = 0; b < 8 && x + b < p.width; ++b) byte |= (solid(p, x + b, y) ? 0x80 : 0) >> b;
      pbm += static_cast<char>(byte);
    }
  }
  return pbm;
}

// One closed curve of potrace's SVG: where it starts and, for each piece,
// its points (one for a straight side, three for a Bezier segment), in the
// bitmap's own pixels, y upwards.
struct svg_curve {
  trace_point start;
  std::vector<std::vector<trace_point>> pieces;
};

// The curves of the potrace program's SVG at 1/10000 pixel ("-u 10000"):
// every path is "M" then relative "c", "l" and "m", closed by "z".
std::vector<svg_curve> parse_svg(const std::string& svg) {
  std::vector<svg_curve> curves;
  const double unit = 1e-4;
  for (size_t at = svg.find(" d=\""); at != std::string::npos; at = svg.find(" d=\"", at)) {
    at += 4;
    const size_t end = svg.find('"', at);
    std::istringstream in(svg.substr(at, end - at));
    char command = 0;
    trace_point current{0, 0};
    std::vector<double> numbers;
    const auto flush = [&]() {
      const size_t per = command == 'c' ? 6 : 2;
      for (size_t k = 0; k + per <= numbers.size(); k += per) {
        if (command == 'M' || command == 'm') {
          current = command == 'M' ? trace_point{numbers[k] * unit, numbers[k + 1] * unit}
                                   : trace_point{current.x + numbers[k] * unit,
                                                 current.y + numbers[k + 1] * unit};
          curves.push_back(svg_curve{current, {}});
          continue;
        }
        std::vector<trace_point> piece;
        for (size_t j = 0; j < per; j += 2) {
          piece.push_back(
              {current.x + numbers[k + j] * unit, current.y + numbers[k + j + 1] * unit});
        }
        current = piece.back();
        curves.back().pieces.push_back(piece);
      }
      numbers.clear();
    };
    for (char c; in >> std::ws && in.peek() != EOF;) {
      c = static_cast<char>(in.peek());
      if (std::isalpha(static_cast<unsigned char>(c))) {
        in.get();
        flush();
        command = c;
        if (c == 'z') current = curves.back().start;
      } else {
        double value;
        in >> value;
        numbers.push_back(value);
      }
    }
    flush();
    at = end;
  }
  return curves;
}

class TraceAgainstPotrace : public testing::TestWithParam<quiltra_test::trace_case> {
 protected:
  void SetUp() override {
    if (!potrace_installed()) GTEST_SKIP() << "potrace is not installed (Debian: potrace)";
    std::string pattern = (fs::temp_directory_path() / "quiltra-trace-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // The potrace program's curves for the picture, moved into the scene's
  // frame: centred on the solid pixels' bounding box, as the boxes are.
  std::vector<svg_curve> reference(const pixel_picture& p) {
    std::ofstream(dir_ + "/picture.pbm", std::ios::binary) << pbm_of(p);
    const std::string command = "potrace -b svg -t 0 -u 10000 -o '" + dir_ + "/picture.svg' '" +
                                dir_ + "/picture.pbm' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream file(dir_ + "/picture.svg", std::ios::binary);
    const std::string svg(std::istreambuf_iterator<char>(file), {});
    EXPECT_NE(svg.find("scale(0.000100,-0.000100)"), std::string::npos) << svg;
    const auto [low_x, high_x, low_y, high_y, count] = quiltra_test::solid_box(p);
    const double dx = -(low_x + high_x + 1) / 2.0;
    const double dy = -(p.height - (low_y + high_y + 1) / 2.0);
    std::vector<svg_curve> curves = parse_svg(svg);
    for (svg_curve& curve : curves) {
      curve.start = {curve.start.x + dx, curve.start.y + dy};
      for (auto& piece : curve.pieces) {
        for (trace_point& q : piece) q = {q.x + dx, q.y + dy};
      }
    }
    return curves;
  }

  std::string dir_;
};

// The program's curve drawn as a polygon of its own, 64 sides a Bezier
// segment, in mesh units.
ClipperLib::Paths dense_paths(const std::vector<svg_curve>& curves) {
  ClipperLib::Paths paths;
  const auto units = [](const trace_point& q) {
    return ClipperLib::IntPoint(std::llround(q.x * quiltra::mesh_units),
                                std::llround(q.y * quiltra::mesh_units));
  };
  for (const svg_curve& curve : curves) {
    ClipperLib::Path& path = paths.emplace_back();
    trace_point at = curve.start;
    for (const auto& piece : curve.pieces) {
      if (piece.size() == 1) {
        path.push_back(units(piece[0]));
      } else {
        for (int k = 1; k <= 64; ++k) {
          const double t = k / 64.0, s = 1 - t;
          path.push_back(units({s * s * s * at.x + 3 * s * s * t * piece[0].x +
                                    3 * s * t * t * piece[1].x + t * t * t * piece[2].x,
                                s * s * s * at.y + 3 * s * s * t * piece[0].y +
                                    3 * s * t * t * piece[1].y + t * t * t * piece[2].y}));
        }
      }
      at = piece.back();
    }
  }
  return paths;
}

double distance(const trace_point& a, const trace_point& b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// libpotrace was given the bitmap as the program reads the PBM: the same
// curves, segment for segment (a corner is the program's two straight
// sides), placed where the boxes lie.
TEST_P(TraceAgainstPotrace, SameCurvesAsTheProgram) {
  const pixel_picture& p = GetParam().picture;
  const std::vector<svg_curve> expected = reference(p);
  const quiltra_test::converted run = quiltra_test::trace_converted(p, scene_language::pov);
  ASSERT_EQ(run.status, 0);
  quiltra::traced_outline outline;
  ASSERT_EQ(quiltra::trace_shapes(run.run->shapes.shapes, outline), quiltra::ST_OK);

  std::vector<svg_curve> ours;
  for (const quiltra::trace_region& region : outline.regions) {
    for (const quiltra::trace_ring& ring : region.rings) {
      svg_curve& curve = ours.emplace_back(svg_curve{ring.segments.back().c[2], {}});
      for (const quiltra::trace_segment& s : ring.segments) {
        if (s.corner) {
          curve.pieces.push_back({s.c[1]});
          curve.pieces.push_back({s.c[2]});
        } else {
          curve.pieces.push_back({s.c[0], s.c[1], s.c[2]});
        }
      }
    }
  }
  ASSERT_EQ(ours.size(), expected.size());
  // The program writes the curves in an order of its own: each is found by
  // its start.
  for (const svg_curve& theirs : expected) {
    const svg_curve* match = nullptr;
    for (const svg_curve& mine : ours) {
      if (distance(mine.start, theirs.start) < 2e-4 && mine.pieces.size() == theirs.pieces.size())
        match = &mine;
    }
    ASSERT_NE(match, nullptr) << "no curve of ours starts at " << theirs.start.x << ", "
                              << theirs.start.y;
    for (size_t k = 0; k < theirs.pieces.size(); ++k) {
      ASSERT_EQ(match->pieces[k].size(), theirs.pieces[k].size()) << "piece " << k;
      for (size_t j = 0; j < theirs.pieces[k].size(); ++j) {
        EXPECT_LT(distance(match->pieces[k][j], theirs.pieces[k][j]), 2e-4)
            << "piece " << k << ", point " << j;
      }
    }
  }
}

// The outline the mesh is built from against the program's curve: the
// areas agree within 0.1 % and what flattening within 0.01 pixel may move
// (0.01 times the outline's length), and so does the area between them.
TEST_P(TraceAgainstPotrace, FlattenedAreaAgreesWithTheProgram) {
  const pixel_picture& p = GetParam().picture;
  const ClipperLib::Paths theirs = dense_paths(reference(p));
  const quiltra_test::converted run = quiltra_test::trace_converted(p, scene_language::stl);
  ASSERT_EQ(run.status, 0);
  const ClipperLib::Paths ours =
      quiltra_test::paths_of(quiltra_test::flattened_regions(run.run->shapes.shapes));
  const double area =
      quiltra_test::area_of(quiltra_test::combined(ClipperLib::ctUnion, theirs, {}));
  const double length = quiltra_test::length_of(theirs);
  const double our_area = quiltra_test::area_of(ours);
  const double apart =
      quiltra_test::area_of(quiltra_test::combined(ClipperLib::ctXor, ours, theirs));
  EXPECT_NEAR(our_area, area, 0.001 * area + 0.01 * length);
  EXPECT_LE(apart, 0.005 * area + 0.01 * length);
  if (std::string(GetParam().name) == "empty") {
    EXPECT_EQ(area, 0);
    EXPECT_EQ(our_area, 0);
  } else {
    EXPECT_GT(area, 0);
  }
}

// Each side of the flattened outline lies within 0.01 pixel of the curve,
// and each point of the curve within 0.01 pixel of a side.
TEST_P(TraceAgainstPotrace, FlattenedWithinAHundredthOfAPixel) {
  const pixel_picture& p = GetParam().picture;
  const std::vector<svg_curve> curves = reference(p);
  const quiltra_test::converted run = quiltra_test::trace_converted(p, scene_language::stl);
  ASSERT_EQ(run.status, 0);
  const ClipperLib::Paths ours =
      quiltra_test::paths_of(quiltra_test::flattened_regions(run.run->shapes.shapes));
  // Each curve drawn densely (a chord of at most 0.05 pixel sits within
  // 0.001 pixel of a curve bending no tighter than a pixel's), closed.
  std::vector<std::vector<trace_point>> dense;
  for (const svg_curve& curve : curves) {
    std::vector<trace_point>& points = dense.emplace_back();
    trace_point at = curve.start;
    for (const auto& piece : curve.pieces) {
      const trace_point end = piece.back();
      double reach = distance(at, piece[0]);
      for (size_t j = 1; j < piece.size(); ++j) reach += distance(piece[j - 1], piece[j]);
      const int steps = static_cast<int>(std::ceil(reach / 0.05));
      for (int k = 0; k < steps; ++k) {
        const double t = static_cast<double>(k) / steps, s = 1 - t;
        points.push_back(piece.size() == 1
                             ? trace_point{s * at.x + t * end.x, s * at.y + t * end.y}
                             : trace_point{s * s * s * at.x + 3 * s * s * t * piece[0].x +
                                               3 * s * t * t * piece[1].x + t * t * t * end.x,
                                           s * s * s * at.y + 3 * s * s * t * piece[0].y +
                                               3 * s * t * t * piece[1].y + t * t * t * end.y});
      }
      at = end;
    }
    points.push_back(curve.start);
  }
  const auto to_side = [](const trace_point& q, const trace_point& a, const trace_point& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = dx * dx + dy * dy;
    double t = length > 0 ? ((q.x - a.x) * dx + (q.y - a.y) * dy) / length : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(a.x + t * dx - q.x, a.y + t * dy - q.y);
  };
  std::vector<std::pair<trace_point, trace_point>> sides;
  for (const ClipperLib::Path& path : ours) {
    for (size_t k = 0; k < path.size(); ++k) {
      const auto pixel = [](const ClipperLib::IntPoint& q) {
        return trace_point{static_cast<double>(q.X) / quiltra::mesh_units,
                           static_cast<double>(q.Y) / quiltra::mesh_units};
      };
      sides.emplace_back(pixel(path[k]), pixel(path[(k + 1) % path.size()]));
    }
  }
  double worst = 0;
  for (const std::vector<trace_point>& points : dense) {
    for (const trace_point& q : points) {
      double nearest = INFINITY;
      for (const auto& [a, b] : sides) nearest = std::min(nearest, to_side(q, a, b));
      worst = std::max(worst, nearest);
    }
  }
  // A side's farthest point from the curve is one of its ends or its
  // middle (sides are far shorter than the curve bends): those against the
  // curve drawn densely.
  for (const auto& [a, b] : sides) {
    for (const trace_point& q : {a, trace_point{(a.x + b.x) / 2, (a.y + b.y) / 2}}) {
      double nearest = INFINITY;
      for (const std::vector<trace_point>& points : dense) {
        for (size_t k = 0; k + 1 < points.size(); ++k)
          nearest = std::min(nearest, to_side(q, points[k], points[k + 1]));
      }
      worst = std::max(worst, nearest);
    }
  }
  EXPECT_LT(worst, 0.01);
}

INSTANTIATE_TEST_SUITE_P(pictures, TraceAgainstPotrace,
                         testing::ValuesIn(quiltra_test::trace_cases()),
                         [](const testing::TestParamInfo<quiltra_test::trace_case>& info) {
                           return std::string(info.param.name);
                         });

// Every mesh invariant holds on the traced meshes, and the volume is the
// flattened outline's area times the thickness, exactly.
TEST(TracedMesh, ClosedWithTheOutlinesArea) {
  for (const quiltra_test::trace_case& c : quiltra_test::trace_cases()) {
    SCOPED_TRACE(c.name);
    const quiltra_test::converted run =
        quiltra_test::trace_converted(c.picture, scene_language::stl);
    ASSERT_EQ(run.status, 0) << run.console;
    const quiltra::triangle_mesh& mesh = run.run->mesh;
    quiltra::mesh_facts facts{};
    ASSERT_EQ(quiltra::check_mesh(mesh, &facts), "");
    const std::vector<quiltra::outline_region> regions =
        quiltra_test::flattened_regions(run.run->shapes.shapes);
    EXPECT_TRUE(facts.six_volume == quiltra_test::six_volume_of(regions)) << facts.volume();
    EXPECT_EQ(run.scene.size(), 84 + 50 * mesh.triangles.size());
  }
}

// The traced scene is today's but for the picture's declaration: one
// prism a region (an object where there is one), each the curves as they
// are, between the slab's faces.
TEST(TracedPov, PrismsHoldTheCurves) {
  for (const quiltra_test::trace_case& c : quiltra_test::trace_cases()) {
    SCOPED_TRACE(c.name);
    const quiltra_test::converted run =
        quiltra_test::trace_converted(c.picture, scene_language::pov);
    ASSERT_EQ(run.status, 0);
    const gif_test::bytes gif = quiltra_test::gif_of(c.picture);
    const std::string plain =
        quiltra_test::convert(gif.data(), gif.size(), {}, scene_language::pov).scene;
    const std::string declaration = "#declare quiltra_object = ";
    ASSERT_NE(run.scene.find(declaration), std::string::npos);
    EXPECT_EQ(run.scene.substr(0, run.scene.find(declaration)),
              plain.substr(0, plain.find(declaration)));

    quiltra::traced_outline outline;
    ASSERT_EQ(quiltra::trace_shapes(run.run->shapes.shapes, outline), quiltra::ST_OK);
    const std::string body = run.scene.substr(run.scene.find(declaration));
    if (outline.regions.empty()) {
      EXPECT_EQ(body, plain.substr(plain.find(declaration)));
      continue;
    }
    EXPECT_TRUE(
        body.starts_with(declaration + (outline.regions.size() == 1 ? "object {\n" : "union {\n")));
    EXPECT_TRUE(body.ends_with("\ttexture { quiltra_texture }\n}\n"));
    size_t at = 0;
    for (const quiltra::trace_region& region : outline.regions) {
      // The points a prism should have: four a Bezier segment, a corner
      // two straight ones with their control points a third along.
      std::vector<trace_point> expected;
      for (const quiltra::trace_ring& ring : region.rings) {
        trace_point from = ring.segments.back().c[2];
        for (const quiltra::trace_segment& s : ring.segments) {
          const auto side = [&](const trace_point& a, const trace_point& b) {
            for (double t : {0.0, 1.0 / 3, 2.0 / 3, 1.0})
              expected.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
          };
          if (s.corner) {
            side(from, s.c[1]);
            side(s.c[1], s.c[2]);
          } else {
            expected.insert(expected.end(), {from, s.c[0], s.c[1], s.c[2]});
          }
          from = s.c[2];
        }
      }
      const std::string opening = "\tprism {\n\t\tbezier_spline -0.5, 0.5, ";
      at = body.find(opening, at);
      ASSERT_NE(at, std::string::npos);
      const size_t end = body.find("\t\tsturm\n\t\trotate -90*x\n\t}\n", at);
      ASSERT_NE(end, std::string::npos);
      at += opening.size();
      std::istringstream in(body.substr(at, end - at));
      size_t count = 0;
      in >> count;
      EXPECT_EQ(count, expected.size());
      std::vector<trace_point> written;
      for (char c; in >> c;) {
        if (c != '<') continue;
        trace_point q;
        char comma;
        in >> q.x >> comma >> q.y;
        written.push_back(q);
      }
      ASSERT_EQ(written.size(), expected.size());
      for (size_t k = 0; k < written.size(); ++k)
        EXPECT_LT(distance(written[k], expected[k]), 7.1e-5) << k;
      at = end;
    }
    EXPECT_EQ(body.find("\tprism {", at), std::string::npos);
  }
}

// A checkerboard of 1100 x 1100 pixels in a GIF of a few kilobytes has
// some 2.4 million outline corners: refused before anything is traced.
TEST(TraceLimits, TooManyCornersIsTooComplex) {
  constexpr int side = 1100;
  gif_test::bytes pixels(static_cast<size_t>(side) * side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) pixels[static_cast<size_t>(y) * side + x] = (x + y) % 2;
  }
  const gif_test::bytes gif = gif_test::simple_gif(side, side, pixels, 2);
  EXPECT_LT(gif.size(), 100000u);
  for (scene_language language : {scene_language::pov, scene_language::stl}) {
    const quiltra_test::converted run = quiltra_test::convert(gif.data(), gif.size(), {}, language,
                                                              {}, quiltra_test::traced_model());
    EXPECT_EQ(run.status, quiltra::ST_TOO_COMPLEX);
    EXPECT_EQ(quiltra::status_message(run.status),
              std::string("Error: The gif file is too complex\n"));
  }
}

// The limit is on the corners themselves: a picture of n corners traces
// with a limit of n and is refused with n - 1, also when every rectangle's
// corners are the outline's (separate pixels) and when few are (a letter).
TEST(TraceLimits, TheLimitIsTheCornerCount) {
  const pixel_picture cases[] = {
      quiltra_test::picture_of({".......", ".1.1.1.", ".......", ".1.1.1."}),
      quiltra_test::picture_of({"......", ".1111.", ".1..1.", ".1111.", ".1....", ".1...."}),
  };
  for (const pixel_picture& p : cases) {
    const uint64_t corners = quiltra_test::solid_facts_of(p).corners;
    const quiltra_test::converted run = quiltra_test::trace_converted(p, scene_language::pov);
    ASSERT_EQ(run.status, 0);
    const quiltra::shape_table& shapes = run.run->shapes.shapes;
    quiltra::traced_outline outline;
    EXPECT_EQ(quiltra::trace_shapes(shapes, outline, corners), quiltra::ST_OK) << corners;
    EXPECT_FALSE(outline.regions.empty());
    EXPECT_EQ(quiltra::trace_shapes(shapes, outline, corners - 1), quiltra::ST_TOO_COMPLEX)
        << corners;
    EXPECT_TRUE(outline.regions.empty());
  }
}

// Without libpotrace (hidden in a mount namespace of a child's own) a
// traced run fails with its own status and message; the corner limit is
// still applied first, as nothing is traced before it.
TEST(TraceLibrary, MissingLibpotraceIsReported) {
  const char* const places[] = {"/usr/lib/x86_64-linux-gnu/libpotrace.so.0",
                                "/lib/x86_64-linux-gnu/libpotrace.so.0",
                                "/usr/lib64/libpotrace.so.0", "/usr/lib/libpotrace.so.0"};
  std::vector<std::string> found;
  for (const char* place : places) {
    if (fs::exists(place)) found.push_back(fs::canonical(place).string());
  }
  if (found.empty()) GTEST_SKIP() << "libpotrace.so.0 is not in a known place";
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_ends[0]);
    std::string report;
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      report = "no namespace";
    } else {
      for (const std::string& file : found) {
        if (::mount("/dev/null", file.c_str(), nullptr, MS_BIND, nullptr) != 0)
          report = "no bind mount";
      }
    }
    // A library loaded before (by an earlier test of this process) stays.
    if (report.empty() && ::dlopen("libpotrace.so.0", RTLD_NOW | RTLD_NOLOAD) != nullptr) {
      report = "libpotrace already loaded";
    }
    if (report.empty()) {
      const pixel_picture p = quiltra_test::picture_of({"....", ".11.", "...."});
      for (scene_language language : {scene_language::pov, scene_language::stl}) {
        const quiltra_test::converted run = quiltra_test::trace_converted(p, language);
        report += std::to_string(run.status) + " " + quiltra::status_message(run.status);
      }
      const quiltra_test::converted run = quiltra_test::trace_converted(p, scene_language::pov);
      quiltra::traced_outline outline;
      report += std::to_string(quiltra::trace_shapes(run.run->shapes.shapes, outline, 3)) + "\n";
    }
    (void)!::write(pipe_ends[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string report;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<size_t>(got));
  ::close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (report == "no namespace" || report == "no bind mount" ||
      report == "libpotrace already loaded") {
    GTEST_SKIP() << report << " here";
  }
  const std::string missing = std::to_string(quiltra::ST_NO_TRACE_LIBRARY) +
                              " Error: libpotrace cannot be loaded: outlines cannot be traced\n";
  EXPECT_EQ(report, missing + missing + std::to_string(quiltra::ST_TOO_COMPLEX) + "\n");
}

}  // namespace

namespace {

class TraceProgram : public quiltra_test::scratch_test {
 protected:
  TraceProgram() : scratch_test("quiltra-trace-program") {}
};

// The program takes --trace from its command line: the scene file is the
// in-memory conversion's, byte for byte; a picture of too many corners
// fails the usual way, leaving no scene and an existing one as it was.
TEST_F(TraceProgram, TracesFromTheCommandLine) {
  const pixel_picture p = quiltra_test::quiltra_lettering();
  write("letters.gif", quiltra_test::gif_of(p));
  for (const auto& [name, language] : {std::pair{"letters.pov", scene_language::pov},
                                       std::pair{"letters.stl", scene_language::stl},
                                       std::pair{"letters.obj", scene_language::obj}}) {
    SCOPED_TRACE(name);
    const quiltra_test::outcome run = this->run({"--trace", "letters.gif", name});
    EXPECT_EQ(run.exit_code, 0) << run.console;
    EXPECT_TRUE(run.console.ends_with("\nSuccessful conversion\n")) << run.console;
    EXPECT_EQ(read(name), quiltra_test::trace_converted(p, language).scene);
  }

  constexpr int side = 1100;
  gif_test::bytes pixels(static_cast<size_t>(side) * side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) pixels[static_cast<size_t>(y) * side + x] = (x + y) % 2;
  }
  write("checkers.gif", gif_test::simple_gif(side, side, pixels, 2));
  write("old.pov", std::string("// an older scene\n"));
  const quiltra_test::outcome refused = this->run({"--trace", "checkers.gif", "old.pov"});
  EXPECT_EQ(refused.exit_code, 255);
  EXPECT_TRUE(refused.console.ends_with("Error: The gif file is too complex\n")) << refused.console;
  EXPECT_EQ(read("old.pov"), "// an older scene\n");
  EXPECT_EQ(entries(), (quiltra_test::names{"checkers.gif", "letters.gif", "letters.obj", "letters.pov",
                                             "letters.stl", "old.pov"}));
}

}  // namespace
