// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a traced mesh must enclose, exactly: its flattened outline's area
// times the slab's thickness; and a streamed mesh held whole, for checks.
// Header-only and without GoogleTest, so that the fuzz target can share it.
#include <memory>
#include <vector>

#include "mesh/mesh.h"
#include "mesh/mesh_builder.h"
#include "mesh/mesh_writer.h"
#include "mesh/outline.h"
#include "shapes/shape_table.h"
#include "trace/stack_polygons.h"
#include "trace/tracer.h"

namespace quiltra_test {

// Six times the volume of the regions one slab thick, in cubic mesh units,
// as mesh_facts::six_volume counts it.
inline __int128 six_volume_of(const std::vector<quiltra::outline_region>& regions) {
  __int128 twice_area = 0;
  for (const quiltra::outline_region& region : regions) {
    for (const std::vector<quiltra::outline_point>& ring : region.rings) {
      for (size_t k = 0; k < ring.size(); ++k) {
        const quiltra::outline_point& a = ring[k];
        const quiltra::outline_point& b = ring[(k + 1) % ring.size()];
        twice_area += static_cast<int64_t>(a.x) * b.y - static_cast<int64_t>(b.x) * a.y;
      }
    }
  }
  return twice_area * 3 * (2 * quiltra::mesh_half_thickness);
}

// The same for the shapes' trace, flattened as its mesh is; -1 when the
// trace fails.
inline __int128 traced_six_volume(const quiltra::shape_table& shapes) {
  quiltra::traced_outline outline;
  std::vector<std::vector<quiltra::outline_region>> parts;
  if (quiltra::trace_shapes(shapes, outline) < 0 || quiltra::stack_part_regions({outline}, parts) < 0) {
    return -1;
  }
  return six_volume_of(parts[0]);
}

// What a source streams, held whole in mesh with its parts and shells;
// the source's status.
inline int16_t collect_mesh(quiltra::mesh_source& source, quiltra::triangle_mesh& mesh) {
  mesh = quiltra::triangle_mesh{};
  quiltra::mesh_collector collector(mesh);
  const int16_t status = source.stream(collector, quiltra::mesh_pass::both);
  collector.finish(source.parts());
  return status;
}

// The closed shells of outline regions, held whole.
inline int16_t mesh_of_regions(std::vector<quiltra::outline_region> regions,
                               quiltra::triangle_mesh& mesh) {
  std::unique_ptr<quiltra::mesh_source> source;
  const int16_t status = quiltra::make_outline_mesh(regions, source);
  if (status < 0) return status;
  return collect_mesh(*source, mesh);
}

}  // namespace quiltra_test
