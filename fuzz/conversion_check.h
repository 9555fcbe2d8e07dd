// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What must hold after a whole conversion of any input: the fuzzer aborts
// on a broken invariant, and the corpus test runs the same checks on real
// files under the project's own compiler and sanitizers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/model_settings.h"
#include "driver/messages.h"
#include "scene/scene_backend.h"

namespace quiltra_check {

struct verdict {
  int16_t status;       // the reading phase's result
  std::string failure;  // the first broken invariant; empty when all hold
};

struct fuzz_options {
  quiltra::run_settings settings;
  quiltra::scene_language language;
};

// The options a fuzz input's first byte stands for: smooth level 0 to 9 or
// 49 (/Sa) by byte % 11, /N by byte / 11 % 2, the scene kind by byte / 22 % 5
// (DKB, POV-Ray, STL, OBJ, 3MF: so the bytes 0 to 21 all mean DKB), --trace
// by byte / 110 % 2. A traced run has no smooth level and no DKB scene (both
// are refused with --trace): it takes level 0, and POV-Ray for DKB. From
// first_colour_byte on, colour runs (--colours) without --trace: the kind
// by (byte - first_colour_byte) % 3 (POV-Ray, OBJ, 3MF), the smooth level
// by (byte - first_colour_byte) / 3 as above, and the last three
// --colours=4 at /S1.
inline constexpr uint8_t first_colour_byte = 220;
fuzz_options options_from_byte(uint8_t byte);
// The long options of the byte: --colours (and its limit), --trace, or
// none.
quiltra::model_settings model_from_byte(uint8_t byte);

// The most rectangles a checked conversion may make (the DKB scene's own
// limit is lower): one more is ST_TOO_COMPLEX, like the real ceiling.
inline constexpr uint32_t check_max_shapes = 100000;
inline constexpr uint32_t check_max_mesh_shapes = 10000;  // STL, OBJ and 3MF, at /S0
// (and a share of it at a smooth level, smaller the higher the level)
inline constexpr uint64_t check_max_mesh_triangles = 200000;
inline constexpr uint64_t check_max_smooth_triangles = 20000;
// A traced mesh has some eighty triangles a rectangle, and each check
// traces it twice more.
inline constexpr uint32_t check_max_traced_mesh_shapes = 2000;

// Converts picture[0, size) (GIF or PNG) in memory and checks that a
// failure is one of the
// known statuses, and that a success covers exactly the solid pixels of the
// delivered rows with at most as many shapes as the language allows
// (3999 for DKB, check_max_shapes for the others), in a scene whose blocks balance;
// in DKB text each shape is written once, in the OBJECT of its own node.
// A traced conversion's mesh has the volume of its flattened outline, one
// pixel thick. With colours, the parts together cover the silhouette, and
// every mesh part keeps the mesh's invariants on its own.
verdict check_conversion(const uint8_t* picture, size_t size, quiltra::run_settings settings,
                         quiltra::scene_language language = quiltra::scene_language::dkb,
                         const quiltra::model_settings& model = {});

}  // namespace quiltra_check
