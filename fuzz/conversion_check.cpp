// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion_check.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string_view>
#include <utility>
#include <vector>

#include "bounds/assignment.h"
#include "bounds/node_table.h"
#include "driver/conversion.h"
#include "gif/gif_reader.h"
#include "mesh/mesh_check.h"
#include "mesh/mesh_writer.h"
#include "png/png_reader.h"
#include "scene/scene_writer.h"
#include "support/in_process.h"
#include "support/threemf_package.h"
#include "support/traced_volume.h"

namespace quiltra_check {

namespace {

using quiltra::run_settings;

#define REQUIRE(condition)               \
  do {                                   \
    if (!(condition)) return #condition; \
  } while (0)

#define REQUIRE_PASSES(check)               \
  do {                                      \
    std::string failure_ = (check);         \
    if (!failure_.empty()) return failure_; \
  } while (0)

constexpr int16_t smooth_levels[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 49};

const std::string_view reading_gif = "Reading and chopping gif file...\n";
const std::string_view reading_png = "Reading and chopping png file...\n";
const std::string_view sorting = "Determining bound areas with nesting...\n";
const std::string_view writing_dkb = "Writting DKB lines to output file...\n";
const std::string_view writing_pov = "Writing POV-Ray lines to output file...\n";
const std::string_view writing_stl = "Writing STL mesh to output file...\n";
const std::string_view writing_obj = "Writing OBJ mesh to output file...\n";
const std::string_view writing_3mf = "Writing 3MF mesh to output file...\n";

// The solid runs of every row the decoder delivered, kept in place of the
// pixels so that a huge blank picture costs little to remember.
struct delivered_rows {
  bool began = false;
  int16_t width = 0;
  int16_t height = 0;
  bool background_known = false;
  uint8_t background = 0;
  bool short_row_seen = false;
  bool misshapen = false;  // a row of a wrong length, after a short one, or beyond the height
  std::vector<size_t> first_run{0};  // row r's runs are first_run[r] to first_run[r + 1]
  std::vector<std::pair<int32_t, int32_t>> runs;  // [start, end) of each solid run

  int32_t rows() const { return static_cast<int32_t>(first_run.size() - 1); }
};

void begin_rows(void* context, int16_t width, int16_t height) {
  auto& rows = *static_cast<delivered_rows*>(context);
  if (rows.began) rows.misshapen = true;
  rows.began = true;
  rows.width = width;
  rows.height = height;
}

int16_t record_row(void* context, const uint8_t* row, int16_t count) {
  auto& rows = *static_cast<delivered_rows*>(context);
  if (!rows.began || count <= 0 || count > rows.width || rows.short_row_seen ||
      rows.rows() >= rows.height) {
    rows.misshapen = true;
  }
  if (count < rows.width) rows.short_row_seen = true;
  if (count > 0 && !rows.background_known) {
    rows.background = row[0];
    rows.background_known = true;
  }
  const uint8_t background = rows.background;
  for (int32_t column = 0; column < count;) {
    while (column < count && row[column] == background) ++column;
    const int32_t start = column;
    while (column < count && row[column] != background) ++column;
    if (column > start) rows.runs.emplace_back(start, column);
  }
  rows.first_run.push_back(rows.runs.size());
  return 1;
}

struct rect {
  int64_t left;
  int64_t top;
  int64_t width;
  int64_t height;
};

// The shapes' pixel positions, found again from the solid pixels' bounding
// box (the shapes are centred by then); false for a shape off the whole
// pixels or outside the rows.
struct solid_box {
  int64_t min_column = INT64_MAX;
  int64_t max_column = -1;
  int32_t min_row = -1;
  int32_t max_row = -1;
};

solid_box box_of(const delivered_rows& rows) {
  solid_box box;
  for (int32_t r = 0; r < rows.rows(); ++r) {
    const size_t first = rows.first_run[r];
    const size_t last = rows.first_run[r + 1];
    if (first == last) continue;
    if (box.min_row < 0) box.min_row = r;
    box.max_row = r;
    box.min_column = std::min<int64_t>(box.min_column, rows.runs[first].first);
    box.max_column = std::max<int64_t>(box.max_column, rows.runs[last - 1].second - 1);
  }
  return box;
}

std::string place_shapes(const quiltra::shape_table& shapes, const quiltra::shape_state& state,
                         const delivered_rows& rows, const solid_box& box, std::vector<rect>& rects) {
  const double picture_width = state.picture_width;
  const double picture_height = state.picture_height;
  for (uint32_t i = 0; i < shapes.shape_count; ++i) {
    const double width = shapes.width[i];
    const double height = shapes.height[i];
    const double left = shapes.x[i] - width * 0.5 + picture_width * 0.5 + box.min_column;
    const double top = box.min_row + picture_height * 0.5 - (shapes.y[i] + height * 0.5);
    const rect shape{static_cast<int64_t>(left), static_cast<int64_t>(top), shapes.width[i], shapes.height[i]};
    REQUIRE(static_cast<double>(shape.left) == left && static_cast<double>(shape.top) == top);
    REQUIRE(shape.width >= 1 && shape.height >= 1);
    REQUIRE(shape.left >= 0 && shape.left + shape.width <= rows.width);
    REQUIRE(shape.top >= 0 && shape.top + shape.height <= rows.rows());
    rects.push_back(shape);
  }
  return {};
}

// Every solid pixel of the delivered rows lies in exactly one of the rects
// and every pixel of them is solid.
std::string check_rects_cover(const std::vector<rect>& rects, const delivered_rows& rows) {
  // A sweep down the rows, with the shapes that span the row kept in
  // column order: joined where they touch, they must give the row's runs.
  const auto count = static_cast<uint32_t>(rects.size());
  std::vector<int> by_top(static_cast<size_t>(count));
  std::iota(by_top.begin(), by_top.end(), 0);
  std::stable_sort(by_top.begin(), by_top.end(),
                   [&](int a, int b) { return rects[a].top < rects[b].top; });
  std::vector<int> active;
  std::vector<std::pair<int64_t, int64_t>> joined;
  size_t next = 0;
  for (int32_t r = 0; r < rows.rows(); ++r) {
    std::erase_if(active, [&](int i) { return rects[i].top + rects[i].height <= r; });
    for (; next < by_top.size() && rects[by_top[next]].top == r; ++next) {
      const int i = by_top[next];
      active.insert(std::upper_bound(active.begin(), active.end(), i,
                                     [&](int a, int b) { return rects[a].left < rects[b].left; }),
                    i);
    }
    joined.clear();
    for (int i : active) {
      const int64_t left = rects[i].left;
      const int64_t right = left + rects[i].width;
      if (!joined.empty() && joined.back().second > left) return "two shapes share a pixel";
      if (!joined.empty() && joined.back().second == left) {
        joined.back().second = right;
      } else {
        joined.emplace_back(left, right);
      }
    }
    const size_t first = rows.first_run[r];
    const size_t last = rows.first_run[r + 1];
    REQUIRE(joined.size() == last - first);
    for (size_t k = 0; k < joined.size(); ++k) {
      REQUIRE(joined[k].first == rows.runs[first + k].first &&
              joined[k].second == rows.runs[first + k].second);
    }
  }
  REQUIRE(next == by_top.size());
  return {};
}

// The silhouette covers exactly the solid pixels of the delivered rows,
// within the limits.
std::string check_cover(const quiltra::shape_state& state, const delivered_rows& rows) {
  REQUIRE(state.shapes.shape_count <= state.limits.max_shapes);
  const solid_box box = box_of(rows);
  if (box.min_row < 0) {
    REQUIRE(state.shapes.shape_count == 0);
    return {};
  }
  REQUIRE(state.picture_width == static_cast<double>(box.max_column - box.min_column + 1));
  REQUIRE(state.picture_height == static_cast<double>(box.max_row - box.min_row + 1));
  std::vector<rect> rects;
  REQUIRE_PASSES(place_shapes(state.shapes, state, rows, box, rects));
  return check_rects_cover(rects, rows);
}

// With colours the parts together cover the solid pixels, each pixel in
// one part, centred as the silhouette; they come most pixels first (ties by
// name), each named by its colour, of distinct colours, at most as many as
// the limit asks.
std::string check_parts(const quiltra::conversion_run& run, const delivered_rows& rows) {
  const quiltra::colour_parts& parts = run.parts;
  REQUIRE(parts.count <= quiltra::max_parts);
  if (run.model.colour_limit != 0) REQUIRE(parts.count <= run.model.colour_limit);
  const solid_box box = box_of(rows);
  std::vector<rect> rects;
  std::vector<uint32_t> colours;
  for (uint32_t k = 0; k < parts.count; ++k) {
    const quiltra::colour_part& part = parts.part[k];
    const size_t before = rects.size();
    REQUIRE_PASSES(place_shapes(*part.shapes, run.shapes, rows, box, rects));
    uint64_t pixels = 0;
    for (size_t i = before; i < rects.size(); ++i) pixels += static_cast<uint64_t>(rects[i].width * rects[i].height);
    REQUIRE(pixels == part.pixel_count && pixels != 0);
    char name[7];
    std::snprintf(name, sizeof name, "%06x", part.colour);
    REQUIRE(std::string_view(part.name) == name && part.colour <= 0xffffff);
    if (k != 0) {
      const quiltra::colour_part& before_it = parts.part[k - 1];
      REQUIRE(before_it.pixel_count > part.pixel_count ||
              (before_it.pixel_count == part.pixel_count && std::string_view(before_it.name) < part.name));
    }
    colours.push_back(part.colour);
  }
  std::sort(colours.begin(), colours.end());
  REQUIRE(std::adjacent_find(colours.begin(), colours.end()) == colours.end());
  return check_rects_cover(rects, rows);
}

// Every block opened is closed by its own END, in order; the picture's
// declaration is exactly one COMPOSITE block that ends the file.
std::string check_blocks(std::string_view scene) {
  static constexpr std::pair<std::string_view, std::string_view> blocks[] = {
      {"COMPOSITE", "END_COMPOSITE"}, {"OBJECT", "END_OBJECT"},
      {"UNION", "END_UNION"},         {"INTERSECTION", "END_INTERSECTION"},
      {"TEXTURE", "END_TEXTURE"},     {"BOUNDED_BY", "END_BOUND"},
      {"PLANE", "END_PLANE"},         {"QUADRIC", "END_QUADRIC"},
  };
  const std::string_view declaration = "DECLARE quiltra_object = \n";
  const size_t body_start = scene.find(declaration);
  REQUIRE(body_start != std::string_view::npos);
  const size_t body = body_start + declaration.size();
  REQUIRE(scene.substr(body).starts_with("COMPOSITE\n"));
  REQUIRE(scene.ends_with("\nEND_COMPOSITE\n"));

  std::vector<size_t> open;
  size_t at = 0;
  while (at < scene.size()) {
    const char c = scene[at];
    if (c == ' ' || c == '\t' || c == '\n') {
      ++at;
      continue;
    }
    if (c == '{') {  // a comment
      const size_t end = scene.find('}', at);
      REQUIRE(end != std::string_view::npos);
      at = end + 1;
      continue;
    }
    size_t end = scene.find_first_of(" \t\n", at);
    if (end == std::string_view::npos) end = scene.size();
    const std::string_view word = scene.substr(at, end - at);
    for (size_t k = 0; k < std::size(blocks); ++k) {
      if (word == blocks[k].first) open.push_back(k);
      if (word == blocks[k].second) {
        REQUIRE(!open.empty() && open.back() == k);
        open.pop_back();
        // Inside the picture's declaration only its last word closes all.
        if (open.empty() && at > body) REQUIRE(end == scene.size() - 1);
      }
    }
    at = end;
  }
  REQUIRE(open.empty());
  return {};
}

// POV-Ray text: braces and angle brackets nest and close, outside the line
// comments, and the picture's declaration is the last block.
std::string check_pov_blocks(std::string_view scene) {
  const std::string_view declaration = "#declare quiltra_object = ";
  const size_t body = scene.find(declaration);
  REQUIRE(body != std::string_view::npos);
  REQUIRE(scene.ends_with("}\n"));
  std::vector<char> open;
  for (size_t at = 0; at < scene.size(); ++at) {
    const char c = scene[at];
    if (c == '/' && scene.substr(at).starts_with("//")) {
      at = scene.find('\n', at);
      REQUIRE(at != std::string_view::npos);
    } else if (c == '{' || c == '<') {
      open.push_back(c);
    } else if (c == '}' || c == '>') {
      REQUIRE(!open.empty() && open.back() == (c == '}' ? '{' : '<'));
      open.pop_back();
      if (open.empty() && at > body) REQUIRE(at == scene.size() - 2);
    }
  }
  REQUIRE(open.empty());
  return {};
}

void preorder(int16_t node, std::vector<int16_t>& order) {
  order.push_back(node);
  if (quiltra::node_level(node) == 5) return;
  for (int16_t b = 1; b <= 4; ++b) preorder(quiltra::node_child(node, b), order);
}

// Each shape sits in a node whose region holds it, and the scene carries,
// in the order of the depth-first walk, one OBJECT for every node that has
// shapes, holding exactly that node's shapes: so each shape is written in
// exactly one OBJECT.
std::string check_objects(const quiltra::conversion_run& run, std::string_view scene) {
  const quiltra::shape_table& shapes = run.shapes.shapes;
  const quiltra::node_table& nodes = run.nodes;
  std::vector<int> per_node(quiltra::node_count, 0);
  for (uint32_t i = 0; i < shapes.shape_count; ++i) {
    const int16_t node = shapes.node[i];
    REQUIRE(node >= 0 && node < quiltra::node_count);
    if (run.settings.nested_bounds == 0) REQUIRE(node == 0);
    if (node != 0) REQUIRE(quiltra::shape_inside_node(shapes, nodes, i, node));
    ++per_node[static_cast<size_t>(node)];
  }
  for (int n = 1; n < quiltra::node_count; ++n) REQUIRE(nodes.member_count[n] == per_node[n]);
  REQUIRE(nodes.member_count[0] >= 1);

  std::vector<std::string_view> written;
  const std::string_view open = "\n\tOBJECT\n";
  const std::string_view close = "\n\tEND_OBJECT\n";
  for (size_t at = scene.find("DECLARE quiltra_object = \n");
       (at = scene.find(open, at)) != std::string_view::npos;) {
    const size_t end = scene.find(close, at);
    REQUIRE(end != std::string_view::npos);
    written.push_back(scene.substr(at + 1, end + close.size() - at - 1));
    at = end + 1;
  }

  std::vector<int16_t> order;
  preorder(0, order);
  auto out = std::make_unique<quiltra::scene_output>();
  size_t object = 0;
  size_t composites = 0;
  for (int16_t node : order) {
    if (nodes.member_count[node] != 0) ++composites;
    if (per_node[static_cast<size_t>(node)] == 0) continue;
    std::string expected;
    quiltra::open_scene_memory(*out, &expected);
    quiltra::emit_node_object(*out, shapes, run.settings, node);
    quiltra::flush_scene_output(*out);
    REQUIRE(object < written.size());
    REQUIRE(written[object] == expected);
    ++object;
  }
  REQUIRE(object == written.size());

  size_t composite_lines = scene.starts_with("COMPOSITE\n") ? 1 : 0;
  for (size_t at = 0; (at = scene.find("\nCOMPOSITE\n", at)) != std::string_view::npos; ++at) {
    ++composite_lines;
  }
  REQUIRE(composite_lines == composites);
  return {};
}

// A mesh scene: the mesh keeps its invariants, holds exactly the
// rectangles' pixels at /S0 (traced: its flattened outline), has the
// counts its header was made from, and its bytes are the format's. With
// colours, every part keeps them on its own, with the pixels of its own
// rectangles at /S0, and the OBJ gives each part its object and its
// material.
std::string check_mesh_scene(const quiltra_test::converted& run, quiltra::scene_language language) {
  const quiltra::triangle_mesh& mesh = run.run->mesh;
  const quiltra::colour_parts& parts = run.run->parts;
  const bool colours = run.run->model.colours;
  REQUIRE(run.run->mesh_counts.counted && run.run->mesh_counts.kept_to_count);
  quiltra::mesh_facts facts{};
  std::vector<quiltra::mesh_facts> part_facts;
  REQUIRE_PASSES(quiltra::check_mesh(mesh, &facts, &part_facts));
  REQUIRE(mesh.parts.size() == (colours ? parts.count : 0));
  for (uint32_t k = 0; k < mesh.parts.size(); ++k) REQUIRE(mesh.parts[k].colour == parts.part[k].colour);
  constexpr __int128 unit = quiltra::mesh_units;
  if (run.run->model.trace) {
    REQUIRE(facts.six_volume == quiltra_test::traced_six_volume(run.run->shapes.shapes));
  } else if (run.run->settings.smooth_level == 0) {
    const quiltra::shape_table& shapes = run.run->shapes.shapes;
    __int128 pixels = 0;
    for (uint32_t i = 0; i < shapes.shape_count; ++i) pixels += int64_t{shapes.width[i]} * shapes.height[i];
    REQUIRE(facts.six_volume == pixels * 6 * unit * unit * unit);
    for (uint32_t k = 0; k < mesh.parts.size(); ++k) {
      REQUIRE(part_facts[k].six_volume == __int128{parts.part[k].pixel_count} * 6 * unit * unit * unit);
    }
  } else if (!mesh.parts.empty()) {
    // The first part gives nothing up.
    REQUIRE(mesh.parts[0].triangle_count != 0);
  }
  if (language == quiltra::scene_language::stl) {
    REQUIRE(run.scene.size() == 84 + 50 * mesh.triangles.size());
  } else if (language == quiltra::scene_language::obj) {
    if (!colours) {
      REQUIRE(run.scene.find("\no quiltra_object\n") != std::string::npos);
      REQUIRE(run.materials.empty());
      return {};
    }
    REQUIRE(run.scene.find(std::string("\nmtllib ") + quiltra_test::material_library + "\n") != std::string::npos);
    size_t object = 0, material = 0;
    for (uint32_t k = 0; k < parts.count; ++k) {
      const std::string name = parts.part[k].name;
      material = run.materials.find("\nnewmtl quiltra_" + name + "\n", material);
      REQUIRE(material != std::string::npos);
      if (mesh.parts[k].triangle_count == 0) continue;
      object = run.scene.find("\no quiltra_part_" + name + "\n", object);
      REQUIRE(object != std::string::npos);
      REQUIRE(run.scene.find("\nusemtl quiltra_" + name + "\n", object) != std::string::npos);
    }
  } else {
    // The package read back holds this mesh, vertex for vertex.
    REQUIRE_PASSES(quiltra_test::check_threemf(run.scene, mesh));
  }
  return {};
}

// A POV-Ray scene of colour parts declares each part's look and geometry,
// in part order, and the picture of them.
std::string check_pov_parts(const quiltra::colour_parts& parts, std::string_view scene) {
  size_t at = 0;
  for (uint32_t k = 0; k < parts.count; ++k) {
    at = scene.find("#declare quiltra_colour_" + std::string(parts.part[k].name) + " = texture", at);
    REQUIRE(at != std::string_view::npos);
  }
  for (uint32_t k = 0; k < parts.count; ++k) {
    at = scene.find("#declare quiltra_part_" + std::string(parts.part[k].name) + " = ", at);
    REQUIRE(at != std::string_view::npos);
  }
  for (uint32_t k = 0; k < parts.count; ++k) {
    const std::string name = parts.part[k].name;
    at = scene.find("object { quiltra_part_" + name + " texture { quiltra_colour_" + name + " } }", at);
    REQUIRE(at != std::string_view::npos);
  }
  return {};
}

// A fuzz input of 64 KiB can make millions of rectangles, a gigabyte of
// POV-Ray text: the checks take a ceiling of their own, still far above
// the DKB scene's, so that growth past the table's first chunk is covered.
// A smoothed mesh costs far more a shape, the more the higher the level (the
// disks have more sides); under the fuzzer's instrumentation the union, the
// triangulation and the mesh checks would take seconds: the shapes and the
// triangles are bounded so that every input stays far inside the timeout.
quiltra::run_limits check_limits(quiltra::scene_language language, int16_t smooth_level,
                                 bool traced) {
  quiltra::run_limits limits = quiltra::limits_for(language);
  if (limits.max_shapes > check_max_shapes) limits.max_shapes = check_max_shapes;
  const bool mesh = quiltra::mesh_format_for(language) != nullptr;
  if (mesh && traced) {
    limits.max_shapes = std::min(limits.max_shapes, check_max_traced_mesh_shapes);
    limits.max_triangles = check_max_mesh_triangles;
  } else if (mesh) {
    const uint32_t level = smooth_level < 0 ? 0 : static_cast<uint32_t>(smooth_level);
    limits.max_shapes = std::min(limits.max_shapes, check_max_mesh_shapes / (1 + level));
    limits.max_triangles = smooth_level == 0 ? check_max_mesh_triangles : check_max_smooth_triangles;
  }
  return limits;
}

std::string check(const uint8_t* picture, size_t size, run_settings settings,
                  quiltra::scene_language language, const quiltra::model_settings& model,
                  const quiltra_test::converted& first) {
  const bool pov = language == quiltra::scene_language::pov;
  const bool stl = language == quiltra::scene_language::stl;
  const bool obj = language == quiltra::scene_language::obj;
  const bool threemf = language == quiltra::scene_language::threemf;
  // The format comes from the first bytes alone.
  const bool png = quiltra::is_png_signature(picture, size);
  REQUIRE(first.run->format == (png ? quiltra::picture_format::png : quiltra::picture_format::gif));
  const std::string_view reading = png ? reading_png : reading_gif;
  if (first.status < 0) {
    REQUIRE(quiltra_test::known_failure(first.status));
    // A traced POV-Ray scene's outline is counted and traced once its
    // progress lines are out.
    if (model.trace && pov && first.status == quiltra::ST_TOO_COMPLEX) {
      REQUIRE(first.console == std::string(reading) + std::string(sorting) + std::string(writing_pov));
      return {};
    }
    REQUIRE(first.console == reading);
    if ((stl || obj || threemf) && first.status == quiltra::ST_TOO_COMPLEX) {
      // Past the rectangles' ceiling, past the triangles' (counted before
      // anything is written), or an outline the triangulation refuses;
      // never a mesh that broke its count.
      const quiltra::run_limits limits = check_limits(language, settings.smooth_level, model.trace);
      const quiltra::mesh_report& counts = first.run->mesh_counts;
      uint64_t part_shapes = 0;
      for (uint32_t k = 0; k < first.run->parts.count; ++k) part_shapes += first.run->parts.part[k].shapes->shape_count;
      REQUIRE(first.run->shapes.shapes.shape_count > limits.max_shapes || part_shapes > limits.max_shapes ||
              !counts.counted || counts.totals.triangles > limits.max_triangles);
      REQUIRE(first.scene.empty());
    }
    return {};
  }
  REQUIRE(first.status == 0 || first.status == 1);
  REQUIRE(first.console == std::string(reading) + std::string(sorting) +
                               std::string(pov       ? writing_pov
                                           : stl     ? writing_stl
                                           : obj     ? writing_obj
                                           : threemf ? writing_3mf
                                                     : writing_dkb));

  // The same bytes again, with the rows recorded instead of chopped.
  auto reader = std::make_unique<quiltra::gif_reader_state>();
  auto input = std::make_unique<quiltra::gif_input>();
  delivered_rows rows;
  const quiltra::row_consumer recorder{&rows, begin_rows, record_row};
  quiltra::open_gif_memory(*input, picture, size);
  REQUIRE(quiltra::read_picture(*reader, *input, first.run->format,
                                check_limits(language, settings.smooth_level, model.trace),
                                recorder) == first.status);
  REQUIRE(!rows.misshapen);
  // A PNG that converts has every row, whole.
  if (png) REQUIRE(rows.rows() == rows.height && !rows.short_row_seen);

  REQUIRE_PASSES(check_cover(first.run->shapes, rows));
  if (model.colours) {
    REQUIRE_PASSES(check_parts(*first.run, rows));
  } else {
    REQUIRE(first.run->parts.count == 0);
  }
  if (stl || obj || threemf) {
    REQUIRE_PASSES(check_mesh_scene(first, language));
  } else if (pov) {
    REQUIRE_PASSES(check_pov_blocks(first.scene));
    if (model.colours) REQUIRE_PASSES(check_pov_parts(first.run->parts, first.scene));
  } else {
    REQUIRE_PASSES(check_blocks(first.scene));
    REQUIRE_PASSES(check_objects(*first.run, first.scene));
  }

  // Nothing of one run may leak into the scene of the next.
  const quiltra_test::converted second =
      quiltra_test::convert(picture, size, settings, language,
                            check_limits(language, settings.smooth_level, model.trace), model);
  REQUIRE(second.status == first.status && second.scene == first.scene &&
          second.materials == first.materials);
  return {};
}

}  // namespace

fuzz_options options_from_byte(uint8_t byte) {
  const auto levels = std::size(smooth_levels);
  if (byte >= first_colour_byte) {
    static constexpr quiltra::scene_language kinds[] = {
        quiltra::scene_language::pov, quiltra::scene_language::obj, quiltra::scene_language::threemf};
    const unsigned k = byte - first_colour_byte;
    return fuzz_options{run_settings{k / 3 < levels ? smooth_levels[k / 3] : int16_t{1}, 0}, kinds[k % 3]};
  }
  fuzz_options options{
      run_settings{smooth_levels[byte % levels], static_cast<int16_t>(byte / levels % 2)},
      static_cast<quiltra::scene_language>(byte / (2 * levels) % 5)};
  if (model_from_byte(byte).trace) {
    options.settings.smooth_level = 0;
    if (options.language == quiltra::scene_language::dkb) options.language = quiltra::scene_language::pov;
  }
  return options;
}

quiltra::model_settings model_from_byte(uint8_t byte) {
  quiltra::model_settings model{};
  if (byte >= first_colour_byte) {
    model.colours = true;
    // The last three: merged into at most four parts.
    if (byte >= first_colour_byte + 3 * std::size(smooth_levels)) model.colour_limit = 4;
    return model;
  }
  model.trace = byte / (10 * std::size(smooth_levels)) % 2 == 1;
  return model;
}

verdict check_conversion(const uint8_t* picture, size_t size, run_settings settings,
                         quiltra::scene_language language, const quiltra::model_settings& model) {
  const quiltra_test::converted first =
      quiltra_test::convert(picture, size, settings, language,
                            check_limits(language, settings.smooth_level, model.trace), model);
  std::string failure = check(picture, size, settings, language, model, first);
  return verdict{first.status, std::move(failure)};
}

}  // namespace quiltra_check
