// SPDX-License-Identifier: GPL-3.0-or-later
// STL and OBJ scenes from whole conversions in memory: at /S0 the mesh is
// exactly the solid pixels (volume, shells, outline corners worked out
// from the pixels on their own), at every smooth level it keeps the same
// invariants and encloses the area of the ray-tracer scene's solids, and
// the bytes of both formats say the mesh the run built.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mesh/mesh_builder.h"
#include "mesh/mesh_check.h"
#include "mesh/mesh_writer.h"
#include "mesh/outline.h"
#include "support/console_texts.h"
#include "support/gif_builder.h"
#include "support/in_process.h"
#include "support/lettering.h"
#include "support/mesh_pictures.h"

namespace {

using quiltra::mesh_units;
using quiltra::scene_language;
using quiltra_test::pixel_picture;

constexpr __int128 six_cubic_pixels = 6 * static_cast<__int128>(mesh_units) * mesh_units * mesh_units;

std::string mesh_success(const char* format) {
  return quiltra_test::banner + quiltra_test::reading + "Determining bound areas with nesting...\n" +
         "Writing " + format + " mesh to output file...\n";
}

quiltra_test::converted convert(const pixel_picture& p, int16_t level, scene_language language,
                                int16_t nested = 0) {
  return quiltra_test::convert(gif_test::simple_gif(p.width, p.height, p.pixels, 2),
                               {level, nested}, language);
}

// The exact /S0 properties of one picture, in both formats.
void expect_exact(const pixel_picture& p, const std::string& what) {
  SCOPED_TRACE(what);
  const quiltra_test::solid_facts solid = quiltra_test::solid_facts_of(p);
  for (scene_language language : {scene_language::stl, scene_language::obj}) {
    const quiltra_test::converted run = convert(p, 0, language);
    ASSERT_EQ(run.status, 0);
    const quiltra::triangle_mesh& mesh = run.run->mesh;
    quiltra::mesh_facts facts{};
    ASSERT_EQ(quiltra::check_mesh(mesh, &facts), "");
    EXPECT_TRUE(facts.six_volume == six_cubic_pixels * solid.pixels)
        << facts.volume() << " cubic pixels for " << solid.pixels << " solid pixels";
    EXPECT_EQ(facts.shells, solid.regions);
    // Corners only: no point of a straight side, no point inside a face.
    EXPECT_EQ(facts.top_vertices, solid.corners);
    if (language == scene_language::stl) {
      // The count in the header, made before the triangles, is theirs.
      const quiltra_test::stl_file stl = quiltra_test::read_stl(run.scene);
      EXPECT_EQ(stl.fault, "");
      EXPECT_EQ(stl.mesh.triangles.size(), mesh.triangles.size());
    }
    if (language == scene_language::obj) {
      // Every vertex comes before the first triangle that names it.
      size_t vertices_seen = 0;
      bool named_early = false;
      for (size_t at = 0; at < run.scene.size();) {
        const size_t end = run.scene.find('\n', at);
        if (run.scene.compare(at, 2, "v ") == 0) ++vertices_seen;
        if (run.scene.compare(at, 2, "f ") == 0) {
          const char* p = run.scene.c_str() + at + 1;
          for (int k = 0; k < 3; ++k) {
            char* next = nullptr;
            if (std::strtoul(p, &next, 10) > vertices_seen) named_early = true;
            p = next;
          }
        }
        at = end == std::string::npos ? run.scene.size() : end + 1;
      }
      EXPECT_FALSE(named_early);
      const quiltra_test::obj_file obj = quiltra_test::read_obj(run.scene);
      ASSERT_EQ(obj.fault, "");
      ASSERT_GE(obj.other_lines.size(), 2u);
      EXPECT_EQ(obj.other_lines[1], "o quiltra_object");
      EXPECT_EQ(obj.mesh.vertices.size(), mesh.vertices.size());
      EXPECT_EQ(obj.mesh.triangles.size(), mesh.triangles.size());
      for (size_t v = 0; v < std::min(obj.mesh.vertices.size(), mesh.vertices.size()); ++v) {
        EXPECT_EQ(obj.mesh.vertices[v].x, mesh.vertices[v].x);
        EXPECT_EQ(obj.mesh.vertices[v].y, mesh.vertices[v].y);
        EXPECT_EQ(obj.mesh.vertices[v].z, mesh.vertices[v].z);
      }
      for (size_t t = 0; t < std::min(obj.mesh.triangles.size(), mesh.triangles.size()); ++t) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(obj.mesh.triangles[t].v[k], mesh.triangles[t].v[k]);
      }
    }
  }
}

// Small pictures, each for a case of the outline: a lone pixel; a bar;
// an L (a concave corner); a ring (a hole); pixels meeting only at a corner
// (two shells, each with its own vertices there); a hole touching the
// outline at a corner; an island in a hole; a checkerboard (corners meeting
// everywhere); a hole meeting another hole at a corner.
TEST(MeshScenes, ExactPixelsAtLevel0) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"lone pixel", {"...", ".1.", "..."}},
      {"bar", {"......", ".1111.", "......"}},
      {"L", {".....", ".1...", ".1...", ".111.", "....."}},
      {"ring", {".....", ".111.", ".1.1.", ".111.", "....."}},
      {"corner touch", {"....", ".1..", "..2.", "...."}},
      {"hole touching the outline", {"......", ".1111.", ".1.11.", ".11.1.", ".1111.", "......"}},
      {"hole at the outline's corner", {".....", "..11.", ".1.1.", ".111.", "....."}},
      {"island in a hole", {".......", ".11111.", ".1...1.", ".1.2.1.", ".1...1.", ".11111.", "......."}},
      {"checkerboard", {".....", ".1.1.", "..1..", ".1.1.", "....."}},
      {"holes meeting at a corner", {"......", ".1111.", ".1.11.", ".11.1.", ".1111.", "......"}},
      {"two holes", {".......", ".11111.", ".1.1.1.", ".11111.", "......."}},
      {"nothing solid", {"....", "...."}},
      {"all solid but the corner", {".11", "111", "111"}},
  };
  for (const auto& [name, rows] : cases) expect_exact(quiltra_test::picture_of(rows), name);
}

// Pictures made to stress the sweep that triangulates the faces: long
// chains of concave corners (stairs), many runs meeting one run (combs,
// from above and from below, interleaved), a path that winds round, holes
// meeting at corners all over a region, regions meeting at corners
// everywhere, and rows that each shift by a pixel.
pixel_picture drawn(int width, int height, bool (*solid)(int x, int y, int width, int height)) {
  pixel_picture p;
  p.width = width;
  p.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) p.pixels.push_back(solid(x, y, width, height) ? 1 : 0);
  }
  return p;
}

TEST(MeshScenes, ExactPixelsOfShapesThatStressTheSweep) {
  const std::vector<std::pair<std::string, pixel_picture>> cases = {
      {"stairs", drawn(40, 40, [](int x, int y, int, int) { return x > 1 && y > 1 && x <= y; })},
      {"stairs of two", drawn(41, 40, [](int x, int y, int, int) { return y > 0 && x > 0 && x <= 2 * (y / 2) + 1; })},
      {"diamond", drawn(41, 41, [](int x, int y, int, int) { return std::abs(x - 20) + std::abs(y - 20) < 19; })},
      {"comb from above", drawn(41, 20, [](int x, int y, int, int) { return y > 0 && x > 0 && x < 40 && (y < 3 || x % 2 == 1); })},
      {"closed comb", drawn(41, 20, [](int x, int y, int, int) { return y > 0 && y < 19 && x > 0 && x < 40 && (y < 3 || y > 16 || x % 2 == 1); })},
      {"combs interleaved", drawn(43, 30, [](int x, int y, int, int) {
         if (y == 0 || x == 0 || x > 41 || y > 28) return false;
         if (y < 3 || y > 25) return true;
         return x % 4 == 1 ? y < 20 : x % 4 == 3 ? y > 8 : false;
       })},
      {"teeth of many lengths", drawn(40, 40, [](int x, int y, int, int) { return y > 0 && x > 0 && x % 2 == 1 && y < 2 + (x * 7) % 37; })},
      {"spiral", drawn(31, 31, [](int x, int y, int, int) {
         // Rings of squares, each cut open at one side, joined to the next.
         const int d = std::min(std::min(x, y), std::min(30 - x, 30 - y));
         if (d == 0) return false;
         return d % 2 == 1 ? !(x == d + 1 && y == d + 1 && d > 1) : x == d + 1 && y == d + 1;
       })},
      {"holes meeting at corners", drawn(33, 33, [](int x, int y, int, int) {
         return x > 0 && y > 0 && x < 32 && y < 32 && !(x > 2 && y > 2 && x < 30 && y < 30 && (x + y) % 2 == 0);
       })},
      {"checkerboard", drawn(33, 33, [](int x, int y, int, int) { return (x + y) % 2 == 1; })},
      {"checkerboard of blocks", drawn(40, 40, [](int x, int y, int, int) { return (x / 3 + y / 2) % 2 == 1; })},
      {"rows that shift", drawn(40, 40, [](int x, int y, int, int) { return y > 0 && x >= 5 + (y % 3) && x < 30 - (y % 4); })},
      {"bricks", drawn(40, 40, [](int x, int y, int, int) { return y % 3 != 0 && (x + (y / 3 % 2) * 3) % 6 != 0; })},
  };
  for (const auto& [name, picture] : cases) expect_exact(picture, name);
}

// Larger random pictures than the cases above: the sweep's runs of many
// pieces, splits and merges side by side on one line.
TEST(MeshScenes, ExactPixelsOfLargeRandomPictures) {
  std::mt19937 rng(4711);
  for (const double density : {0.2, 0.45, 0.6, 0.8}) {
    for (const int block : {1, 3}) {
      std::bernoulli_distribution solid(density);
      pixel_picture p;
      p.width = 240;
      p.height = 160;
      p.pixels.assign(static_cast<size_t>(p.width * p.height), 0);
      for (int y = block; y < p.height; y += block) {
        for (int x = 0; x < p.width; x += block) {
          if (!solid(rng)) continue;
          for (int dy = 0; dy < block && y + dy < p.height; ++dy) {
            for (int dx = 0; dx < block && x + dx < p.width; ++dx) {
              p.pixels[static_cast<size_t>((y + dy) * p.width + x + dx)] = 1;
            }
          }
        }
      }
      expect_exact(p, "density " + std::to_string(density) + ", blocks of " + std::to_string(block));
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(MeshScenes, ExactPixelsOfRandomPictures) {
  std::mt19937 rng(20261222);
  for (int n = 0; n < 150; ++n) {
    expect_exact(quiltra_test::random_picture(rng), "random picture " + std::to_string(n));
    if (testing::Test::HasFatalFailure()) return;
  }
}

// Every level, on letters and on random pictures: the invariants hold and
// the volume is the solids' area within 1 % (the sampling's own error is
// far below that).
TEST(MeshScenes, SmoothLevelsKeepTheInvariants) {
  std::vector<pixel_picture> pictures = {
      quiltra_test::picture_of({"........", ".1111...", ".1..1.2.", ".1111...", "......2.", "........"}),
      quiltra_test::picture_of({".........", ".111.1.1.", "..1..1.1.", "..1..111.", "..1..1.1.", ".........",
                                ".1.1.1...", "..1.1.1..", "........."}),
  };
  std::mt19937 rng(7);
  for (int n = 0; n < 12; ++n) pictures.push_back(quiltra_test::random_picture(rng));
  for (size_t p = 0; p < pictures.size(); ++p) {
    for (int16_t level : {1, 2, 3, 5, 9, 49}) {
      SCOPED_TRACE("picture " + std::to_string(p) + " at /S" + std::to_string(level));
      const quiltra_test::converted run = convert(pictures[p], level, scene_language::stl);
      ASSERT_EQ(run.status, 0);
      quiltra::mesh_facts facts{};
      ASSERT_EQ(quiltra::check_mesh(run.run->mesh, &facts), "");
      if (p < 5 && level <= 5) {
        const double area = quiltra_test::sampled_area(run.run->shapes.shapes, level);
        EXPECT_NEAR(facts.volume(), area, area * 0.01 + 1e-9);
      }
    }
  }
}

// Pictures whose grown solids merge into regions far larger than a band
// of the union (some hundred thousand points): each such region is cut
// into pieces along lines across it, and the pieces must join into one
// closed shell again, with the solids' area and the counts made before. A
// checkerboard of lone pixels is one blob once grown; the lettering a
// page of letters one pixel apart, with holes; the random blocks many
// regions, large and small, meeting the cuts anywhere.
TEST(MeshScenes, RegionsLargerThanABandJoinAcrossTheCuts) {
  struct band_case {
    std::string name;
    pixel_picture picture;
    int16_t level;
    uint32_t shells;  // 0: not known in advance
  };
  std::vector<band_case> cases;
  cases.push_back({"checkerboard", drawn(121, 91, [](int x, int y, int, int) { return (x + y) % 2 == 1; }), 2, 1});
  cases.push_back({"lettering", drawn(492, 135, [](int x, int y, int, int) {
                     const int letter = x / 6 % 7, column = x % 6, row = y % 9;
                     return column < 5 && row > 0 && row < 8 &&
                            quiltra_test::quiltra_glyphs[letter][row - 1][column] == '#';
                   }), 2, 0});
  std::mt19937 rng(99);
  std::bernoulli_distribution solid(0.3);
  pixel_picture blocks = drawn(400, 400, [](int, int, int, int) { return false; });
  for (int y = 2; y < 398; y += 2) {
    for (int x = 2; x < 398; x += 2) {
      if (!solid(rng)) continue;
      for (int k : {0, 1, 400, 401}) blocks.pixels[static_cast<size_t>(y * 400 + x + k)] = 1;
    }
  }
  cases.push_back({"random blocks", blocks, 1, 0});
  for (const band_case& c : cases) {
    SCOPED_TRACE(c.name);
    const quiltra_test::converted stl = convert(c.picture, c.level, scene_language::stl);
    ASSERT_EQ(stl.status, 0);
    quiltra::mesh_facts facts{};
    ASSERT_EQ(quiltra::check_mesh(stl.run->mesh, &facts), "");
    if (c.shells != 0) {
      EXPECT_EQ(facts.shells, c.shells);
    }
    // Squares of 1/8 pixel: the pictures are large, and the error stays far
    // below the bound.
    const double area = quiltra_test::sampled_area(stl.run->shapes.shapes, c.level, 1.0 / 8);
    EXPECT_NEAR(facts.volume(), area, area * 0.01);
    // The counts the header was made from, before the pieces were
    // triangulated, are the mesh's: shared corners counted once, no wall
    // on a cut.
    EXPECT_TRUE(stl.run->mesh_counts.kept_to_count);
    const quiltra_test::stl_file file = quiltra_test::read_stl(stl.scene);
    EXPECT_EQ(file.fault, "");
    EXPECT_EQ(file.mesh.triangles.size(), stl.run->mesh.triangles.size());
    // On a plate the regions stand whole: the plate and the picture are
    // one closed shell, with no wall inside it along a cut.
    quiltra::model_settings model{};
    model.base = 1;
    const quiltra_test::converted plated = quiltra_test::convert_with(
        gif_test::simple_gif(c.picture.width, c.picture.height, c.picture.pixels, 2), model, scene_language::stl,
        {c.level, 0});
    ASSERT_EQ(plated.status, 0) << plated.console;
    quiltra::mesh_facts plate_facts{};
    EXPECT_EQ(quiltra::check_mesh(plated.run->mesh, &plate_facts), "");
    EXPECT_EQ(plate_facts.shells, 1u);
  }
}

// The same cuts on small random pictures, with bands of a few hundred
// points, so that regions are cut many times, along lines through holes,
// between islands and past regions that touch: the pieces join into a mesh
// that keeps every invariant, with the shells and, within the rounding of
// the cuts, the volume of the mesh united in one band.
TEST(MeshScenes, CutsAnywhereJoinIntoTheUncutMesh) {
  std::mt19937 rng(314);
  int cut_pictures = 0;
  for (int n = 0; n < 90; ++n) {
    const pixel_picture picture = quiltra_test::random_picture(rng);
    const int16_t level = static_cast<int16_t>(1 + n % 9);
    SCOPED_TRACE("random picture " + std::to_string(n) + " at /S" + std::to_string(level));
    const quiltra_test::converted run = convert(picture, 0, scene_language::pov);
    ASSERT_EQ(run.status, 0);
    quiltra::mesh_facts facts[2]{};
    size_t regions[2]{};
    for (int cut = 0; cut < 2; ++cut) {
      std::vector<quiltra::outline_region> outlines;
      ASSERT_EQ(quiltra::build_outlines(run.run->shapes.shapes, {level, 0}, outlines,
                                        cut ? 200 : SIZE_MAX),
                quiltra::ST_OK);
      regions[cut] = outlines.size();
      std::unique_ptr<quiltra::mesh_source> source;
      ASSERT_EQ(quiltra::make_outline_mesh(outlines, source), quiltra::ST_OK);
      quiltra::mesh_totals totals{};
      ASSERT_EQ(source->totals(totals), quiltra::ST_OK);
      quiltra::triangle_mesh mesh{};
      quiltra::mesh_collector collector(mesh);
      ASSERT_EQ(source->stream(collector, quiltra::mesh_pass::both), quiltra::ST_OK);
      collector.finish({});
      EXPECT_EQ(mesh.vertices.size(), totals.vertices);
      EXPECT_EQ(mesh.triangles.size(), totals.triangles);
      ASSERT_EQ(quiltra::check_mesh(mesh, &facts[cut]), "");
    }
    cut_pictures += regions[1] > regions[0];
    EXPECT_EQ(facts[1].shells, facts[0].shells);
    EXPECT_NEAR(facts[1].volume(), facts[0].volume(), facts[0].volume() * 1e-4 + 1e-9);
  }
  // Most pictures are large enough to be cut.
  EXPECT_GT(cut_pictures, 45);
}

// Pictures whose union Clipper rounded into sides that cross (a point a
// unit off its line, past a neighbouring side), which the triangulation
// refuses: the outline is cleaned of them first.
TEST(MeshScenes, RoundingArtefactsAreCleaned) {
  const std::vector<std::pair<int16_t, std::vector<std::string>>> cases = {
      {8, {"...111111.....", "...111111.....", "...111111.....", "...111111.....",
           "...111111.....", "...111111.....", "...111111...11", "....11111....."}},
  };
  for (const auto& [level, rows] : cases) {
    const quiltra_test::converted run = convert(quiltra_test::picture_of(rows), level, scene_language::obj);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(quiltra::check_mesh(run.run->mesh), "");
  }
}

TEST(MeshScenes, ConsoleBytesAndNesting) {
  const pixel_picture p =
      quiltra_test::picture_of({"........", ".1111...", ".1..1.2.", ".1111...", "......2.", "........"});
  for (auto [language, format] : {std::pair{scene_language::stl, "STL"}, std::pair{scene_language::obj, "OBJ"}}) {
    for (int16_t level : {0, 2}) {
      const quiltra_test::converted first = convert(p, level, language);
      EXPECT_EQ(quiltra_test::banner + first.console, mesh_success(format));
      // The same bytes again, and /N changes nothing.
      EXPECT_EQ(convert(p, level, language).scene, first.scene);
      EXPECT_EQ(convert(p, level, language, 1).scene, first.scene);
    }
  }
  // The STL says the same triangles as the mesh, with outward unit normals.
  const quiltra_test::converted run = convert(p, 2, scene_language::stl);
  const quiltra_test::stl_file stl = quiltra_test::read_stl(run.scene);
  ASSERT_EQ(stl.fault, "");
  EXPECT_EQ(stl.header.substr(0, 36), "quiltra mesh of a 6 x 4 pixel pictur");
  const quiltra::triangle_mesh& mesh = run.run->mesh;
  ASSERT_EQ(stl.mesh.triangles.size(), mesh.triangles.size());
  for (size_t t = 0; t < mesh.triangles.size(); ++t) {
    const quiltra::mesh_vertex* v[3];
    for (int k = 0; k < 3; ++k) {
      v[k] = &mesh.vertices[mesh.triangles[t].v[k]];
      const quiltra::mesh_vertex& read = stl.mesh.vertices[stl.mesh.triangles[t].v[k]];
      ASSERT_TRUE(read.x == v[k]->x && read.y == v[k]->y && read.z == v[k]->z) << "triangle " << t;
    }
    const double ux = v[1]->x - v[0]->x, uy = v[1]->y - v[0]->y, uz = v[1]->z - v[0]->z;
    const double wx = v[2]->x - v[0]->x, wy = v[2]->y - v[0]->y, wz = v[2]->z - v[0]->z;
    const double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    const auto& n = stl.normals[t];
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-6);
    EXPECT_NEAR(n[0], nx / length, 1e-6);
    EXPECT_NEAR(n[1], ny / length, 1e-6);
    EXPECT_NEAR(n[2], nz / length, 1e-6);
  }
}

// A failed reading writes nothing and prints what the text scenes print.
TEST(MeshScenes, FailuresWriteNothing) {
  const gif_test::bytes cut(quiltra_test::small_gif.begin(), quiltra_test::small_gif.end() - 8);
  for (scene_language language : {scene_language::stl, scene_language::obj}) {
    const quiltra_test::converted run = quiltra_test::convert(cut, {}, language);
    EXPECT_EQ(run.status, quiltra::ST_READ_GIF);
    EXPECT_EQ(run.console, quiltra_test::reading);
    EXPECT_EQ(run.scene, "");
  }
}

}  // namespace
