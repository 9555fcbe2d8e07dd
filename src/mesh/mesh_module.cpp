// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of the mesh builder's module (quiltra-mesh.so). The mesh it
// makes stays inside, behind the handle; what the program's sink is given
// crosses as plain arrays.
#include "mesh/mesh_module.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "mesh/mesh_builder.h"
#include "trace/traced_mesh.h"

namespace {

using quiltra::mesh_sink_table;
using quiltra::mesh_source;

// The program's sink as the builder sees it.
class table_sink final : public quiltra::mesh_sink {
 public:
  // Holds only a reference, so the table must outlive the adapter; in stream below both last for
  // the one call.
  explicit table_sink(const mesh_sink_table& table) : table_(table) {}
  void begin_part(size_t part) override { table_.begin_part(table_.context, part); }
  void add_vertices(const quiltra::mesh_vertex* vertices, size_t count) override {
    table_.add_vertices(table_.context, vertices, count);
  }
  void add_triangles(const quiltra::placed_triangle* triangles, size_t count) override {
    table_.add_triangles(table_.context, triangles, count);
  }

 private:
  const mesh_sink_table& table_;
};

// No exception may reach the program, whose C++ runtime is not this one:
// every function of the table catches them.
int16_t totals(void* handle, quiltra::mesh_totals* totals) {
  try {
    return static_cast<mesh_source*>(handle)->totals(*totals);
  } catch (...) {
    // Whatever was thrown, the caller sees this one status, as a status is all that can cross.
    return quiltra::ST_NO_MEMORY;
  }
}

int16_t stream(void* handle, const mesh_sink_table* sink, uint8_t pass) {
  try {
    // Lives on the stack for this pass alone, so each call may bring another sink.
    table_sink adapter(*sink);
    return static_cast<mesh_source*>(handle)->stream(adapter, static_cast<quiltra::mesh_pass>(pass));
  } catch (...) {
    // By now the sink may already have been given some of the mesh, since it is fed while the
    // source streams; on this status its output is incomplete.
    return quiltra::ST_NO_MEMORY;
  }
}

// Returns the full number even when fewer fit: with five parts and a capacity of 2, two are copied
// and 5 is returned. A capacity of 0 copies nothing and just asks for the number.
size_t parts(void* handle, quiltra::mesh_part* parts, size_t capacity) {
  try {
    const std::vector<quiltra::mesh_part> all = static_cast<mesh_source*>(handle)->parts();
    std::copy_n(all.begin(), std::min(capacity, all.size()), parts);
    return all.size();
  } catch (...) {
    return 0;
  }
}

// The delete has to run in here, in the runtime that allocated the mesh. The cast gives back the
// exact pointer type that the open functions stored in the handle.
void release(void* handle) { delete static_cast<mesh_source*>(handle); }

// Compared field by field, so a field added to either layout must be added here too, and one added
// to the mesh layout also in quiltra_mesh_module_open.
bool same_traced_layout(const quiltra::traced_mesh_module_layout& layout) {
  const quiltra::traced_mesh_module_layout& expected = quiltra::traced_mesh_module_expected_layout;
  const quiltra::mesh_module_layout& mesh = layout.mesh;
  return mesh.version == expected.mesh.version && mesh.state_size == expected.mesh.state_size &&
         mesh.settings_size == expected.mesh.settings_size &&
         mesh.totals_size == expected.mesh.totals_size &&
         mesh.triangle_size == expected.mesh.triangle_size &&
         mesh.part_size == expected.mesh.part_size && mesh.plate_size == expected.mesh.plate_size &&
         layout.outline_size == expected.outline_size &&
         layout.segment_size == expected.segment_size;
}

}  // namespace

// C linkage keeps the symbol unmangled and the visibility exports it; the name must stay equal to
// mesh_module_entry_name, by which it is looked up.
extern "C" __attribute__((visibility("default"))) int16_t quiltra_mesh_module_open(
    const quiltra::mesh_module_layout* layout, const quiltra::shape_state* state,
    const quiltra::run_settings* settings, const quiltra::mesh_plate* plate,
    quiltra::mesh_source_table* source) {
  const quiltra::mesh_module_layout& expected = quiltra::mesh_module_expected_layout;
  // Comes before state, settings or plate is read. Sizes miss a change that keeps them, such as
  // two swapped fields of one type; only a raised version tells such builds apart.
  if (layout->version != expected.version || layout->state_size != expected.state_size ||
      layout->settings_size != expected.settings_size || layout->totals_size != expected.totals_size ||
      layout->triangle_size != expected.triangle_size || layout->part_size != expected.part_size ||
      layout->plate_size != expected.plate_size) {
    return quiltra::ST_NO_MESH_BUILDER;
  }
  try {
    std::unique_ptr<mesh_source> mesh;
    const int16_t status = quiltra::make_picture_mesh(*state, *settings, mesh, *plate);
    // Only negative statuses are failures: source is then left unwritten and the unique_ptr frees
    // whatever was made. Otherwise ownership passes to the handle, until the table's release is
    // called.
    if (status < 0) return status;
    *source = quiltra::mesh_source_table{mesh.release(), totals, stream, parts, release};
    return status;
  } catch (...) {
    return quiltra::ST_NO_MEMORY;
  }
}

extern "C" __attribute__((visibility("default"))) int16_t quiltra_mesh_module_open_traced(
    const quiltra::traced_mesh_module_layout* layout,
    const std::vector<quiltra::traced_outline>* stack, const uint32_t* colours,
    size_t colour_count, const quiltra::mesh_plate* plate, quiltra::mesh_source_table* source) {
  if (!same_traced_layout(*layout)) return quiltra::ST_NO_MESH_BUILDER;
  try {
    std::unique_ptr<mesh_source> mesh;
    // The colours cross as pointer and length and are viewed in place as a span, without a copy.
    const int16_t status =
        quiltra::make_traced_mesh(*stack, std::span(colours, colour_count), mesh, *plate);
    if (status < 0) return status;
    *source = quiltra::mesh_source_table{mesh.release(), totals, stream, parts, release};
    return status;
  } catch (...) {
    return quiltra::ST_NO_MEMORY;
  }
}
