// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mesh file formats: each one a table of functions in a file of its
// own, sharing the mesh they are given and differing only in bytes.
#include "common/status.h"
#include "mesh/mesh.h"
#include "scene/scene_output.h"

namespace quiltra {

struct mesh_format {
  const char* progress_line;  // the third progress line of a conversion
  void (*write)(scene_output& out, const triangle_mesh& mesh);
};

extern const mesh_format stl_mesh_format;  // mesh_stl.cpp
extern const mesh_format obj_mesh_format;  // mesh_obj.cpp

// nullptr for the text scene languages.
const mesh_format* mesh_format_for(scene_language language);

}  // namespace quiltra
