// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/traced_mesh.h"

#include <exception>
#include <new>

#include "mesh/mesh_builder.h"
#include "trace/stack_polygons.h"

namespace quiltra {

namespace {

void clear_mesh(triangle_mesh& mesh) {
  mesh.vertices.clear();
  mesh.triangles.clear();
  mesh.parts.clear();
  mesh.shells = 0;
}

// The part's own mesh goes after the others, its indices moved past theirs.
void append(triangle_mesh& mesh, const triangle_mesh& part) {
  const uint32_t base = static_cast<uint32_t>(mesh.vertices.size());
  mesh.vertices.insert(mesh.vertices.end(), part.vertices.begin(), part.vertices.end());
  mesh.triangles.reserve(mesh.triangles.size() + part.triangles.size());
  for (const mesh_triangle& t : part.triangles) {
    mesh.triangles.push_back(mesh_triangle{{t.v[0] + base, t.v[1] + base, t.v[2] + base}});
  }
  mesh.shells += part.shells;
}

}  // namespace

int16_t build_traced_mesh(triangle_mesh& mesh, const shape_state& state,
                          const std::vector<traced_outline>& stack,
                          std::span<const uint32_t> colours) {
  clear_mesh(mesh);
  const bool empty = state.shapes.shape_count == 0;
  mesh.picture_width = empty ? 0 : static_cast<int32_t>(state.picture_width);
  mesh.picture_height = empty ? 0 : static_cast<int32_t>(state.picture_height);
  std::vector<std::vector<outline_region>> parts;
  int16_t status = stack_part_regions(stack, parts);
  if (status < 0) return status;
  try {
    triangle_mesh part;
    for (size_t i = 0; i < parts.size() && status >= 0; ++i) {
      status = mesh_outline_regions(part, parts[i]);
      if (status < 0) break;
      const uint32_t first = static_cast<uint32_t>(mesh.triangles.size());
      append(mesh, part);
      if (!colours.empty()) {
        mesh.parts.push_back(
            mesh_part{first, static_cast<uint32_t>(part.triangles.size()), colours[i]});
      }
    }
  } catch (const std::bad_alloc&) {
    status = ST_NO_MEMORY;
  }
  if (status < 0) clear_mesh(mesh);
  return status;
}

}  // namespace quiltra
