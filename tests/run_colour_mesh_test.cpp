// SPDX-License-Identifier: GPL-3.0-or-later
// Colour conversions to meshes, in-process: one mesh for each part, in
// part order, each closed on its own. At /S0 each part is exactly the mesh
// of its own pixels alone (so its volume is its pixel count, and two parts
// that meet along a side each have their wall there); at a smooth level
// the overlap of two parts' grown solids goes to the part that comes first,
// so that no two parts overlap and together they cover what their own
// meshes cover. The OBJ names its material library and gives each part an
// object and a material; the 3MF holds the same mesh.
#include <gtest/gtest.h>
#include <polyclipping/clipper.hpp>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/mesh_check.h"
#include "mesh/part_overlap.h"
#include "support/in_process.h"
#include "support/mesh_pictures.h"
#include "support/part_meshes.h"
#include "support/threemf_package.h"

namespace {

using quiltra::scene_language;
using quiltra_test::pixel_picture;
using quiltra_test::picture_of;

struct colour_picture {
  std::string name;
  pixel_picture picture;
  std::vector<uint32_t> rgb;  // index 0, the top-left pixel's, is the background
};

const std::vector<uint32_t> four_colours = {0xffffff, 0xd02020, 0x2040e0, 0x10a040, 0xe0c000};

// Parts meeting along sides, at corners, inside each other's holes, and
// in one-pixel stripes, where grown solids overlap the most.
const std::vector<colour_picture> pictures = {
    {"blocks", quiltra_test::colour_blocks, quiltra_test::colour_blocks_rgb},
    {"islands",
     picture_of({
         "...........",
         ".111111111.",
         ".122111331.",
         ".122141331.",
         ".111111331.",
         ".1111..111.",
         ".111111111.",
         "...........",
     }),
     four_colours},
    {"stripes",
     picture_of({
         "..........",
         ".12312312.",
         ".12312312.",
         ".12312312.",
         ".33333333.",
         "..........",
     }),
     four_colours},
    {"checker",
     picture_of({
         "..........",
         ".11223311.",
         ".11223311.",
         ".22331122.",
         ".22331122.",
         "..........",
     }),
     four_colours},
};

quiltra_test::converted convert_colours(const colour_picture& c, int16_t level, scene_language language,
                                        uint16_t limit = 0) {
  quiltra::model_settings model{};
  model.colours = true;
  model.colour_limit = limit;
  return quiltra_test::convert_with(quiltra_test::colour_gif(c.picture, c.rgb), model, language, {level, 0});
}

// ---- Areas of the parts' faces, by Clipper on the mesh units -------------

using ClipperLib::Paths;

// The top face of a part: its triangles at z = 0.5, united.
Paths top_face(const quiltra::triangle_mesh& mesh, const quiltra::mesh_part& part) {
  Paths triangles;
  for (uint32_t t = part.first_triangle; t < part.first_triangle + part.triangle_count; ++t) {
    const quiltra::mesh_triangle& triangle = mesh.triangles[t];
    ClipperLib::Path path;
    for (uint32_t v : triangle.v) {
      const quiltra::mesh_vertex& p = mesh.vertices[v];
      if (p.z != quiltra::mesh_half_thickness) break;
      path.push_back(ClipperLib::IntPoint(p.x, p.y));
    }
    if (path.size() == 3) triangles.push_back(path);
  }
  ClipperLib::Clipper clipper;
  clipper.AddPaths(triangles, ClipperLib::ptSubject, true);
  Paths face;
  clipper.Execute(ClipperLib::ctUnion, face, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return face;
}

Paths combine(const Paths& a, const Paths& b, ClipperLib::ClipType how) {
  ClipperLib::Clipper clipper;
  clipper.AddPaths(a, ClipperLib::ptSubject, true);
  clipper.AddPaths(b, ClipperLib::ptClip, true);
  Paths out;
  clipper.Execute(how, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return out;
}

// In square pixels.
double area(const Paths& face) {
  double units = 0;
  for (const ClipperLib::Path& path : face) units += ClipperLib::Area(path);
  return units / (double{quiltra::mesh_units} * quiltra::mesh_units);
}

// In pixels.
double perimeter(const Paths& face) {
  double units = 0;
  for (const ClipperLib::Path& path : face) {
    for (size_t k = 0; k < path.size(); ++k) {
      const ClipperLib::IntPoint& a = path[k];
      const ClipperLib::IntPoint& b = path[(k + 1) % path.size()];
      units += std::hypot(static_cast<double>(b.X - a.X), static_cast<double>(b.Y - a.Y));
    }
  }
  return units / quiltra::mesh_units;
}

// Where two parts meet, the later one's side is the earlier one's, but
// where Clipper rounds a crossing of the two outlines to a whole unit and
// the cleaning moves a point by one more: slivers a unit or two wide at the
// crossings, not along the sides. A quarter unit along the whole outline
// is far more than they make, and far less than the overlaps of grown
// solids (half a pixel wide along every side two parts share at /S1).
double sliver_allowance(const Paths& a, const Paths& b) {
  return 0.25 / quiltra::mesh_units * (perimeter(a) + perimeter(b));
}

// The triangles of one part, with its vertices, as a mesh of its own.
quiltra::triangle_mesh part_alone(const quiltra::triangle_mesh& mesh, size_t k) {
  const quiltra::mesh_part& part = mesh.parts[k];
  quiltra::triangle_mesh alone{};
  uint32_t low = UINT32_MAX, high = 0;
  for (uint32_t t = part.first_triangle; t < part.first_triangle + part.triangle_count; ++t) {
    for (uint32_t v : mesh.triangles[t].v) low = std::min(low, v), high = std::max(high, v);
  }
  if (part.triangle_count == 0) return alone;
  alone.vertices.assign(mesh.vertices.begin() + low, mesh.vertices.begin() + high + 1);
  for (uint32_t t = part.first_triangle; t < part.first_triangle + part.triangle_count; ++t) {
    const quiltra::mesh_triangle& w = mesh.triangles[t];
    alone.triangles.push_back({{w.v[0] - low, w.v[1] - low, w.v[2] - low}});
  }
  return alone;
}

bool same_mesh(const quiltra::triangle_mesh& a, const quiltra::triangle_mesh& b) {
  return a.vertices.size() == b.vertices.size() && a.triangles.size() == b.triangles.size() &&
         std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof a.vertices[0]) == 0 &&
         std::memcmp(a.triangles.data(), b.triangles.data(), a.triangles.size() * sizeof a.triangles[0]) == 0;
}

// The parts of a conversion are the run's parts, in its order, and each is
// closed on its own; part_facts receives each one's measures.
void expect_parts_of_run(const quiltra_test::converted& run, std::vector<quiltra::mesh_facts>& part_facts) {
  const quiltra::triangle_mesh& mesh = run.run->mesh;
  const quiltra::colour_parts& parts = run.run->parts;
  ASSERT_EQ(mesh.parts.size(), parts.count);
  for (uint32_t k = 0; k < parts.count; ++k) EXPECT_EQ(mesh.parts[k].colour, parts.part[k].colour) << k;
  ASSERT_EQ(quiltra::check_mesh(mesh, nullptr, &part_facts), "");
  EXPECT_TRUE(run.run->mesh_counts.kept_to_count);
}

// At /S0: the mesh of the parts is, part for part and to the vertex, the
// mesh of each colour's pixels alone, and each part's volume is its count
// of pixels; the 3MF package holds it.
TEST(ColourMeshes, AtS0EachPartIsItsOwnPixels) {
  for (const colour_picture& c : pictures) {
    SCOPED_TRACE(c.name);
    const quiltra_test::converted run = convert_colours(c, 0, scene_language::threemf);
    ASSERT_EQ(run.status, 0) << run.console;
    std::vector<quiltra::mesh_facts> facts;
    expect_parts_of_run(run, facts);
    const quiltra::triangle_mesh& mesh = run.run->mesh;
    for (size_t k = 0; k < facts.size(); ++k) {
      constexpr __int128 unit = quiltra::mesh_units;
      EXPECT_TRUE(facts[k].six_volume == int64_t{run.run->parts.part[k].pixel_count} * 6 * unit * unit * unit)
          << "part " << k << ": " << facts[k].volume() << " for " << run.run->parts.part[k].pixel_count;
    }
    const quiltra::triangle_mesh alone = quiltra_test::parts_mesh(c.picture, 0, c.rgb);
    ASSERT_EQ(alone.parts.size(), mesh.parts.size());
    for (size_t k = 0; k < mesh.parts.size(); ++k) {
      EXPECT_EQ(mesh.parts[k].colour, alone.parts[k].colour);
      EXPECT_TRUE(same_mesh(part_alone(mesh, k), part_alone(alone, k))) << "part " << k;
    }
    EXPECT_EQ(quiltra_test::check_threemf(run.scene, mesh), "");
  }
}

// The block and the bar below it meet along six pixels: each has its own
// wall there, facing the other's.
TEST(ColourMeshes, PartsThatMeetAlongASideEachHaveAWall) {
  const quiltra_test::converted run = convert_colours(pictures[0], 0, scene_language::obj);
  ASSERT_EQ(run.status, 0) << run.console;
  const quiltra::triangle_mesh& mesh = run.run->mesh;
  ASSERT_EQ(mesh.parts.size(), 3u);
  // Rows 1 to 5 of the 9 are the block, 6 and 7 the bar: the line between
  // rows 5 and 6 is 1.5 pixels below the middle.
  const int32_t line = -quiltra::mesh_units * 3 / 2;
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE("part " + std::to_string(k));
    const quiltra::mesh_part& part = mesh.parts[k];
    int64_t wall_length = 0;
    int facing = 0;
    for (uint32_t t = part.first_triangle; t < part.first_triangle + part.triangle_count; ++t) {
      const quiltra::mesh_triangle& triangle = mesh.triangles[t];
      const quiltra::mesh_vertex& a = mesh.vertices[triangle.v[0]];
      const quiltra::mesh_vertex& b = mesh.vertices[triangle.v[1]];
      const quiltra::mesh_vertex& d = mesh.vertices[triangle.v[2]];
      if (a.y != line || b.y != line || d.y != line) continue;
      // A wall triangle on the line; its winding says which way it faces.
      const int64_t normal_y = int64_t{b.z - a.z} * (d.x - a.x) - int64_t{b.x - a.x} * (d.z - a.z);
      facing = normal_y > 0 ? 1 : -1;
      wall_length += std::max({a.x, b.x, d.x}) - std::min({a.x, b.x, d.x});
    }
    // Two triangles a stretch: twice the six pixels they meet along.
    EXPECT_EQ(wall_length, 2 * 6 * quiltra::mesh_units);
    // The block's faces down, into the bar; the bar's up, into the block.
    EXPECT_EQ(facing, k == 0 ? -1 : 1);
  }
}

// At a smooth level: every part closed on its own; the first part is its
// own mesh untouched; each later one lies within its own mesh; no two
// overlap; and together they cover what their own meshes cover.
TEST(ColourMeshes, AtASmoothLevelTheEarlierPartKeepsTheOverlap) {
  for (const colour_picture& c : pictures) {
    for (int16_t level : {1, 2, 5, 9}) {
      SCOPED_TRACE(c.name + " at /S" + std::to_string(level));
      const quiltra_test::converted run = convert_colours(c, level, scene_language::threemf);
      ASSERT_EQ(run.status, 0) << run.console;
      std::vector<quiltra::mesh_facts> facts;
      expect_parts_of_run(run, facts);
      const quiltra::triangle_mesh& mesh = run.run->mesh;
      EXPECT_EQ(quiltra_test::check_threemf(run.scene, mesh), "");
      const quiltra::triangle_mesh alone = quiltra_test::parts_mesh(c.picture, level, c.rgb);
      ASSERT_EQ(alone.parts.size(), mesh.parts.size());
      EXPECT_TRUE(same_mesh(part_alone(mesh, 0), part_alone(alone, 0)));

      std::vector<Paths> faces, own_faces;
      for (size_t k = 0; k < mesh.parts.size(); ++k) {
        faces.push_back(top_face(mesh, mesh.parts[k]));
        own_faces.push_back(top_face(alone, alone.parts[k]));
      }
      Paths all, all_own;
      for (size_t k = 0; k < faces.size(); ++k) {
        const double beyond_own = area(combine(faces[k], own_faces[k], ClipperLib::ctDifference));
        EXPECT_LE(beyond_own, sliver_allowance(faces[k], own_faces[k])) << "part " << k;
        for (size_t j = 0; j < k; ++j) {
          const double shared = area(combine(faces[j], faces[k], ClipperLib::ctIntersection));
          EXPECT_LE(shared, sliver_allowance(faces[j], faces[k])) << "parts " << j << " and " << k;
        }
        all = combine(all, faces[k], ClipperLib::ctUnion);
        all_own = combine(all_own, own_faces[k], ClipperLib::ctUnion);
      }
      EXPECT_LE(area(combine(all_own, all, ClipperLib::ctDifference)), sliver_allowance(all, all_own));
      // The sum of the parts is their union: nothing counted twice.
      double sum = 0;
      for (const quiltra::mesh_facts& f : facts) sum += f.volume();
      EXPECT_NEAR(sum, area(all), sliver_allowance(all, all));
    }
  }
}

// Random pictures in four colours at every kind of level: the parts stay
// closed, the first keeps its own mesh, the rest never overlap it.
TEST(ColourMeshes, RandomPictures) {
  std::mt19937 rng(20260118);
  for (int round = 0; round < 60; ++round) {
    const colour_picture c{"random", quiltra_test::random_picture(rng), four_colours};
    const int16_t level = static_cast<int16_t>(round % 4 == 0 ? 0 : rng() % 4);
    SCOPED_TRACE("round " + std::to_string(round) + " at /S" + std::to_string(level) + ", " +
                 std::to_string(c.picture.width) + " x " + std::to_string(c.picture.height));
    const quiltra_test::converted run = convert_colours(c, level, scene_language::obj);
    ASSERT_EQ(run.status, 0) << run.console;
    std::vector<quiltra::mesh_facts> facts;
    expect_parts_of_run(run, facts);
    const quiltra::triangle_mesh& mesh = run.run->mesh;
    if (mesh.parts.empty()) continue;
    const quiltra::triangle_mesh alone = quiltra_test::parts_mesh(c.picture, level, c.rgb);
    ASSERT_EQ(alone.parts.size(), mesh.parts.size());
    EXPECT_TRUE(same_mesh(part_alone(mesh, 0), part_alone(alone, 0)));
    const Paths first = top_face(mesh, mesh.parts[0]);
    for (size_t k = 1; k < mesh.parts.size(); ++k) {
      const Paths face = top_face(mesh, mesh.parts[k]);
      EXPECT_LE(area(combine(first, face, ClipperLib::ctIntersection)), sliver_allowance(first, face))
          << "part " << k;
    }
  }
}

// The overlap rule on regions given by hand, in mesh units: a later
// region apart from the earlier one stays exactly as it was; one that
// overlaps it loses the overlap, keeping the rest exactly; one that reaches
// a unit or two past it, or lies inside it, keeps no sliver. Each case
// also moved across the lines (32 pixels apart) along which the earlier
// rings are cut into pieces, so that both regions straddle one line each
// way.
TEST(ColourMeshes, LaterRegionsLoseWhatEarlierOnesCover) {
  const auto square = [](int32_t left, int32_t bottom, int32_t right, int32_t top) {
    quiltra::outline_region region;
    region.rings.push_back({{left, bottom}, {right, bottom}, {right, top}, {left, top}});
    return region;
  };
  const auto same_rings = [](const quiltra::outline_region& a, const quiltra::outline_region& b) {
    if (a.rings.size() != b.rings.size()) return false;
    for (size_t r = 0; r < a.rings.size(); ++r) {
      if (a.rings[r].size() != b.rings[r].size()) return false;
      for (size_t k = 0; k < a.rings[r].size(); ++k) {
        if (a.rings[r][k].x != b.rings[r][k].x || a.rings[r][k].y != b.rings[r][k].y) return false;
      }
    }
    return true;
  };
  // The same square with each side cut into 50 pieces: a ring as long as
  // a large region's, which a later region takes only near itself.
  quiltra::outline_region long_square;
  long_square.rings.emplace_back();
  for (int32_t k = 0; k < 50; ++k) long_square.rings[0].push_back({k * 20, 0});
  for (int32_t k = 0; k < 50; ++k) long_square.rings[0].push_back({1000, k * 20});
  for (int32_t k = 0; k < 50; ++k) long_square.rings[0].push_back({1000 - k * 20, 1000});
  for (int32_t k = 0; k < 50; ++k) long_square.rings[0].push_back({0, 1000 - k * 20});
  struct overlap_case {
    const char* name;
    quiltra::outline_region later;
    double kept;  // square units
  };
  const std::vector<overlap_case> cases = {
      {"apart", square(2000, 0, 3000, 1000), 1e6},
      {"meeting along a side", square(1000, 0, 2000, 1000), 1e6},
      {"half over", square(500, 0, 1500, 1000), 5e5},
      {"around it", square(-1000, -1000, 2000, 2000), 9e6 - 1e6},
      {"a unit past it", square(0, 0, 1001, 1000), 0},
      {"two units past it", square(-2, 0, 1000, 1000), 0},
      {"inside it", square(100, 100, 900, 900), 0},
  };
  const auto moved = [](quiltra::outline_region region, int32_t by) {
    for (auto& ring : region.rings) {
      for (quiltra::outline_point& p : ring) p = {p.x + by, p.y + by};
    }
    return region;
  };
  // From the square's middle to a grid line.
  const int32_t across_a_line = 32 * quiltra::mesh_units - 500;
  for (const int32_t by : {0, across_a_line}) {
    for (const quiltra::outline_region& unmoved : {square(0, 0, 1000, 1000), long_square}) {
      const quiltra::outline_region earlier = moved(unmoved, by);
      for (const overlap_case& unmoved_case : cases) {
        const overlap_case c{unmoved_case.name, moved(unmoved_case.later, by), unmoved_case.kept};
        SCOPED_TRACE(std::string(c.name) + (earlier.rings[0].size() > 4 ? ", a long ring" : "") +
                     (by != 0 ? ", across a grid line" : ""));
        std::vector<std::vector<quiltra::outline_region>> parts = {{earlier}, {c.later}};
        ASSERT_EQ(quiltra::give_overlaps_to_earlier_parts(parts), 0);
        ASSERT_EQ(parts[0].size(), 1u);
        EXPECT_TRUE(same_rings(parts[0][0], earlier));
        Paths kept;
        for (const quiltra::outline_region& region : parts[1]) {
          for (const auto& ring : region.rings) {
            ClipperLib::Path path;
            for (const quiltra::outline_point& p : ring) path.push_back(ClipperLib::IntPoint(p.x, p.y));
            kept.push_back(path);
          }
        }
        double units = 0;
        for (const ClipperLib::Path& path : kept) units += ClipperLib::Area(path);
        EXPECT_DOUBLE_EQ(units, c.kept);
        const Paths first = {{{by, by}, {1000 + by, by}, {1000 + by, 1000 + by}, {by, 1000 + by}}};
        EXPECT_EQ(area(combine(first, kept, ClipperLib::ctIntersection)), 0.0);
        if (std::string(c.name) == "apart") {
          ASSERT_EQ(parts[1].size(), 1u);
          EXPECT_TRUE(same_rings(parts[1][0], c.later));
        }
      }
    }
  }
}

// On a plate the plate's part (the background colour's, which no solid
// pixel has here) comes first: the plate alone, one box, with the volume
// of the whole image one pixel deep; every colour part stands on it,
// closed on its own, at /S0 with its own pixels' volume exactly, at a
// smooth level with as much as it has without the plate.
TEST(ColourMeshes, OnAPlateThePlatesPartComesFirst) {
  for (const colour_picture& c : pictures) {
    for (int16_t level : {0, 2}) {
      SCOPED_TRACE(c.name + " at /S" + std::to_string(level));
      quiltra::model_settings model{};
      model.colours = true;
      model.base = 1;
      const std::vector<uint8_t> gif = quiltra_test::colour_gif(c.picture, c.rgb);
      const quiltra_test::converted run = quiltra_test::convert_with(gif, model, scene_language::threemf, {level, 0});
      ASSERT_EQ(run.status, 0) << run.console;
      std::vector<quiltra::mesh_facts> facts;
      expect_parts_of_run(run, facts);
      EXPECT_EQ(quiltra_test::check_threemf(run.scene, run.run->mesh), "");
      const quiltra::colour_parts& parts = run.run->parts;
      EXPECT_EQ(parts.part[0].colour, c.rgb[0]);
      EXPECT_EQ(parts.part[0].pixel_count, 0u);
      EXPECT_EQ(facts[0].shells, 1u);
      EXPECT_DOUBLE_EQ(facts[0].volume(), static_cast<double>(c.picture.width) * c.picture.height);
      const quiltra_test::converted without = convert_colours(c, level, scene_language::threemf);
      ASSERT_EQ(without.status, 0) << without.console;
      std::vector<quiltra::mesh_facts> own;
      expect_parts_of_run(without, own);
      ASSERT_EQ(without.run->parts.count + 1, parts.count);
      ASSERT_EQ(own.size() + 1, facts.size());
      for (size_t k = 1; k < facts.size(); ++k) {
        if (level == 0) {
          EXPECT_DOUBLE_EQ(facts[k].volume(), parts.part[k].pixel_count) << "part " << k;
        }
        EXPECT_DOUBLE_EQ(facts[k].volume(), own[k - 1].volume()) << "part " << k;
      }
    }
  }
}

// --colours=K: the merged parts are meshed as they are, each with its
// pixels after the merge.
TEST(ColourMeshes, MergedColoursAreMeshedAsTheirParts) {
  for (uint16_t limit : {1, 2}) {
    SCOPED_TRACE("--colours=" + std::to_string(limit));
    const quiltra_test::converted run = convert_colours(pictures[1], 0, scene_language::obj, limit);
    ASSERT_EQ(run.status, 0) << run.console;
    std::vector<quiltra::mesh_facts> facts;
    expect_parts_of_run(run, facts);
    ASSERT_EQ(facts.size(), limit);
    for (size_t k = 0; k < facts.size(); ++k) {
      EXPECT_DOUBLE_EQ(facts[k].volume(), run.run->parts.part[k].pixel_count) << "part " << k;
    }
  }
}

// The OBJ: the library first, then each part an object of its own, its
// vertices after its name and its faces after its material; the library a
// material a part, in part order, of the part's colour.
TEST(ColourMeshes, ObjNamesItsLibraryAndEachPartsMaterial) {
  for (int16_t level : {0, 2}) {
    SCOPED_TRACE("/S" + std::to_string(level));
    const quiltra_test::converted run = convert_colours(pictures[0], level, scene_language::obj);
    ASSERT_EQ(run.status, 0) << run.console;
    const quiltra::triangle_mesh& mesh = run.run->mesh;
    ASSERT_EQ(mesh.parts.size(), 3u);

    std::istringstream lines(run.scene);
    std::string line;
    std::vector<std::string> statements;  // of lines other than v and f
    size_t vertices = 0, part_first_vertex = 0, faces = 0;
    bool material_named = false;
    while (std::getline(lines, line)) {
      if (line.starts_with("v ")) {
        ++vertices;
      } else if (line.starts_with("f ")) {
        ASSERT_TRUE(material_named) << line;
        ++faces;
        std::istringstream numbers(line.substr(2));
        for (size_t index; numbers >> index;) {
          EXPECT_GT(index, part_first_vertex) << "a face naming another part's vertex: " << line;
          EXPECT_LE(index, vertices) << line;
        }
      } else if (!line.starts_with("#")) {
        statements.push_back(line);
        if (line.starts_with("o ")) part_first_vertex = vertices, material_named = false;
        if (line.starts_with("usemtl ")) material_named = true;
      }
    }
    EXPECT_EQ(faces, mesh.triangles.size());
    EXPECT_EQ(vertices, mesh.vertices.size());
    EXPECT_EQ(statements, (std::vector<std::string>{
                              "mtllib scene.mtl", "o quiltra_part_d02020", "usemtl quiltra_d02020",
                              "o quiltra_part_10a040", "usemtl quiltra_10a040", "o quiltra_part_2040e0",
                              "usemtl quiltra_2040e0"}));
    EXPECT_EQ(run.materials,
              "# quiltra materials, one for each colour part\n"
              "\nnewmtl quiltra_d02020\nKa 0 0 0\nKd 0.815686 0.12549 0.12549\nKs 0 0 0\nd 1\nillum 1\n"
              "\nnewmtl quiltra_10a040\nKa 0 0 0\nKd 0.062745 0.627451 0.25098\nKs 0 0 0\nd 1\nillum 1\n"
              "\nnewmtl quiltra_2040e0\nKa 0 0 0\nKd 0.12549 0.25098 0.878431\nKs 0 0 0\nd 1\nillum 1\n");
  }
}

// A picture with nothing solid: no parts, an empty library, no faces.
TEST(ColourMeshes, NothingSolid) {
  const colour_picture blank{"blank", picture_of({"...", "..."}), four_colours};
  for (scene_language language : {scene_language::obj, scene_language::threemf}) {
    const quiltra_test::converted run = convert_colours(blank, 1, language);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(run.run->mesh.triangles.empty());
    EXPECT_TRUE(run.run->mesh.parts.empty());
    if (language == scene_language::obj) {
      EXPECT_EQ(run.materials, "# quiltra materials, one for each colour part\n");
      EXPECT_EQ(run.scene.find("\nf "), std::string::npos);
    } else {
      EXPECT_EQ(quiltra_test::check_threemf(run.scene, run.run->mesh), "");
    }
  }
}

// The ceiling counts every part's triangles: a picture that fits as a
// silhouette can be refused in colours, before a byte is written.
TEST(ColourMeshes, TheCeilingCountsEveryPart) {
  const colour_picture& stripes = pictures[2];
  const quiltra_test::converted plain =
      quiltra_test::convert(quiltra_test::colour_gif(stripes.picture, stripes.rgb), {0, 0}, scene_language::obj);
  ASSERT_EQ(plain.status, 0);
  const quiltra_test::converted coloured = convert_colours(stripes, 0, scene_language::obj);
  ASSERT_EQ(coloured.status, 0);
  const uint64_t silhouette = plain.run->mesh.triangles.size();
  ASSERT_GT(coloured.run->mesh.triangles.size(), silhouette);
  quiltra::model_settings model{};
  model.colours = true;
  quiltra::run_limits limits = quiltra::modern_limits;
  limits.max_triangles = silhouette;
  const std::vector<uint8_t> gif = quiltra_test::colour_gif(stripes.picture, stripes.rgb);
  const quiltra_test::converted refused =
      quiltra_test::convert(gif.data(), gif.size(), {0, 0}, scene_language::threemf, limits, model);
  EXPECT_EQ(refused.status, quiltra::ST_TOO_COMPLEX);
  EXPECT_TRUE(refused.scene.empty());
}

}  // namespace
