// SPDX-License-Identifier: GPL-3.0-or-later
#include "mesh/parts_mesh.h"

#include <algorithm>
#include <exception>
#include <new>
#include <vector>

#include "mesh/guarded.h"
#include "mesh/outline.h"
#include "mesh/parallel.h"
#include "mesh/part_overlap.h"
#include "mesh/plate.h"
#include "mesh/rectilinear.h"

namespace quiltra {

namespace {

// A part's stream numbers its vertices from 0; in the whole mesh they
// follow those of the parts before it.
class renumbering_sink final : public mesh_sink {
 public:
  renumbering_sink(mesh_sink& sink, uint32_t first_vertex)
      : sink_(sink), first_(first_vertex), batch_(capacity) {}

  void add_vertices(const mesh_vertex* vertices, size_t count) override {
    sink_.add_vertices(vertices, count);
  }

  void add_triangles(const placed_triangle* triangles, size_t count) override {
    while (count != 0) {
      const size_t n = std::min(count, capacity);
      for (size_t k = 0; k < n; ++k) {
        batch_[k] = triangles[k];
        for (uint32_t& v : batch_[k].t.v) v += first_;
      }
      sink_.add_triangles(batch_.data(), n);
      triangles += n;
      count -= n;
    }
  }

 private:
  static constexpr size_t capacity = 1024;
  mesh_sink& sink_;
  uint32_t first_;
  std::vector<placed_triangle> batch_;
};

class parts_mesh final : public mesh_source {
 public:
  int16_t prepare(std::span<const mesh_part_input> parts, bool coloured, int32_t width, int32_t height,
                  const run_settings& settings, const mesh_plate& plate) {
    inputs_.assign(parts.begin(), parts.end());
    coloured_ = coloured;
    width_ = width;
    height_ = height;
    // A smoothed part is held: its union and its count cost far more than
    // its rings take. At /S0 one part alone is held too; of several, each
    // part's sweep is made again for every pass from its rectangles, so
    // that only one part's tables (which follow the picture's height) are
    // held at a time.
    hold_ = settings.smooth_level != 0 || inputs_.size() == 1;
    held_.resize(hold_ ? inputs_.size() : 0);
    if (settings.smooth_level != 0) {
      std::vector<std::vector<outline_region>> regions(inputs_.size());
      // Parts are united whole, in one band: the overlaps and the plate's
      // faces are cut from whole regions, never from pieces of them. Each
      // part's union is its own, so two are united at a time.
      std::vector<int16_t> united(inputs_.size(), ST_OK);
      for_each_item(inputs_.size(), coloured ? worker_threads(inputs_.size()) : 1, [&](size_t k) {
        united[k] = coloured ? build_outlines(*inputs_[k].shapes, settings, regions[k], SIZE_MAX)
                             : build_outlines(*inputs_[k].shapes, settings, regions[k]);
        // A union's memory back to the system before the next, so that
        // the two threads' largest unions do not stack in their heaps.
        return_free_memory();
      });
      for (const int16_t status : united) {
        if (status < 0) return status;
      }
      const int16_t status = give_overlaps_to_earlier_parts(regions);
      if (status < 0) return status;
      for (size_t k = 0; k < inputs_.size(); ++k) {
        const int16_t made = k == 0 && plate.there ? make_plated_mesh(regions[k], plate, held_[k])
                                                   : make_outline_mesh(regions[k], held_[k]);
        if (made < 0) return made;
        // Its rings now live in the part's mesh.
        std::vector<outline_region>().swap(regions[k]);
      }
    }
    if (settings.smooth_level == 0 && plate.there) {
      // The plate's part is traced from its pixels and built with the
      // plate, whole; the others are swept.
      if (!hold_) held_.resize(inputs_.size());
      std::vector<outline_region> regions;
      int16_t status = trace_pixel_outlines(*inputs_[0].shapes, regions);
      if (status < 0) return status;
      status = make_plated_mesh(regions, plate, held_[0]);
      if (status < 0) return status;
    }
    part_totals_.resize(inputs_.size());
    bool any_vertex = false;
    for (size_t k = 0; k < inputs_.size(); ++k) {
      std::unique_ptr<mesh_source> made;
      mesh_source* part = nullptr;
      int16_t status = open(k, made, part);
      if (status < 0) return status;
      status = part->totals(part_totals_[k]);
      if (status < 0) return status;
      const mesh_totals& t = part_totals_[k];
      totals_.vertices += t.vertices;
      totals_.triangles += t.triangles;
      if (t.vertices == 0) continue;
      totals_.low = any_vertex ? mesh_vertex{std::min(totals_.low.x, t.low.x), std::min(totals_.low.y, t.low.y),
                                             std::min(totals_.low.z, t.low.z)}
                               : t.low;
      any_vertex = true;
    }
    // Vertices are numbered in 32 bits, parts' triangles counted in them.
    if (totals_.vertices > UINT32_MAX || totals_.triangles > UINT32_MAX) return ST_TOO_COMPLEX;
    return ST_OK;
  }

  int16_t totals(mesh_totals& totals) override {
    totals = totals_;
    return ST_OK;
  }

  int16_t stream(mesh_sink& sink, mesh_pass pass) override {
    try {
      uint64_t first_vertex = 0;
      for (size_t k = 0; k < inputs_.size(); ++k) {
        // A part that lost all it had to the parts before it has nothing
        // to begin.
        if (part_totals_[k].triangles == 0) continue;
        std::unique_ptr<mesh_source> made;
        mesh_source* part = nullptr;
        int16_t status = open(k, made, part);
        if (status < 0) return status;
        if (coloured_) sink.begin_part(k);
        if (first_vertex == 0) {
          status = part->stream(sink, pass);
        } else {
          renumbering_sink renumbered(sink, static_cast<uint32_t>(first_vertex));
          status = part->stream(renumbered, pass);
        }
        if (status < 0) return status;
        first_vertex += part_totals_[k].vertices;
      }
    } catch (const std::bad_alloc&) {
      return ST_NO_MEMORY;
    }
    return ST_OK;
  }

  std::vector<mesh_part> parts() override {
    std::vector<mesh_part> parts;
    if (!coloured_) return parts;
    uint32_t first = 0;
    for (size_t k = 0; k < inputs_.size(); ++k) {
      const auto count = static_cast<uint32_t>(part_totals_[k].triangles);
      parts.push_back(mesh_part{first, count, inputs_[k].colour});
      first += count;
    }
    return parts;
  }

 private:
  // Part k's own mesh: the one held, or one made now into made.
  int16_t open(size_t k, std::unique_ptr<mesh_source>& made, mesh_source*& part) {
    if (k < held_.size() && held_[k] != nullptr) {
      part = held_[k].get();
      return ST_OK;
    }
    auto sweep = std::make_unique<rectilinear_mesh>();
    const int16_t status = sweep->prepare(*inputs_[k].shapes, width_, height_);
    if (status < 0) return status;
    made = std::move(sweep);
    if (hold_) {
      held_[k] = std::move(made);
      part = held_[k].get();
    } else {
      part = made.get();
    }
    return ST_OK;
  }

  std::vector<mesh_part_input> inputs_;
  bool coloured_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool hold_ = true;
  std::vector<std::unique_ptr<mesh_source>> held_;
  std::vector<mesh_totals> part_totals_;
  mesh_totals totals_{};
};

}  // namespace

int16_t make_parts_mesh(std::span<const mesh_part_input> parts, bool coloured, int32_t width,
                        int32_t height, const run_settings& settings, const mesh_plate& plate,
                        std::unique_ptr<mesh_source>& source) {
  source.reset();
  return guarded([&]() -> int16_t {
    auto mesh = std::make_unique<parts_mesh>();
    const int16_t status = mesh->prepare(parts, coloured, width, height, settings, plate);
    if (status < 0) return status;
    source = std::move(mesh);
    return ST_OK;
  });
}

}  // namespace quiltra
