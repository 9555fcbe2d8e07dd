#include "scene/scene_writer.h"

#include <algorithm>

namespace quiltra {

namespace {

// Writes a string literal without its terminator.
template <size_t N>
void write_literal(scene_output& out, const char (&text)[N]) {
  write_scene_text(out, text, N - 1);
}

constexpr scene_line_form disk_line = make_scene_line_form(
    "\t\t\tINTERSECTION quiltra_disk SCALE <%d.0 %d.0 1.0> TRANSLATE <%5.1f %5.1f 0.0> "
    "END_INTERSECTION\n");
constexpr scene_line_form box_line = make_scene_line_form(
    "\t\t\tINTERSECTION quiltra_square SCALE <%d.0 %d.0 1.0> TRANSLATE <%5.1f %5.1f 0.0> "
    "END_INTERSECTION\n");
constexpr scene_line_form cut_line = make_scene_line_form(
    "\t\t\t\tINTERSECTION quiltra_square SCALE <%d.1 %d.1 1.1> TRANSLATE <%5.1f %5.1f 0.0> INVERSE "
    "END_INTERSECTION\n");
constexpr scene_line_form size_line = make_scene_line_form("\t\t\tSCALE <%5.1f %5.1f 1.1> {BS1}\n");
constexpr scene_line_form centre_line = make_scene_line_form("\t\t\tTRANSLATE <%5.1f %5.1f 0.0>\n");

constexpr char object_header[] = "\tOBJECT\n\t\tUNION\n";
constexpr char object_footer[] =
    "\t\tEND_UNION\n"
    "\t\tTEXTURE\n"
    "\t\t\tquiltra_texture\n"
    "\t\tEND_TEXTURE\n"
    "\tEND_OBJECT\n";

int shape_limit(const shape_table& shapes) { return std::min<int>(shapes.shape_count, max_shapes); }

// The solids of one shape: a box at smooth level 0, otherwise disks on the
// end or corner pixels joined by boxes, the shape grown by s / 2 a side.
void emit_shape(scene_output& out, const shape_table& shapes, int i, int s) {
  const int w = shapes.width[i];
  const int h = shapes.height[i];
  const double x = shapes.x[i];
  const double y = shapes.y[i];
  if (s == 0) {
    write_scene_form(out, box_line, {double(w), double(h), x, y});
    return;
  }
  const double d = s + 1;
  if (w == 1 && h == 1) {
    write_scene_form(out, disk_line, {double(w + s), double(h + s), x, y});
  } else if (h == 1) {
    write_scene_form(out, disk_line, {d, d, (x - w * 0.5) + 0.5, y});
    write_scene_form(out, disk_line, {d, d, (w * 0.5 + x) - 0.5, y});
    // At width 2 the two disks already overlap.
    if (w > 2) write_scene_form(out, box_line, {double(w - 2), double(h + s), x, y});
  } else if (w == 1) {
    write_scene_form(out, disk_line, {d, d, x, (y - h * 0.5) + 0.5});
    write_scene_form(out, disk_line, {d, d, x, (h * 0.5 + y) - 0.5});
    if (h > 2) write_scene_form(out, box_line, {double(w + s), double(h - 2), x, y});
  } else {
    const double left = (x - w * 0.5) + 0.5;
    const double right = (w * 0.5 + x) - 0.5;
    const double bottom = (y - h * 0.5) + 0.5;
    const double top = (h * 0.5 + y) - 0.5;
    write_scene_form(out, disk_line, {d, d, left, bottom});
    write_scene_form(out, disk_line, {d, d, right, bottom});
    write_scene_form(out, disk_line, {d, d, left, top});
    write_scene_form(out, disk_line, {d, d, right, top});
    write_literal(out, "\t\t\tINTERSECTION\n");
    write_scene_form(out, box_line, {double(w + s), double(h + s), x, y});
    // The corners of the grown box, cut away so that the disks round them.
    const double grown_w = w + s;
    const double grown_h = h + s;
    const double cut_left = x - grown_w * 0.5;
    const double cut_right = grown_w * 0.5 + x;
    const double cut_bottom = y - grown_h * 0.5;
    const double cut_top = grown_h * 0.5 + y;
    const double cut = s;
    write_scene_form(out, cut_line, {cut, cut, cut_left, cut_bottom});
    write_scene_form(out, cut_line, {cut, cut, cut_right, cut_bottom});
    write_scene_form(out, cut_line, {cut, cut, cut_left, cut_top});
    write_scene_form(out, cut_line, {cut, cut, cut_right, cut_top});
    write_literal(out, "\t\t\tEND_INTERSECTION\n");
  }
}

// The shapes of every node in table order, sorted once per tree so that
// each node's object costs only its own shapes.
struct node_shape_lists {
  int16_t first[node_count + 1];
  int16_t shape[max_shapes];
};

void build_node_shape_lists(node_shape_lists& lists, const shape_table& shapes) {
  const int count = shape_limit(shapes);
  int16_t next[node_count + 1] = {};
  for (int i = 0; i < count; ++i) {
    const int node = shapes.node[i];
    if (node >= 0 && node < node_count) ++next[node + 1];
  }
  for (int n = 0; n < node_count; ++n) next[n + 1] = static_cast<int16_t>(next[n + 1] + next[n]);
  std::copy(next, next + node_count + 1, lists.first);
  for (int i = 0; i < count; ++i) {
    const int node = shapes.node[i];
    if (node >= 0 && node < node_count) lists.shape[next[node]++] = static_cast<int16_t>(i);
  }
}

struct tree_walk {
  scene_output& out;
  node_table& nodes;
  const shape_table& shapes;
  const run_settings& settings;
  const node_shape_lists& lists;
  int16_t level_cursor[6];
  bool level_open[6];

  void visit(int level) {
    const int16_t n = level_cursor[level];
    if (nodes.member_count[n] != 0) {
      write_literal(out, "COMPOSITE\n");
      level_open[level] = true;
      const int begin = lists.first[n];
      const int end = lists.first[n + 1];
      if (begin != end) {
        write_literal(out, object_header);
        for (int k = begin; k < end; ++k)
          emit_shape(out, shapes, lists.shape[k], settings.smooth_level);
        write_literal(out, object_footer);
      }
    }
    if (level < 5) {
      for (int b = 0; b < 4; ++b) visit(level + 1);
    }
    if (level_open[level]) {
      emit_node_bounds(out, nodes, settings, n);
      write_literal(out, "END_COMPOSITE\n");
      level_open[level] = false;
    }
    ++level_cursor[level];
  }
};

}  // namespace

void write_scene_preamble(scene_output& out) {
  write_literal(out,
                "{----------------------------------------------------------------}\n"
                "{ Output from quiltra utility V1.0                               }\n"
                "{----------------------------------------------------------------}\n\n"
                "DECLARE quiltra_texture = \n"
                "TEXTURE\n"
                "\tAMBIENT 0.3\n"
                "\tDIFFUSE 0.7\n"
                "\tCOLOR RED 1.0 GREEN 0.0 BLUE 0.0\n"
                "END_TEXTURE\n\n"
                "DECLARE quiltra_square = \n"
                "INTERSECTION\n"
                "\tPLANE <0.0 0.0 1.0> 0.5 END_PLANE\n"
                "\tPLANE <0.0 0.0 -1.0> 0.5 END_PLANE\n"
                "\tPLANE <0.0 1.0 0.0> 0.5 END_PLANE\n"
                "\tPLANE <0.0 -1.0 0.0> 0.5 END_PLANE\n"
                "\tPLANE <1.0 0.0 0.0> 0.5 END_PLANE\n"
                "\tPLANE <-1.0 0.0 0.0> 0.5 END_PLANE\n"
                "END_INTERSECTION\n\n"
                "DECLARE quiltra_disk = \n"
                "INTERSECTION\n"
                "\tQUADRIC <1.0 1.0 0.0><0.0 0.0 0.0><0.0 0.0 0.0> -0.25 END_QUADRIC\n"
                "\tPLANE <0.0 0.0 -1.0> 0.5 END_PLANE\n"
                "\tPLANE <0.0 0.0 1.0> 0.5 END_PLANE\n"
                "END_INTERSECTION\n\n");
}

void write_test_object(scene_output& out, const shape_state& state) {
  write_literal(out,
                "{ Simple object of actual size - use for quick render test }\n"
                "DECLARE quiltra_test_object = \n"
                "OBJECT\n");
  write_scene_line(out, "\tINTERSECTION quiltra_square SCALE <%5.1f %5.1f 1.0> END_INTERSECTION\n",
                   {state.picture_width, state.picture_height});
  write_literal(out,
                "\tTEXTURE\n"
                "\t\tquiltra_texture\n"
                "\tEND_TEXTURE\n"
                "END_OBJECT\n\n"
                "DECLARE quiltra_object = \n");
}

void emit_node_object(scene_output& out, const shape_table& shapes, const run_settings& settings,
                      int16_t node) {
  bool object_open = false;
  const int count = shape_limit(shapes);
  for (int i = 0; i < count; ++i) {
    if (shapes.node[i] != node) continue;
    if (!object_open) {
      write_literal(out, object_header);
      object_open = true;
    }
    emit_shape(out, shapes, i, settings.smooth_level);
  }
  if (object_open) write_literal(out, object_footer);
}

void emit_node_bounds(scene_output& out, const node_table& nodes, const run_settings& settings,
                      int16_t node) {
  const float dx = static_cast<float>(static_cast<double>(nodes.x_max[node]) - nodes.x_min[node]);
  const float dy = static_cast<float>(static_cast<double>(nodes.y_max[node]) - nodes.y_min[node]);
  const float cx = static_cast<float>(nodes.x_min[node] + dx * 0.5);
  const float cy = static_cast<float>(nodes.y_max[node] - dy * 0.5);
  write_literal(out,
                "\tBOUNDED_BY\n"
                "\t\tINTERSECTION\n"
                "\t\t\tquiltra_square\n");
  // 0.55 of margin a side, and s more when smoothing grows the shapes.
  double width = dx + 1.1;
  double height = dy + 1.1;
  if (settings.smooth_level != 0) {
    const double grow = 2 * settings.smooth_level;
    width = (grow + dx) + 1.1;
    height = (grow + dy) + 1.1;
  }
  write_scene_form(out, size_line, {width, height});
  write_scene_form(out, centre_line, {double(cx), double(cy)});
  write_literal(out,
                "\t\tEND_INTERSECTION\n"
                "\tEND_BOUND\n");
}

void emit_composite_tree(scene_output& out, node_table& nodes, const shape_table& shapes,
                         const run_settings& settings) {
  // The root's block is always written, so the declaration has one body.
  if (nodes.member_count[0] == 0) nodes.member_count[0] = 1;
  node_shape_lists lists;
  build_node_shape_lists(lists, shapes);
  tree_walk walk{out, nodes, shapes, settings, lists, {}, {}};
  for (int level = 0; level < 6; ++level) {
    walk.level_cursor[level] = level_first[level];
    walk.level_open[level] = false;
  }
  walk.visit(0);
}

}  // namespace quiltra
