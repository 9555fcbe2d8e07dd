// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a scene language has to put into words, and nothing of how the
// picture is walked. The shared walk (scene_writer.cpp) turns every shape
// into solids and the quadtree into nested nodes; a back end is a table of
// functions that writes each of them, so that a new language is one new
// file and every language draws the same solids.
#include <cstdint>

#include "bounds/node_table.h"
#include "common/status.h"
#include "scene/scene_output.h"
#include "shapes/parts.h"
#include "shapes/shape_table.h"
#include "sizing/model_frame.h"

namespace quiltra {

// disk and box stand alone in an object. A rounded block's middle comes
// between block_begin and block_end: its grown box, then the four corner
// cutters taken out of it.
enum class solid_kind : uint8_t { disk, box, block_begin, grown_box, cutter, block_end };

// A unit solid (the cube or the disk of diameter 1, both 1 thick) scaled
// by whole numbers and moved to a centre in the x-y plane. A cutter's side
// is its scale and a tenth more, and it is 1.1 thick so that it cuts
// through the block.
struct scene_solid {
  solid_kind kind;
  int scale_x;
  int scale_y;
  double x;
  double y;
};

struct scene_backend {
  // True: one object and one bounded block per quadtree node that holds
  // shapes. False: every shape goes into the root's object, in table order.
  bool nests;
  // Before the GIF is read.
  void (*preamble)(scene_output& out);
  // The test object of the picture's size, after centring, in the frame's
  // size (a language without sizes is only ever given the unit frame).
  void (*test_object)(scene_output& out, const shape_state& state, const model_frame& frame);
  // A node's block: opened before its object, closed after the blocks of
  // its descendants. The root's block is always written.
  void (*node_begin)(scene_output& out);
  void (*node_end)(scene_output& out, const node_table& nodes, const run_settings& settings,
                   int16_t node);
  // members: how many solids stand directly in the object, at least 1 (a
  // block counts once).
  void (*object_begin)(scene_output& out, int members);
  void (*solid)(scene_output& out, const scene_solid& solid);
  void (*object_end)(scene_output& out);
  // After the walk, with the number of objects it wrote (0 for a picture
  // without solid pixels).
  void (*picture_end)(scene_output& out, int objects);

  // A picture of colours, part by part; null where the language has no
  // colours. First the looks of every part, then each part's geometry
  // (part_begin, its solids, part_end), then the picture made of the parts.
  void (*part_looks)(scene_output& out, const colour_parts& parts) = nullptr;
  void (*part_begin)(scene_output& out, const colour_part& part, int members) = nullptr;
  void (*part_end)(scene_output& out) = nullptr;
  void (*parts_object)(scene_output& out, const colour_parts& parts) = nullptr;

  // Sizes and the plate; null where the language has none. The plate is
  // the first member of the picture's object (of the first part's, with
  // colours), in the picture's coordinates; the scale comes after the
  // last member of every declaration of the picture's geometry, when the
  // frame scales.
  void (*plate)(scene_output& out, const model_frame& frame) = nullptr;
  void (*scale)(scene_output& out, const model_frame& frame) = nullptr;
};

extern const scene_backend dkb_scene_backend;  // scene_dkb.cpp
extern const scene_backend pov_scene_backend;  // scene_pov.cpp

const scene_backend& scene_backend_for(scene_language language);

}  // namespace quiltra
