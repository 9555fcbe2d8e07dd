// SPDX-License-Identifier: GPL-3.0-or-later
#include "mesh/mesh_builder.h"


#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "mesh/outline.h"
#include "mesh/plate.h"
#include "mesh/rectilinear.h"
#include "mesh/region_face.h"

namespace quiltra {

namespace {

// Builds one region's shell: its face on top and, turned over, at the
// bottom, and a wall of two triangles on each side. The triangulator is
// kept from region to region.
class shell_builder {
 public:
  explicit shell_builder(triangle_mesh& mesh) : mesh_(mesh) {}

  int16_t add_region(outline_region& region) {
    const int16_t status = triangulator_.triangulate(region, face_);
    if (status < 0) return status;
    write_shell(region);
    return ST_OK;
  }

 private:
  // Each sector c gives two vertices: 2c at the bottom, 2c + 1 at the top.
  void write_shell(const outline_region& region) {
    const uint32_t base = static_cast<uint32_t>(mesh_.vertices.size());
    for (const std::vector<outline_point>& ring : region.rings) {
      for (const outline_point& p : ring) {
        mesh_.vertices.push_back(mesh_vertex{p.x, p.y, -mesh_half_thickness});
        mesh_.vertices.push_back(mesh_vertex{p.x, p.y, mesh_half_thickness});
      }
    }
    const auto bottom = [&](uint32_t c) { return base + 2 * c; };
    const auto top = [&](uint32_t c) { return base + 2 * c + 1; };
    for (const mesh_triangle& t : face_.triangles) {
      const uint32_t a = t.v[0];
      const uint32_t b = t.v[1];
      const uint32_t c = t.v[2];
      mesh_.triangles.push_back(mesh_triangle{{top(a), top(b), top(c)}});
      mesh_.triangles.push_back(mesh_triangle{{bottom(a), bottom(c), bottom(b)}});
    }
    uint32_t first = 0;
    for (const std::vector<outline_point>& ring : region.rings) {
      const uint32_t n = static_cast<uint32_t>(ring.size());
      for (uint32_t k = 0; k < n; ++k) {
        // The side leaves sector a and arrives in the sector its end closes.
        const uint32_t a = first + k;
        const uint32_t b = face_.arrival[first + (k + 1) % n];
        mesh_.triangles.push_back(mesh_triangle{{bottom(a), bottom(b), top(b)}});
        mesh_.triangles.push_back(mesh_triangle{{bottom(a), top(b), top(a)}});
      }
      first += n;
    }
  }

  triangle_mesh& mesh_;
  face_triangulator triangulator_;
  region_face face_;
};

// The general path: regions of any outline, each counted first and
// triangulated as it is streamed, by the constrained Delaunay
// triangulation.
class outline_mesh final : public mesh_source {
 public:
  int16_t prepare(std::vector<outline_region>& regions) {
    regions_.swap(regions);
    triangles_.resize(regions_.size());
    for (size_t r = 0; r < regions_.size(); ++r) {
      const int16_t status = settle_region(regions_[r], triangles_[r]);
      if (status < 0) return status;
      totals_.triangles += triangles_[r];
      for (const std::vector<outline_point>& ring : regions_[r].rings) {
        totals_.vertices += 2 * ring.size();
        for (const outline_point& p : ring) {
          if (!any_vertex_) totals_.low = {p.x, p.y, -mesh_half_thickness};
          any_vertex_ = true;
          totals_.low.x = std::min(totals_.low.x, p.x);
          totals_.low.y = std::min(totals_.low.y, p.y);
        }
      }
    }
    return ST_OK;
  }

  int16_t totals(mesh_totals& totals) override {
    totals = totals_;
    return ST_OK;
  }

  int16_t stream(mesh_sink& sink, mesh_pass pass) override {
    const auto batcher = std::make_unique<mesh_batcher>(sink, pass);
    triangle_mesh shell{};
    shell_builder builder(shell);
    for (size_t r = 0; r < regions_.size(); ++r) {
      if (regions_[r].rings.empty()) continue;
      shell.vertices.clear();
      shell.triangles.clear();
      // A copy: the triangulation could still add corners, and the next
      // pass must start from the same rings.
      outline_region region = regions_[r];
      const int16_t built = builder.add_region(region);
      if (built < 0) return built;
      // The count came from the rings alone: a shell of another count
      // would make a header that lies, so the run fails instead.
      if (shell.triangles.size() != triangles_[r]) return ST_TOO_COMPLEX;
      const uint32_t first = static_cast<uint32_t>(batcher->vertices_made());
      for (const mesh_vertex& v : shell.vertices) batcher->vertex(v);
      for (const mesh_triangle& t : shell.triangles) {
        batcher->triangle(placed_triangle{{{first + t.v[0], first + t.v[1], first + t.v[2]}},
                                          {shell.vertices[t.v[0]], shell.vertices[t.v[1]],
                                           shell.vertices[t.v[2]]}});
      }
    }
    batcher->flush();
    return ST_OK;
  }

 private:
  std::vector<outline_region> regions_;
  std::vector<uint64_t> triangles_;
  mesh_totals totals_{};
  bool any_vertex_ = false;
};

// Library refusals become statuses here: nothing thrown leaves the builder.
template <typename Work>
int16_t guarded(Work&& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return ST_NO_MEMORY;
  } catch (const std::exception&) {
    // Any other refusal of the triangulation is a shape it cannot take:
    // the run fails as for a picture beyond the limits, never by a throw.
    return ST_TOO_COMPLEX;
  }
}

}  // namespace

int16_t make_outline_mesh(std::vector<outline_region>& regions, std::unique_ptr<mesh_source>& source) {
  source.reset();
  return guarded([&]() -> int16_t {
    auto mesh = std::make_unique<outline_mesh>();
    const int16_t status = mesh->prepare(regions);
    if (status < 0) return status;
    source = std::move(mesh);
    return ST_OK;
  });
}

int16_t make_picture_mesh(const shape_state& state, const run_settings& settings,
                          std::unique_ptr<mesh_source>& source, const mesh_plate& plate) {
  source.reset();
  if (plate.there) {
    // The outlines of the solid, whatever the level, for the plate's top
    // face to be cut from.
    std::vector<outline_region> regions;
    const int16_t traced = settings.smooth_level == 0
                               ? trace_pixel_outlines(state.shapes, regions)
                               : build_outlines(state.shapes, settings, regions);
    if (traced < 0) return traced;
    return make_plated_mesh(regions, plate, source);
  }
  // A picture with nothing solid has no extents.
  const bool empty = state.shapes.shape_count == 0;
  const int32_t width = empty ? 0 : static_cast<int32_t>(state.picture_width);
  const int32_t height = empty ? 0 : static_cast<int32_t>(state.picture_height);
  if (settings.smooth_level == 0) {
    return guarded([&]() -> int16_t {
      auto mesh = std::make_unique<rectilinear_mesh>();
      const int16_t status = mesh->prepare(state.shapes, width, height);
      if (status < 0) return status;
      source = std::move(mesh);
      return ST_OK;
    });
  }
  std::vector<outline_region> regions;
  const int16_t status = build_outlines(state.shapes, settings, regions);
  if (status < 0) return status;
  return make_outline_mesh(regions, source);
}

}  // namespace quiltra
