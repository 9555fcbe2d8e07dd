// SPDX-License-Identifier: GPL-3.0-or-later
#include "mesh/mesh_writer.h"

namespace quiltra {

const mesh_format* mesh_format_for(scene_language language) {
  switch (language) {
    case scene_language::stl:
      return &stl_mesh_format;
    case scene_language::obj:
      return &obj_mesh_format;
    default:
      return nullptr;
  }
}

}  // namespace quiltra
