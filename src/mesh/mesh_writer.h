// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mesh file formats: each one a table of functions in a file of its
// own, sharing the mesh they are given and differing only in bytes.
#include <cstddef>
#include <cstdint>

#include "common/status.h"
#include "mesh/mesh.h"
#include "scene/scene_output.h"

namespace quiltra {

struct mesh_format {
  const char* progress_line;  // the third progress line of a conversion
  // ST_OK, or the status of a library the format could not load. A failed
  // write shows in out, as for the text scenes.
  int16_t (*write)(scene_output& out, const triangle_mesh& mesh);
  // For a format whose colours live in a file beside the scene (OBJ's
  // material library): the scene to out, naming the library library_name,
  // and the library to materials. nullptr where the scene holds its
  // colours itself.
  int16_t (*write_with_materials)(scene_output& out, scene_output& materials,
                                  const char* library_name, const triangle_mesh& mesh);
};

extern const mesh_format stl_mesh_format;      // mesh_stl.cpp
extern const mesh_format obj_mesh_format;      // mesh_obj.cpp
extern const mesh_format threemf_mesh_format;  // mesh_3mf.cpp

// nullptr for the text scene languages.
const mesh_format* mesh_format_for(scene_language language);

// The longest text format_mesh_units writes: a sign, the seven digits of
// 2^31 / 256, the point and eight places.
inline constexpr size_t mesh_units_capacity = 17;

// Writes value / 256 exactly, with no trailing zeros (-3.00390625, 12,
// 0.5), and no terminator; returns the length.
size_t format_mesh_units(int32_t value, char* out);

// The length format_mesh_units gives value, without writing it.
size_t mesh_units_length(int32_t value);

// How many decimal digits value has (1 for 0).
size_t decimal_length(uint64_t value);

}  // namespace quiltra
