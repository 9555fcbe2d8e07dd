// SPDX-License-Identifier: GPL-3.0-or-later
// Traced parts of several colours as a stack: T(i) the trace of the pixels
// of parts i to the last, C(0) = T(0), C(i) = T(i) ∩ C(i - 1), part i is
// C(i) less C(i + 1). The parts meet without gaps or overlaps and cover
// the trace of the whole silhouette (but for less than a band one mesh unit
// wide along their outlines: Clipper rounds the points where outlines
// cross, and slivers thinner than a few units go), each mesh part is
// closed on its own, and
// the POV-Ray parts are the same sets by CSG. The parts come as shape
// tables of their own in the silhouette's frame, as the colour parts do;
// here one 1 x 1 rectangle a pixel, since any tiling of the pixels makes
// the same bitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mesh/mesh_check.h"
#include "scene/scene_prism.h"
#include "support/random_pictures.h"
#include "support/trace_pictures.h"
#include "trace/flatten.h"
#include "trace/traced_mesh.h"

namespace {

using quiltra::outline_region;
using quiltra::traced_outline;
using quiltra_test::pixel_picture;

ClipperLib::Paths flattened(const traced_outline& trace) {
  std::vector<outline_region> regions;
  quiltra::flatten_outline(trace, regions);
  return quiltra_test::combined(ClipperLib::ctUnion, quiltra_test::paths_of(regions), {});
}

// The area of paths counted without signs, in square pixels: slivers of a
// difference come with holes of their own.
double unsigned_area(const ClipperLib::Paths& paths) {
  double sum = 0;
  for (const ClipperLib::Path& path : paths) sum += std::abs(quiltra_test::area_of({path}));
  return sum;
}

// A mesh part as a mesh of its own, with its vertices and triangles.
quiltra::triangle_mesh part_mesh(const quiltra::triangle_mesh& mesh,
                                 const quiltra::mesh_part& part) {
  quiltra::triangle_mesh own;
  uint32_t low = UINT32_MAX, high = 0;
  for (uint32_t t = part.first_triangle; t < part.first_triangle + part.triangle_count; ++t) {
    for (uint32_t v : mesh.triangles[t].v) low = std::min(low, v), high = std::max(high, v);
  }
  if (part.triangle_count == 0) return own;
  own.vertices.assign(mesh.vertices.begin() + low, mesh.vertices.begin() + high + 1);
  for (uint32_t t = part.first_triangle; t < part.first_triangle + part.triangle_count; ++t) {
    const quiltra::mesh_triangle& triangle = mesh.triangles[t];
    own.triangles.push_back({{triangle.v[0] - low, triangle.v[1] - low, triangle.v[2] - low}});
  }
  quiltra::mesh_facts facts{};
  quiltra::check_mesh(own, &facts);
  own.shells = facts.shells;
  return own;
}

struct stack_case {
  const char* name;
  pixel_picture picture;
};

std::vector<stack_case> stack_cases() {
  std::vector<stack_case> cases = {
      // Nested squares of three colours: every part but the last has a hole.
      {"nested", quiltra_test::picture_of({
                     "...........",
                     ".111111111.",
                     ".122222221.",
                     ".123333321.",
                     ".123333321.",
                     ".122222221.",
                     ".111111111.",
                     "...........",
                 })},
      // A second colour at the tip of a staircase and on the outer edge:
      // its own small trace pokes out of the rounder trace of both.
      {"poking_out", quiltra_test::picture_of({
                         ".......",
                         ".2.....",
                         ".11....",
                         ".111...",
                         ".1111..",
                         ".11112.",
                         ".......",
                     })},
      // Two colours meeting along a diagonal and at corners only.
      {"diagonal", quiltra_test::picture_of({
                       "........",
                       ".1111112",
                       ".1111122",
                       ".1111222",
                       ".1112222",
                       ".1.2.2..",
                   })},
      {"lettering_in_two_colours", quiltra_test::picture_of({
                                       ".........................",
                                       ".1111..2...2..111..2222..",
                                       ".1...1.2...2.1...1.2.....",
                                       ".1111..2...2.1.....222...",
                                       ".1.....2...2.1...1.2.....",
                                       ".1......222...111..2222..",
                                       ".........................",
                                   })},
  };
  std::mt19937 rng(18);
  for (int n = 0; n < 12; ++n) cases.push_back({"random", quiltra_test::random_picture(rng)});
  return cases;
}

// Part i covers C(i) less C(i + 1): the parts do not overlap, and together
// they are the trace of the whole silhouette. Somewhere a trace of fewer
// pixels pokes out of a trace of more, so the intersections are needed.
TEST(TraceStack, PartsMeetWithoutGapsOrOverlaps) {
  double poking = 0;
  for (const stack_case& c : stack_cases()) {
    SCOPED_TRACE(c.name);
    const quiltra_test::picture_parts parts = quiltra_test::parts_of(c.picture, quiltra_test::colours_of(c.picture));
    if (parts.parts.empty()) continue;
    std::vector<traced_outline> stack;
    ASSERT_EQ(quiltra::trace_stack(parts.parts, stack), quiltra::ST_OK);
    ASSERT_EQ(stack.size(), parts.parts.size());
    std::vector<std::vector<outline_region>> regions;
    ASSERT_EQ(quiltra::stack_part_regions(stack, regions), quiltra::ST_OK);
    ASSERT_EQ(regions.size(), stack.size());

    const ClipperLib::Paths whole = flattened(stack[0]);
    ClipperLib::Paths together;
    double length = 0;
    for (size_t i = 0; i < regions.size(); ++i) {
      const ClipperLib::Paths part = quiltra_test::paths_of(regions[i]);
      length += quiltra_test::length_of(part);
      together.insert(together.end(), part.begin(), part.end());
      if (i > 0)
        poking += unsigned_area(quiltra_test::combined(
            ClipperLib::ctDifference, flattened(stack[i]), flattened(stack[i - 1])));
    }
    // A band one mesh unit wide along every part's outline.
    const double unit_band = length / quiltra::mesh_units;
    for (size_t i = 0; i < regions.size(); ++i) {
      for (size_t j = i + 1; j < regions.size(); ++j) {
        const double overlap = unsigned_area(
            quiltra_test::combined(ClipperLib::ctIntersection, quiltra_test::paths_of(regions[i]),
                                   quiltra_test::paths_of(regions[j])));
        EXPECT_LE(overlap, unit_band) << "parts " << i << " and " << j;
      }
    }
    const double apart = unsigned_area(quiltra_test::combined(
        ClipperLib::ctXor, quiltra_test::combined(ClipperLib::ctUnion, together, {}), whole));
    EXPECT_LE(apart, unit_band);
    EXPECT_GT(quiltra_test::area_of(whole), 0);
  }
  EXPECT_GT(poking, 1.0);
}

// The whole silhouette traced as one part is the conversion's own trace,
// segment for segment, whatever rectangles tile the pixels.
TEST(TraceStack, OnePartIsTheSilhouettesTrace) {
  for (const stack_case& c : stack_cases()) {
    SCOPED_TRACE(c.name);
    const quiltra_test::picture_parts one = quiltra_test::parts_of(c.picture, quiltra_test::colours_of(c.picture));
    // One table of every solid pixel.
    auto all = std::make_unique<quiltra::shape_table>();
    ASSERT_TRUE(all->make_room(c.picture.pixels.size()));
    for (const quiltra::shape_table* part : one.parts) {
      for (uint32_t i = 0; i < part->shape_count; ++i) {
        const uint32_t k = all->shape_count++;
        all->width[k] = 1, all->height[k] = 1, all->x[k] = part->x[i], all->y[k] = part->y[i];
      }
    }
    const quiltra::shape_table* const silhouette[] = {all.get()};
    std::vector<traced_outline> stack;
    ASSERT_EQ(quiltra::trace_stack(silhouette, stack), quiltra::ST_OK);
    const quiltra_test::converted run =
        quiltra_test::trace_converted(c.picture, quiltra::scene_language::pov);
    ASSERT_EQ(run.status, 0);
    traced_outline conversion;
    ASSERT_EQ(quiltra::trace_shapes(run.run->shapes.shapes, conversion), quiltra::ST_OK);
    ASSERT_EQ(stack[0].regions.size(), conversion.regions.size());
    for (size_t r = 0; r < conversion.regions.size(); ++r) {
      ASSERT_EQ(stack[0].regions[r].rings.size(), conversion.regions[r].rings.size());
      for (size_t k = 0; k < conversion.regions[r].rings.size(); ++k) {
        const auto& ours = stack[0].regions[r].rings[k].segments;
        const auto& theirs = conversion.regions[r].rings[k].segments;
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t s = 0; s < ours.size(); ++s) {
          EXPECT_EQ(ours[s].corner, theirs[s].corner);
          for (int j = ours[s].corner ? 1 : 0; j < 3; ++j) {
            EXPECT_EQ(ours[s].c[j].x, theirs[s].c[j].x);
            EXPECT_EQ(ours[s].c[j].y, theirs[s].c[j].y);
          }
        }
      }
    }
  }
}

// The mesh of a stack: a part a colour, in order, each closed on its own
// with every invariant, its volume its flattened area times the thickness.
TEST(TraceStack, MeshPartsAreClosedOnTheirOwn) {
  for (const stack_case& c : stack_cases()) {
    SCOPED_TRACE(c.name);
    const quiltra_test::picture_parts parts = quiltra_test::parts_of(c.picture, quiltra_test::colours_of(c.picture));
    if (parts.parts.empty()) continue;
    std::vector<traced_outline> stack;
    ASSERT_EQ(quiltra::trace_stack(parts.parts, stack), quiltra::ST_OK);
    std::unique_ptr<quiltra::mesh_source> source;
    ASSERT_EQ(quiltra::make_traced_mesh(stack, parts.colours, source), quiltra::ST_OK);
    quiltra::triangle_mesh mesh;
    ASSERT_EQ(quiltra_test::collect_mesh(*source, mesh), quiltra::ST_OK);
    std::vector<std::vector<outline_region>> regions;
    ASSERT_EQ(quiltra::stack_part_regions(stack, regions), quiltra::ST_OK);
    ASSERT_EQ(mesh.parts.size(), parts.colours.size());
    uint32_t next = 0;
    for (size_t i = 0; i < mesh.parts.size(); ++i) {
      const quiltra::mesh_part& part = mesh.parts[i];
      EXPECT_EQ(part.colour, parts.colours[i]);
      EXPECT_EQ(part.first_triangle, next);
      next += part.triangle_count;
      const quiltra::triangle_mesh own = part_mesh(mesh, part);
      quiltra::mesh_facts facts{};
      EXPECT_EQ(quiltra::check_mesh(own, &facts), "") << "part " << i;
      EXPECT_TRUE(facts.six_volume == quiltra_test::six_volume_of(regions[i]))
          << "part " << i << ": " << facts.volume();
    }
    EXPECT_EQ(next, mesh.triangles.size());
  }
}

// Every trace of the stack is counted before any is traced: a simple
// silhouette over a part of many corners is refused by the part's count.
TEST(TraceStack, EveryTraceIsCountedFirst) {
  const pixel_picture p = quiltra_test::picture_of({
      "........",
      ".111111.",
      ".121211.",
      ".112121.",
      ".121211.",
      ".111111.",
  });
  const quiltra_test::picture_parts parts = quiltra_test::parts_of(p, {1, 2});
  const quiltra_test::solid_facts silhouette = quiltra_test::solid_facts_of(p);
  ASSERT_EQ(silhouette.corners, 4u);
  std::vector<traced_outline> stack;
  EXPECT_EQ(quiltra::trace_stack(parts.parts, stack, 20), quiltra::ST_TOO_COMPLEX);
  EXPECT_TRUE(stack.empty());
  EXPECT_EQ(quiltra::trace_stack(parts.parts, stack, 32), quiltra::ST_OK);
  EXPECT_EQ(stack.size(), 2u);
}

// The POV-Ray parts: each trace declared once, every part an intersection
// of the traces up to its own less the next one, the first trace on the
// slab's faces and the others taller, so that only its caps show.
TEST(TraceStack, PovPartsByCsg) {
  const quiltra_test::picture_parts parts = quiltra_test::parts_of(stack_cases()[0].picture, {1, 2, 3});
  std::vector<traced_outline> stack;
  ASSERT_EQ(quiltra::trace_stack(parts.parts, stack), quiltra::ST_OK);
  std::string text;
  auto out = std::make_unique<quiltra::scene_output>();
  quiltra::open_scene_memory(*out, &text);
  quiltra::write_traced_parts(*out, stack, parts.colours);
  quiltra::flush_scene_output(*out);
  const std::string expected_parts =
      "#declare quiltra_part_102030 = difference {\n"
      "\tobject { quiltra_trace_102030 }\n"
      "\tobject { quiltra_trace_204060 }\n"
      "}\n"
      "#declare quiltra_part_204060 = intersection {\n"
      "\tobject { quiltra_trace_102030 }\n"
      "\tobject { quiltra_trace_204060 }\n"
      "\tobject { quiltra_trace_306090 inverse }\n"
      "}\n"
      "#declare quiltra_part_306090 = intersection {\n"
      "\tobject { quiltra_trace_102030 }\n"
      "\tobject { quiltra_trace_204060 }\n"
      "\tobject { quiltra_trace_306090 }\n"
      "}\n";
  ASSERT_TRUE(text.ends_with(expected_parts)) << text.substr(text.find("#declare quiltra_part_"));
  size_t declared = 0;
  for (const char* name :
       {"#declare quiltra_trace_102030 = object {\n\tprism {\n\t\tbezier_spline -0.5, 0.5, ",
        "#declare quiltra_trace_204060 = object {\n\tprism {\n\t\tbezier_spline -1, 1, ",
        "#declare quiltra_trace_306090 = object {\n\tprism {\n\t\tbezier_spline -1, 1, "}) {
    const size_t at = text.find(name);
    EXPECT_NE(at, std::string::npos) << name;
    EXPECT_GE(at, declared);
    declared = at;
  }

  std::string one;
  quiltra::open_scene_memory(*out, &one);
  const uint32_t orange[] = {0xff8000};
  quiltra::write_traced_parts(*out, {stack[0]}, orange);
  quiltra::flush_scene_output(*out);
  EXPECT_TRUE(one.ends_with(
      "}\n#declare quiltra_part_ff8000 = object {\n\tobject { quiltra_trace_ff8000 }\n}\n"));
}

}  // namespace

namespace {

// --colours with --trace: the run's own parts, traced as a stack, in their
// order. POV-Ray gets the parts' looks and their union as without --trace,
// each part's geometry from the traces; a mesh gets a part a colour, each
// closed, of the stack's cut parts.
TEST(TraceStack, ColourRunsTraceTheirParts) {
  const pixel_picture p = quiltra_test::picture_of({
      "............",
      ".1111111111.",
      ".1222222221.",
      ".1233333321.",
      ".1222222221.",
      ".1111111111.",
      "............",
  });
  const gif_test::bytes gif = quiltra_test::gif_of(p);
  quiltra::model_settings model = quiltra_test::traced_model();
  model.colours = true;
  const quiltra_test::converted pov =
      quiltra_test::convert(gif.data(), gif.size(), {}, quiltra::scene_language::pov, {}, model);
  ASSERT_EQ(pov.status, 0) << pov.console;
  const quiltra::colour_parts& parts = pov.run->parts;
  ASSERT_EQ(parts.count, 3u);
  // The same parts' looks and union as the run without --trace.
  quiltra::model_settings boxes = model;
  boxes.trace = false;
  const std::string plain =
      quiltra_test::convert(gif.data(), gif.size(), {}, quiltra::scene_language::pov, {}, boxes).scene;
  const std::string union_text = plain.substr(plain.find("#declare quiltra_object = "));
  EXPECT_TRUE(pov.scene.ends_with(union_text)) << pov.scene.substr(pov.scene.size() - 300);
  const std::string looks = plain.substr(plain.find("#ifndef (quiltra_finish)"),
                                         plain.find("#declare quiltra_part_") - plain.find("#ifndef (quiltra_finish)"));
  EXPECT_NE(pov.scene.find(looks), std::string::npos);
  // Each part's geometry from the stack of its traces.
  std::vector<const quiltra::shape_table*> tables;
  std::vector<uint32_t> colours;
  for (uint32_t i = 0; i < parts.count; ++i) {
    tables.push_back(parts.part[i].shapes);
    colours.push_back(parts.part[i].colour);
  }
  std::vector<traced_outline> stack;
  ASSERT_EQ(quiltra::trace_stack(tables, stack), quiltra::ST_OK);
  std::string geometry;
  auto out = std::make_unique<quiltra::scene_output>();
  quiltra::open_scene_memory(*out, &geometry);
  quiltra::write_traced_parts(*out, stack, colours);
  quiltra::flush_scene_output(*out);
  EXPECT_NE(pov.scene.find(geometry), std::string::npos);

  const quiltra_test::converted obj =
      quiltra_test::convert(gif.data(), gif.size(), {}, quiltra::scene_language::obj, {}, model);
  ASSERT_EQ(obj.status, 0) << obj.console;
  const quiltra::triangle_mesh& mesh = obj.run->mesh;
  ASSERT_EQ(mesh.parts.size(), 3u);
  std::vector<std::vector<outline_region>> regions;
  ASSERT_EQ(quiltra::stack_part_regions(stack, regions), quiltra::ST_OK);
  for (size_t i = 0; i < mesh.parts.size(); ++i) {
    EXPECT_EQ(mesh.parts[i].colour, colours[i]);
    quiltra::mesh_facts facts{};
    EXPECT_EQ(quiltra::check_mesh(part_mesh(mesh, mesh.parts[i]), &facts), "") << i;
    EXPECT_TRUE(facts.six_volume == quiltra_test::six_volume_of(regions[i])) << i;
  }
}

}  // namespace

namespace {

// One curve from (0, 0) to (8, 0) pixels with the given inner control
// points, closed by a corner below it: the flattened sides along the curve
// and the curve itself, drawn densely, lie within 0.01 pixel of each other
// (2.56 mesh units), indeed within the flatness and half a unit's diagonal
// for rounding the corners, for curves of every flatness either side of where the
// flattening stops dividing, and curves whose inner points lie beyond the
// chord's ends.
TEST(TraceFlatten, SidesWithinAHundredthOfAPixelOfTheCurve) {
  struct curve_case {
    const char* name;
    quiltra::trace_point p1, p2;
  };
  constexpr double unit = 1.0 / quiltra::mesh_units;
  const curve_case cases[] = {
      {"within the flatness", {2, 1.4 * unit}, {6, 1.4 * unit}},
      {"just over the flatness", {2, 1.6 * unit}, {6, 1.6 * unit}},
      {"just under 4/3 of it", {2, 1.99 * unit}, {6, 1.99 * unit}},
      {"just over 4/3 of it", {2, 2.01 * unit}, {6, 2.01 * unit}},
      {"twice it", {2, 2.99 * unit}, {6, 2.99 * unit}},
      {"one side only", {2, 1.99 * unit}, {6, 0}},
      {"an S", {2, 1.99 * unit}, {6, -1.99 * unit}},
      {"inner points before and after the ends", {-0.01, 1.9 * unit}, {8.01, 1.9 * unit}},
      {"bent back past its start", {-2, 1.9 * unit}, {6, 1.9 * unit}},
      {"a bow", {2, 0.5}, {6, 0.5}},
      {"a loop-like overshoot", {9, 1}, {-1, 1}},
  };
  for (const curve_case& c : cases) {
    traced_outline trace;
    quiltra::trace_ring& ring = trace.regions.emplace_back().rings.emplace_back();
    ring.segments.push_back({false, {c.p1, c.p2, {8, 0}}});
    ring.segments.push_back({true, {{0, 0}, {4, -3}, {0, 0}}});
    std::vector<outline_region> regions;
    quiltra::flatten_outline(trace, regions);
    ASSERT_EQ(regions.size(), 1u) << c.name;
    const std::vector<quiltra::outline_point>& flat = regions[0].rings[0];
    std::vector<quiltra::trace_point> curve;  // in mesh units
    constexpr int steps = 20000;
    for (int k = 0; k <= steps; ++k) {
      const double t = static_cast<double>(k) / steps, s = 1 - t;
      const double x = 3 * s * s * t * c.p1.x + 3 * s * t * t * c.p2.x + t * t * t * 8;
      const double y = 3 * s * s * t * c.p1.y + 3 * s * t * t * c.p2.y;
      curve.push_back({x * quiltra::mesh_units, y * quiltra::mesh_units});
    }
    const auto to_curve = [&](double x, double y) {
      double best = INFINITY;
      for (const quiltra::trace_point& q : curve) best = std::min(best, std::hypot(q.x - x, q.y - y));
      return best;
    };
    // The sides along the curve: those not to the corner below.
    constexpr double bound = 0.01 * quiltra::mesh_units;
    std::vector<std::pair<quiltra::outline_point, quiltra::outline_point>> sides;
    for (size_t k = 0; k < flat.size(); ++k) {
      const quiltra::outline_point a = flat[k], b = flat[(k + 1) % flat.size()];
      if (to_curve(a.x, a.y) > bound || to_curve(b.x, b.y) > bound) continue;
      sides.emplace_back(a, b);
    }
    ASSERT_GE(sides.size(), 1u) << c.name;
    double worst = 0;
    for (const auto& [a, b] : sides) {
      for (int k = 0; k <= 64; ++k) {
        const double t = k / 64.0;
        worst = std::max(worst, to_curve(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)));
      }
    }
    for (size_t k = 0; k < curve.size(); k += 20) {
      double best = INFINITY;
      for (const auto& [a, b] : sides) {
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double length = dx * dx + dy * dy;
        const double t = length > 0 ? std::clamp(((curve[k].x - a.x) * dx + (curve[k].y - a.y) * dy) / length, 0.0, 1.0) : 0;
        best = std::min(best, std::hypot(a.x + t * dx - curve[k].x, a.y + t * dy - curve[k].y));
      }
      worst = std::max(worst, best);
    }
    EXPECT_LE(worst, quiltra::flatness + std::sqrt(0.5)) << c.name;
    EXPECT_LE(worst, bound) << c.name;
  }
}

}  // namespace
