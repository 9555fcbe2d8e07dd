#pragma once
// Every section of the scene file.
#include <cstdint>

#include "bounds/node_table.h"
#include "driver/status.h"
#include "scene/scene_output.h"
#include "shapes/shape_table.h"

namespace quiltra {

// Header comment and the texture, unit cube and unit disk declarations.
void write_scene_preamble(scene_output& out);
// The test object of the picture's size and the line opening the picture's
// declaration (after centre_scene).
void write_test_object(scene_output& out, const shape_state& state);
// The OBJECT holding the shapes of one node; nothing when it holds none.
void emit_node_object(scene_output& out, const shape_table& shapes, const run_settings& settings,
                      int16_t node);
// The BOUNDED_BY block of one node's region.
void emit_node_bounds(scene_output& out, const node_table& nodes, const run_settings& settings,
                      int16_t node);
// The nested COMPOSITE blocks: the body of the picture's declaration. Raises
// the root's member_count to 1 when it is 0.
void emit_composite_tree(scene_output& out, node_table& nodes, const shape_table& shapes,
                         const run_settings& settings);

}  // namespace quiltra
