// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every section of the scene file, in the language of a back end. The
// overloads without one write DKB text.
#include <cstdint>

#include "bounds/node_table.h"
#include "common/status.h"
#include "scene/scene_backend.h"
#include "scene/scene_output.h"
#include "shapes/shape_table.h"

namespace quiltra {

// Header comment and the declarations that every scene of the language
// starts with (DKB: the texture, unit cube and unit disk).
void write_scene_preamble(scene_output& out, const scene_backend& backend);
// The test object of the picture's size (after centre_scene); DKB also
// writes the line opening the picture's declaration.
void write_test_object(scene_output& out, const scene_backend& backend, const shape_state& state,
                       const model_frame& frame = unit_frame);
// The object holding the shapes of one node, in table order; nothing when
// it holds none.
void emit_node_object(scene_output& out, const scene_backend& backend, const shape_table& shapes,
                      const run_settings& settings, int16_t node);
// The body of the picture's declaration: for a nesting back end the nested
// blocks of the quadtree, otherwise one object of every shape, with the
// frame's plate and scale where the back end has them. Raises the root's
// member_count to 1 when it is 0. ST_OK, or ST_NO_MEMORY when the nesting
// back end's list of each node's shapes cannot be had (nothing of the body
// is written then).
int16_t emit_composite_tree(scene_output& out, const scene_backend& backend, node_table& nodes,
                            const shape_table& shapes, const run_settings& settings,
                            const model_frame& frame = unit_frame);

// A picture of colours, for a back end that has them: the looks of the
// parts, each part's solids in its own declaration (the first part's with
// the frame's plate: add_plate_part put the plate's part there), and the
// picture as the parts in their order; a picture without parts gets the
// back end's empty picture. ST_OK.
int16_t emit_colour_parts(scene_output& out, const scene_backend& backend,
                          const colour_parts& parts, const run_settings& settings,
                          const model_frame& frame = unit_frame);

// The BOUNDED_BY block of one node's region (DKB).
void emit_node_bounds(scene_output& out, const node_table& nodes, const run_settings& settings,
                      int16_t node);

inline void write_scene_preamble(scene_output& out) {
  write_scene_preamble(out, dkb_scene_backend);
}
inline void write_test_object(scene_output& out, const shape_state& state) {
  write_test_object(out, dkb_scene_backend, state);
}
inline void emit_node_object(scene_output& out, const shape_table& shapes,
                             const run_settings& settings, int16_t node) {
  emit_node_object(out, dkb_scene_backend, shapes, settings, node);
}
inline int16_t emit_composite_tree(scene_output& out, node_table& nodes, const shape_table& shapes,
                                   const run_settings& settings) {
  return emit_composite_tree(out, dkb_scene_backend, nodes, shapes, settings);
}

}  // namespace quiltra
