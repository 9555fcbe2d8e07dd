// SPDX-License-Identifier: GPL-3.0-or-later
// Properties of whole scenes over many random pictures, converted
// in-process: at smooth level 0 the boxes cover the solid pixels exactly
// once, nesting only regroups the same boxes, every solid lies in the
// bounding box of the composite that holds it, and the blocks of the scene
// language balance at every smooth level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "support/gif_builder.h"
#include "support/in_process.h"
#include "support/random_pictures.h"

namespace {

using gif_test::bytes;

using picture = quiltra_test::pixel_picture;
using quiltra_test::random_picture;

// The picture as the converter must see it, worked out independently: the
// solid pixels (colour other than the top-left one), their bounding
// rectangle, and how many rectangles the row-by-row chopping makes.
struct reference {
  std::vector<bool> solid;
  int min_col = 0;
  int min_row = 0;
  int columns = 0;  // of the bounding rectangle; 0 when nothing is solid
  int rows = 0;
  size_t shape_count = 0;
};

reference chop(const picture& p) {
  reference r;
  r.solid.resize(p.pixels.size());
  int max_col = -1;
  int max_row = -1;
  r.min_col = p.width;
  r.min_row = p.height;
  struct open_shape {
    int start, width, last_row;
  };
  std::vector<open_shape> shapes;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width;) {
      const auto at = [&](int c) { return static_cast<size_t>(y * p.width + c); };
      if (p.pixels[at(x)] == p.pixels[0]) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < p.width && p.pixels[at(x)] != p.pixels[0]) r.solid[at(x++)] = true;
      r.min_col = std::min(r.min_col, start);
      max_col = std::max(max_col, x - 1);
      r.min_row = std::min(r.min_row, y);
      max_row = y;
      const auto same = std::find_if(shapes.begin(), shapes.end(), [&](const open_shape& s) {
        return s.start == start && s.width == x - start && s.last_row == y - 1;
      });
      if (same != shapes.end()) {
        same->last_row = y;
      } else {
        shapes.push_back({start, x - start, y});
      }
    }
  }
  r.shape_count = shapes.size();
  if (max_col >= 0) {
    r.columns = max_col - r.min_col + 1;
    r.rows = max_row - r.min_row + 1;
  }
  return r;
}

std::string convert(const picture& p, int16_t smooth_level, bool nested, int16_t& status) {
  const bytes gif = gif_test::simple_gif(p.width, p.height, p.pixels, 2);
  quiltra_test::converted result =
      quiltra_test::convert(gif, {smooth_level, static_cast<int16_t>(nested)});
  status = result.status;
  return std::move(result.scene);
}

struct rect {
  double x0, y0, x1, y1;  // scene units, y upwards
};

// One box_line: the shape's size in pixels and its centre.
struct box {
  int width, height;
  double x, y;
  bool operator<(const box& o) const {
    return std::tie(width, height, x, y) < std::tie(o.width, o.height, o.x, o.y);
  }
  bool operator==(const box& o) const = default;
};

// The two numbers after "<" at the first occurrence of key, if any.
bool pair_after(const std::string& line, const char* key, double& a, double& b) {
  const size_t at = line.find(key);
  if (at == std::string::npos) return false;
  const char* p = line.c_str() + at + std::char_traits<char>::length(key);
  char* end = nullptr;
  a = std::strtod(p, &end);
  b = std::strtod(end, nullptr);
  return true;
}

struct scene_facts {
  std::vector<box> boxes;  // box lines in the objects, in file order
  int composites = 0;
  int deepest = 0;    // composite nesting depth, the root's block being 1
  std::string fault;  // the first broken property, empty when none
};

// Reads a scene back: block balance over the whole file, one COMPOSITE
// block as the body of quiltra_object, and where each solid lies.
scene_facts read_scene(const std::string& scene, int smooth_level) {
  scene_facts facts;
  auto fail = [&facts](int line_number, const std::string& what) {
    if (facts.fault.empty()) facts.fault = "line " + std::to_string(line_number) + ": " + what;
  };
  // Opening and closing keywords of the blocks, at the same index.
  static const std::string_view openers[] = {"COMPOSITE", "OBJECT",     "UNION", "INTERSECTION",
                                             "TEXTURE",   "BOUNDED_BY", "PLANE", "QUADRIC"};
  static const std::string_view closers[] = {"END_COMPOSITE",    "END_OBJECT",  "END_UNION",
                                             "END_INTERSECTION", "END_TEXTURE", "END_BOUND",
                                             "END_PLANE",        "END_QUADRIC"};
  struct frame {
    std::vector<std::pair<rect, double>> inside;  // a rectangle and the margin it needs
    rect bounds{};
    bool has_bounds = false;
  };
  std::vector<size_t> open;  // indexes into openers
  std::vector<frame> composites;
  int body_start = -1;
  bool body_closed = false;
  bool in_bounds = false;
  double bounds_w = 0;
  double bounds_h = 0;
  const double s = smooth_level;

  std::istringstream lines(scene);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (line.empty()) continue;
    if (body_closed) fail(number, "text after the body of quiltra_object");
    if (line == "DECLARE quiltra_object = ") body_start = number + 1;

    // Structure: every keyword of the scene language that opens a block is
    // closed by its own keyword, innermost first; comments are skipped.
    for (size_t i = 0, depth = 0; i < line.size();) {
      if (line[i] == '{' || depth > 0) {
        depth += line[i] == '{';
        depth -= line[i] == '}';
        ++i;
        continue;
      }
      size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '{') ++end;
      const std::string_view token(line.data() + i, end - i);
      i = end == i ? i + 1 : end;
      for (size_t k = 0; k < std::size(openers); ++k) {
        if (token == openers[k]) open.push_back(k);
        if (token != closers[k]) continue;
        if (open.empty() || open.back() != k) {
          fail(number, std::string(token) + " closes " +
                           (open.empty() ? "nothing" : std::string(openers[open.back()])));
        } else {
          open.pop_back();
        }
      }
    }
    if (number == body_start && line != "COMPOSITE") fail(number, "the body is not a COMPOSITE");
    if (body_start > 0 && number >= body_start && open.empty()) body_closed = true;

    // Geometry.
    if (line == "COMPOSITE") {
      composites.emplace_back();
      ++facts.composites;
      facts.deepest = std::max(facts.deepest, static_cast<int>(composites.size()));
    } else if (line == "END_COMPOSITE" && !composites.empty()) {
      const frame done = composites.back();
      composites.pop_back();
      // Only the picture's own block may go without bounds, and only when
      // it holds nothing at all (a picture without a shape).
      if (!done.has_bounds && (!composites.empty() || !done.inside.empty())) {
        fail(number, "a composite without its bounds");
      }
      // Printed to a tenth, the bounds' edges may be off by 0.1.
      for (const auto& [r, margin] : done.inside) {
        const double tolerance = 0.1 + 1e-9;
        if (r.x0 < done.bounds.x0 + margin - tolerance ||
            r.x1 > done.bounds.x1 - margin + tolerance ||
            r.y0 < done.bounds.y0 + margin - tolerance ||
            r.y1 > done.bounds.y1 - margin + tolerance) {
          std::ostringstream what;
          what << "[" << r.x0 << ", " << r.x1 << "] x [" << r.y0 << ", " << r.y1
               << "] lies outside the bounds [" << done.bounds.x0 << ", " << done.bounds.x1
               << "] x [" << done.bounds.y0 << ", " << done.bounds.y1 << "] less " << margin;
          fail(number, what.str());
        }
      }
      if (!composites.empty()) composites.back().inside.push_back({done.bounds, -0.1});
    } else if (line == "\tBOUNDED_BY") {
      in_bounds = true;
    } else if (in_bounds && line.starts_with("\t\t\tSCALE <")) {
      pair_after(line, "SCALE <", bounds_w, bounds_h);
    } else if (in_bounds && line.starts_with("\t\t\tTRANSLATE <")) {
      double cx = 0;
      double cy = 0;
      pair_after(line, "TRANSLATE <", cx, cy);
      if (composites.empty()) {
        fail(number, "bounds outside a composite");
      } else {
        composites.back().bounds = {cx - bounds_w / 2, cy - bounds_h / 2, cx + bounds_w / 2,
                                    cy + bounds_h / 2};
        composites.back().has_bounds = true;
      }
      in_bounds = false;
    } else if (line.find("INTERSECTION quiltra_") != std::string::npos && body_start > 0) {
      double w = 0;
      double h = 0;
      double x = 0;
      double y = 0;
      if (!pair_after(line, "SCALE <", w, h) || !pair_after(line, "TRANSLATE <", x, y)) {
        fail(number, "a solid without its place");
        continue;
      }
      if (composites.empty()) {
        fail(number, "a solid outside every composite");
        continue;
      }
      // The bounds are the region grown by 0.55 + s. Smoothed solids grow
      // the shape by s / 2; the corner cuts reach s + 0.05 beyond it.
      const bool cut = line.find("INVERSE") != std::string::npos;
      const double margin = 0.55 + s - (cut ? s + 0.05 : s / 2);
      composites.back().inside.push_back({{x - w / 2, y - h / 2, x + w / 2, y + h / 2}, margin});
      if (line.starts_with("\t\t\tINTERSECTION quiltra_square") && !cut) {
        facts.boxes.push_back({static_cast<int>(w), static_cast<int>(h), x, y});
      }
    }
  }
  if (!open.empty()) fail(number, std::string(openers[open.back()]) + " is never closed");
  if (body_start < 0) fail(number, "no declaration of quiltra_object");
  if (!body_closed || !scene.ends_with("END_COMPOSITE\n")) {
    fail(number, "the scene does not end with the body's END_COMPOSITE");
  }
  return facts;
}

// At smooth level 0 every box is one shape: each solid pixel lies in
// exactly one of them and no box covers anything else.
std::string coverage_fault(const picture& p, const reference& ref, const std::vector<box>& boxes) {
  std::vector<int> covered(p.pixels.size(), 0);
  for (const box& b : boxes) {
    // Back from scene units to pixel columns and rows.
    const double left = b.x - b.width / 2.0 + ref.columns / 2.0 + ref.min_col;
    const double top = ref.rows / 2.0 - (b.y + b.height / 2.0) + ref.min_row;
    if (left != std::floor(left) || top != std::floor(top) || left < 0 || top < 0 ||
        left + b.width > p.width || top + b.height > p.height) {
      return "a box off the pixel grid at " + std::to_string(b.x) + ", " + std::to_string(b.y);
    }
    for (int y = static_cast<int>(top); y < top + b.height; ++y) {
      for (int x = static_cast<int>(left); x < left + b.width; ++x) {
        ++covered[static_cast<size_t>(y * p.width + x)];
      }
    }
  }
  for (size_t i = 0; i < covered.size(); ++i) {
    if (covered[i] != (ref.solid[i] ? 1 : 0)) {
      return "pixel " + std::to_string(i % p.width) + ", " + std::to_string(i / p.width) +
             (ref.solid[i] ? " (solid)" : " (background)") + " covered " +
             std::to_string(covered[i]) + " times";
    }
  }
  return "";
}

std::string rows_of(const picture& p) {
  std::string text;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const int c = p.pixels[static_cast<size_t>(y * p.width + x)];
      text += c == p.pixels[0] ? '.' : static_cast<char>('0' + c);
    }
    text += '\n';
  }
  return text;
}

TEST(random_scenes, boxes_nesting_and_blocks_hold_for_every_picture) {
  std::mt19937 rng(20240611);
  int nested_scenes = 0;
  int deepest = 0;
  for (int n = 0; n < 200; ++n) {
    const picture p = random_picture(rng);
    const reference ref = chop(p);
    SCOPED_TRACE("picture " + std::to_string(n) + ", " + std::to_string(p.width) + " by " +
                 std::to_string(p.height) + ", " + std::to_string(ref.shape_count) + " shapes:\n" +
                 rows_of(p));
    std::vector<box> flat_boxes;
    // Level 0 with and without nesting; levels 1 to 3 each one way,
    // turn about from picture to picture.
    for (int16_t s = 0; s <= 3; ++s) {
      for (bool nested : {false, true}) {
        if (s != 0 && nested != ((n + s) % 2 == 1)) continue;
        SCOPED_TRACE("smooth level " + std::to_string(s) + (nested ? ", nested" : ""));
        int16_t status = -1;
        const std::string scene = convert(p, s, nested, status);
        ASSERT_GE(status, 0);
        const scene_facts facts = read_scene(scene, s);
        ASSERT_EQ(facts.fault, "");
        if (!nested) {
          EXPECT_EQ(facts.composites, 1);
        }
        if (nested && facts.composites > 1) ++nested_scenes;
        deepest = std::max(deepest, facts.deepest);
        if (s != 0) continue;
        EXPECT_EQ(facts.boxes.size(), ref.shape_count);
        ASSERT_EQ(coverage_fault(p, ref, facts.boxes), "");
        std::vector<box> sorted = facts.boxes;
        std::sort(sorted.begin(), sorted.end());
        if (!nested) {
          flat_boxes = sorted;
        } else {
          EXPECT_EQ(sorted, flat_boxes) << "nesting changed the boxes, not only their grouping";
        }
      }
    }
  }
  // The pictures must reach the quadtree's deeper levels, or the checks
  // above say little about nesting.
  EXPECT_GT(nested_scenes, 150);
  EXPECT_GE(deepest, 4);
}

}  // namespace
