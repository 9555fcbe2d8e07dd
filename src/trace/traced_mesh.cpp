// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/traced_mesh.h"

#include <algorithm>
#include <exception>
#include <new>

#include "mesh/mesh_builder.h"
#include "mesh/plate.h"
#include "trace/stack_polygons.h"

namespace quiltra {

namespace {

// A part's stream handed on with its vertices numbered after the parts
// before it.
class numbered_sink final : public mesh_sink {
 public:
  numbered_sink(mesh_sink& sink, uint32_t base) : sink_(sink), base_(base) {}
  // Vertices carry no numbers, so they pass through as they are; only the triangles need the
  // shift.
  void add_vertices(const mesh_vertex* vertices, size_t count) override {
    sink_.add_vertices(vertices, count);
  }
  // The triangles arrive const, so they are renumbered in a copy: with a base of 100, corners 0,
  // 1, 2 become 100, 101, 102. The batch is a member so that its memory serves the next call too.
  void add_triangles(const placed_triangle* triangles, size_t count) override {
    batch_.assign(triangles, triangles + count);
    for (placed_triangle& t : batch_) {
      for (uint32_t& v : t.t.v) v += base_;
    }
    sink_.add_triangles(batch_.data(), batch_.size());
  }

 private:
  mesh_sink& sink_;
  uint32_t base_;
  std::vector<placed_triangle> batch_;
};

// The parts one after the other, each the outline mesh of its regions.
class parts_mesh final : public mesh_source {
 public:
  // Appends to the members, so it is meant to run once on a new object. colours needs an entry for
  // each part. A failure leaves the mesh half filled, and the caller drops it.
  int16_t prepare(std::vector<std::vector<outline_region>>& parts,
                  std::span<const uint32_t> colours, const mesh_plate& plate, bool uncrossed) {
    for (size_t i = 0; i < parts.size(); ++i) {
      std::unique_ptr<mesh_source> part;
      // The first part is the plate's.
      int16_t status = i == 0 && plate.there ? make_plated_mesh(parts[i], plate, part)
                                             : make_outline_mesh(parts[i], part, uncrossed);
      if (status < 0) return status;
      mesh_totals counted{};
      status = part->totals(counted);
      if (status < 0) return status;
      if (counted.vertices != 0) {
        // The first part with vertices sets the low corner outright: totals_ starts at zero, and
        // lows of 5 and 8 would otherwise give 0. This has to come before the vertex count is
        // raised below.
        if (totals_.vertices == 0) totals_.low = counted.low;
        totals_.low.x = std::min(totals_.low.x, counted.low.x);
        totals_.low.y = std::min(totals_.low.y, counted.low.y);
        totals_.low.z = std::min(totals_.low.z, counted.low.z);
      }
      // The totals still cover only the parts before this one, so they are its first triangle and
      // first vertex: parts of 10 and 6 triangles start at 0 and 10.
      parts_.push_back(mesh_part{static_cast<uint32_t>(totals_.triangles),
                                 static_cast<uint32_t>(counted.triangles), colours[i]});
      first_vertex_.push_back(static_cast<uint32_t>(totals_.vertices));
      totals_.vertices += counted.vertices;
      totals_.triangles += counted.triangles;
      sources_.push_back(std::move(part));
    }
    return ST_OK;
  }

  int16_t totals(mesh_totals& totals) override {
    totals = totals_;
    return ST_OK;
  }

  int16_t stream(mesh_sink& sink, mesh_pass pass) override {
    for (size_t i = 0; i < sources_.size(); ++i) {
      // Goes to the caller's sink directly, as numbered_sink does not hand this call on.
      sink.begin_part(i);
      numbered_sink numbered(sink, first_vertex_[i]);
      const int16_t status = sources_[i]->stream(numbered, pass);
      // Stops at the first part that fails; what earlier parts streamed has already reached the
      // sink.
      if (status < 0) return status;
    }
    return ST_OK;
  }

  std::vector<mesh_part> parts() override { return parts_; }

 private:
  std::vector<std::unique_ptr<mesh_source>> sources_;
  std::vector<uint32_t> first_vertex_;
  std::vector<mesh_part> parts_;
  mesh_totals totals_{};
};

}  // namespace

int16_t make_traced_mesh(const std::vector<traced_outline>& stack,
                         std::span<const uint32_t> colours, std::unique_ptr<mesh_source>& source,
                         const mesh_plate& plate) {
  source.reset();
  std::vector<std::vector<outline_region>> parts;
  // Where no sides cross, the builder need not look again.
  bool uncrossed = false;
  const int16_t status = stack_part_regions(stack, parts, &uncrossed);
  if (status < 0) return status;
  // Without colours only the first part is built, and source gets the builder's mesh itself with
  // no renumbering. An empty stack has no first part, so an empty list takes its place.
  if (colours.empty()) {
    std::vector<outline_region> none;
    std::vector<outline_region>& regions = parts.empty() ? none : parts[0];
    return plate.there ? make_plated_mesh(regions, plate, source)
                       : make_outline_mesh(regions, source, uncrossed);
  }
  // Catches refused memory for the mesh object and for the lists that prepare grows.
  try {
    auto mesh = std::make_unique<parts_mesh>();
    const int16_t prepared = mesh->prepare(parts, colours, plate, uncrossed);
    if (prepared < 0) return prepared;
    // Handed over only once prepare has succeeded; until then source stays null from the reset
    // above.
    source = std::move(mesh);
  } catch (const std::bad_alloc&) {
    return ST_NO_MEMORY;
  }
  return ST_OK;
}

}  // namespace quiltra
