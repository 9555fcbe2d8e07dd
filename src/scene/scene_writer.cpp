// SPDX-License-Identifier: GPL-3.0-or-later
#include "scene/scene_writer.h"

#include <algorithm>
#include <memory>
#include <new>

namespace quiltra {

namespace {

// How many solids of a shape stand directly in the object (a block counts
// once); the same cases as write_shape_solids.
int members_of_shape(int w, int h, int s) {
  if (s == 0 || (w == 1 && h == 1)) return 1;
  if (h == 1) return w > 2 ? 3 : 2;
  if (w == 1) return h > 2 ? 3 : 2;
  return 5;
}

// A box at smooth level 0, otherwise disks on the end or corner pixels
// joined by boxes, the shape grown by s / 2 a side.
void write_shape_solids(scene_output& out, const scene_backend& backend, const shape_table& shapes,
                        uint32_t i, int s) {
  const int w = shapes.width[i];
  const int h = shapes.height[i];
  const double x = shapes.x[i];
  const double y = shapes.y[i];
  const auto put = [&](solid_kind kind, int scale_x, int scale_y, double at_x, double at_y) {
    backend.solid(out, scene_solid{kind, scale_x, scale_y, at_x, at_y});
  };
  if (s == 0) {
    put(solid_kind::box, w, h, x, y);
    return;
  }
  const int d = s + 1;
  if (w == 1 && h == 1) {
    put(solid_kind::disk, w + s, h + s, x, y);
  } else if (h == 1) {
    put(solid_kind::disk, d, d, (x - w * 0.5) + 0.5, y);
    put(solid_kind::disk, d, d, (w * 0.5 + x) - 0.5, y);
    // At width 2 the two disks already overlap.
    if (w > 2) put(solid_kind::box, w - 2, h + s, x, y);
  } else if (w == 1) {
    put(solid_kind::disk, d, d, x, (y - h * 0.5) + 0.5);
    put(solid_kind::disk, d, d, x, (h * 0.5 + y) - 0.5);
    if (h > 2) put(solid_kind::box, w + s, h - 2, x, y);
  } else {
    const double left = (x - w * 0.5) + 0.5;
    const double right = (w * 0.5 + x) - 0.5;
    const double bottom = (y - h * 0.5) + 0.5;
    const double top = (h * 0.5 + y) - 0.5;
    put(solid_kind::disk, d, d, left, bottom);
    put(solid_kind::disk, d, d, right, bottom);
    put(solid_kind::disk, d, d, left, top);
    put(solid_kind::disk, d, d, right, top);
    put(solid_kind::block_begin, 0, 0, x, y);
    put(solid_kind::grown_box, w + s, h + s, x, y);
    // The corners of the grown box, cut away so that the disks round them.
    const double grown_w = w + s;
    const double grown_h = h + s;
    const double cut_left = x - grown_w * 0.5;
    const double cut_right = grown_w * 0.5 + x;
    const double cut_bottom = y - grown_h * 0.5;
    const double cut_top = grown_h * 0.5 + y;
    put(solid_kind::cutter, s, s, cut_left, cut_bottom);
    put(solid_kind::cutter, s, s, cut_right, cut_bottom);
    put(solid_kind::cutter, s, s, cut_left, cut_top);
    put(solid_kind::cutter, s, s, cut_right, cut_top);
    put(solid_kind::block_end, 0, 0, x, y);
  }
}

// What a declaration of the picture's geometry carries beside its shapes:
// the plate as its first member, and the frame's scale after its last.
struct declaration_frame {
  const model_frame& frame;
  bool plate;  // this declaration holds the plate, if the frame has one
};

// One object of count shapes, member(k) giving the k-th, in that order,
// between begin(members) and end(); nothing for none, unless it holds the
// plate.
template <typename Member, typename Begin, typename End>
void emit_object(scene_output& out, const scene_backend& backend, const shape_table& shapes, int s,
                 Member member, uint32_t count, const declaration_frame& sized, Begin begin,
                 End end) {
  const bool plate =
      sized.plate && backend.plate != nullptr && frame_has_plate(sized.frame);
  if (count == 0 && !plate) return;
  // Counted first: a language may write a lone solid differently.
  int solids = plate ? 1 : 0;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t i = member(k);
    solids += members_of_shape(shapes.width[i], shapes.height[i], s);
  }
  begin(solids);
  if (plate) backend.plate(out, sized.frame);
  for (uint32_t k = 0; k < count; ++k) write_shape_solids(out, backend, shapes, member(k), s);
  if (backend.scale != nullptr && frame_scales(sized.frame)) backend.scale(out, sized.frame);
  end();
}

template <typename Member>
void emit_object(scene_output& out, const scene_backend& backend, const shape_table& shapes, int s,
                 Member member, uint32_t count, const declaration_frame& sized) {
  emit_object(
      out, backend, shapes, s, member, count, sized,
      [&](int members) { backend.object_begin(out, members); },
      [&] { backend.object_end(out); });
}

// The shapes of every node in table order, sorted once per tree so that
// each node's object costs only its own shapes. Without nesting they all
// belong to the root, in table order, and need no list.
struct node_shape_lists {
  uint32_t first[node_count + 1];
  std::unique_ptr<uint32_t[]> shape;
};

bool build_node_shape_lists(node_shape_lists& lists, const shape_table& shapes, bool nests) {
  const uint32_t count = shapes.shape_count;
  std::fill(lists.first, lists.first + node_count + 1, 0);
  if (!nests) {
    lists.first[1] = count;
    std::fill(lists.first + 2, lists.first + node_count + 1, count);
    return true;
  }
  lists.shape.reset(new (std::nothrow) uint32_t[count == 0 ? 1 : count]);
  if (lists.shape == nullptr) return false;
  uint32_t next[node_count + 1] = {};
  for (uint32_t i = 0; i < count; ++i) {
    const int node = shapes.node[i];
    if (node >= 0 && node < node_count) ++next[node + 1];
  }
  for (int n = 0; n < node_count; ++n) next[n + 1] += next[n];
  std::copy(next, next + node_count + 1, lists.first);
  for (uint32_t i = 0; i < count; ++i) {
    const int node = shapes.node[i];
    if (node >= 0 && node < node_count) lists.shape[next[node]++] = i;
  }
  return true;
}

struct tree_walk {
  scene_output& out;
  const scene_backend& backend;
  node_table& nodes;
  const shape_table& shapes;
  const run_settings& settings;
  const node_shape_lists& lists;
  const model_frame& frame;
  int16_t level_cursor[6];
  bool level_open[6];
  int objects;

  void visit(int level) {
    const int16_t n = level_cursor[level];
    if (nodes.member_count[n] != 0 || n == 0) {
      backend.node_begin(out);
      level_open[level] = true;
      const uint32_t begin = lists.first[n];
      const uint32_t end = lists.first[n + 1];
      // The root's object holds the plate, with or without shapes.
      const declaration_frame sized{frame, n == 0};
      if (begin != end || (n == 0 && backend.plate != nullptr && frame_has_plate(frame))) {
        const uint32_t* listed = lists.shape.get();
        if (listed != nullptr) {
          emit_object(out, backend, shapes, settings.smooth_level,
                      [&](uint32_t k) { return listed[begin + k]; }, end - begin, sized);
        } else {
          emit_object(out, backend, shapes, settings.smooth_level,
                      [&](uint32_t k) { return begin + k; }, end - begin, sized);
        }
        ++objects;
      }
    }
    if (level < 5 && backend.nests) {
      for (int b = 0; b < 4; ++b) visit(level + 1);
    }
    if (level_open[level]) {
      backend.node_end(out, nodes, settings, n);
      level_open[level] = false;
    }
    ++level_cursor[level];
  }
};

}  // namespace

const scene_backend& scene_backend_for(scene_language language) {
  return language == scene_language::pov ? pov_scene_backend : dkb_scene_backend;
}

void write_scene_preamble(scene_output& out, const scene_backend& backend) {
  backend.preamble(out);
}

void write_test_object(scene_output& out, const scene_backend& backend, const shape_state& state,
                       const model_frame& frame) {
  backend.test_object(out, state, frame);
}

void emit_node_object(scene_output& out, const scene_backend& backend, const shape_table& shapes,
                      const run_settings& settings, int16_t node) {
  // Two passes over the table, counting and writing, so that no list of
  // members is needed.
  const uint32_t limit = shapes.shape_count;
  const int s = settings.smooth_level;
  int solids = 0;
  for (uint32_t i = 0; i < limit; ++i) {
    if (shapes.node[i] == node) solids += members_of_shape(shapes.width[i], shapes.height[i], s);
  }
  if (solids == 0) return;
  backend.object_begin(out, solids);
  for (uint32_t i = 0; i < limit; ++i) {
    if (shapes.node[i] == node) write_shape_solids(out, backend, shapes, i, s);
  }
  backend.object_end(out);
}

int16_t emit_colour_parts(scene_output& out, const scene_backend& backend,
                          const colour_parts& parts, const run_settings& settings,
                          const model_frame& frame) {
  if (parts.count == 0) {
    backend.picture_end(out, 0);
    return ST_OK;
  }
  backend.part_looks(out, parts);
  for (uint32_t p = 0; p < parts.count; ++p) {
    const colour_part& part = parts.part[p];
    emit_object(
        out, backend, *part.shapes, settings.smooth_level, [](uint32_t k) { return k; },
        part.shapes->shape_count, declaration_frame{frame, p == 0},
        [&](int members) { backend.part_begin(out, part, members); },
        [&] { backend.part_end(out); });
  }
  backend.parts_object(out, parts);
  return ST_OK;
}

int16_t emit_composite_tree(scene_output& out, const scene_backend& backend, node_table& nodes,
                            const shape_table& shapes, const run_settings& settings,
                            const model_frame& frame) {
  // The root's block is always written, so the declaration has one body.
  // It bounds the picture; a picture without a single shape has nothing to
  // bound, and its root is walked with member_count 0, which the back end
  // sees as a block without bounds.
  const bool empty = shapes.shape_count == 0;
  if (nodes.member_count[0] == 0 && !empty) nodes.member_count[0] = 1;
  node_shape_lists lists;
  if (!build_node_shape_lists(lists, shapes, backend.nests)) return ST_NO_MEMORY;
  tree_walk walk{out, backend, nodes, shapes, settings, lists, frame, {}, {}, 0};
  for (int level = 0; level < 6; ++level) {
    walk.level_cursor[level] = level_first[level];
    walk.level_open[level] = false;
  }
  walk.visit(0);
  if (nodes.member_count[0] == 0) nodes.member_count[0] = 1;
  backend.picture_end(out, walk.objects);
  return ST_OK;
}

}  // namespace quiltra
