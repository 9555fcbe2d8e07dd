// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The vocabulary that every stage shares: the status codes of the reading
// phase, the run settings and what a scene kind allows. It sits below every
// stage, so that no stage includes from the driver; the messages of the
// status codes are the driver's (driver/messages.h).
#include <cstdint>

namespace quiltra {

// Negative values are failures; 0 and positive values are success (the
// decoder gives 1 when the last row was short).
enum : int16_t {
  ST_OK = 0,
  ST_OPEN_GIF = -1,
  ST_READ_GIF = -2,
  ST_TOO_LARGE = -4,
  ST_TOO_COMPLEX = -6,
  ST_NO_MEMORY = -10,
  ST_BAD_CODE_SIZE = -20,
  // A library that is opened only when needed is missing: libspng for a
  // PNG, the program's mesh builder module for a mesh scene, minizip for a
  // 3MF scene, libpotrace for traced outlines.
  ST_NO_PNG_LIBRARY = -30,
  ST_NO_MESH_BUILDER = -31,
  ST_NO_ZIP_LIBRARY = -32,
  ST_NO_TRACE_LIBRARY = -33,
  // --colours without a limit, on a picture whose solid pixels have more
  // colours than a run can make parts of; the message names how many.
  ST_TOO_MANY_COLOURS = -40,
};

struct run_settings {
  int16_t smooth_level;   // /S#: 0 means square corners
  int16_t nested_bounds;  // /N: 1 sorts the shapes into the quadtree
};

// The picture's file format, told by its first bytes: the messages name it.
enum class picture_format : uint8_t { gif, png };

// The kind of scene file, chosen by the scene file's name. Value-initialised,
// a run writes DKB text.
enum class scene_language : uint8_t { dkb, pov, stl, obj, threemf };

// What the reading phase allows a scene kind. The DKB scene keeps its
// classic limits; the others are bounded only by memory and by a ceiling
// that keeps a tiny hostile file from asking for gigabytes of scene.
// The most triangles a mesh scene may have: 1.6 GiB of STL. A mesh of a
// one-pixel checkerboard takes twelve a rectangle, so a file of a few KB
// could otherwise ask for ten times that.
inline constexpr uint64_t max_mesh_triangles = 33554432;

struct run_limits {
  uint32_t max_shapes;       // rectangles a picture may have; one more is ST_TOO_COMPLEX
  int32_t max_screen_width;  // widest logical screen (or PNG image); wider is ST_TOO_LARGE
  bool needs_global_table;   // a GIF without a global colour table is ST_READ_GIF
  // Triangles a mesh scene may have; one more is ST_TOO_COMPLEX, found
  // before any of the mesh is written. 0 stands for max_mesh_triangles.
  uint64_t max_triangles = 0;
};

inline constexpr run_limits dkb_limits{3999, 2048, true, 0};
inline constexpr run_limits modern_limits{16777216, 32767, false, max_mesh_triangles};

constexpr run_limits limits_for(scene_language language) {
  return language == scene_language::dkb ? dkb_limits : modern_limits;
}

// The scene kinds that give each colour of the picture a part of its own.
constexpr bool carries_colours(scene_language language) {
  return language == scene_language::pov || language == scene_language::obj ||
         language == scene_language::threemf;
}

}  // namespace quiltra
