// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of the mesh builder's module (quiltra-mesh.so). Everything it
// builds stays inside but the mesh, whose memory both sides take from and
// give back to the same C library.
#include "mesh/mesh_module.h"

#include "mesh/mesh_builder.h"
#include "trace/traced_mesh.h"

extern "C" __attribute__((visibility("default"))) int16_t quiltra_mesh_module_build(
    const quiltra::mesh_module_layout* layout, quiltra::triangle_mesh* mesh,
    const quiltra::shape_state* state, const quiltra::run_settings* settings) {
  const quiltra::mesh_module_layout& expected = quiltra::mesh_module_expected_layout;
  if (layout->version != expected.version || layout->mesh_size != expected.mesh_size ||
      layout->state_size != expected.state_size ||
      layout->settings_size != expected.settings_size) {
    return quiltra::ST_NO_MESH_BUILDER;
  }
  // No exception may reach the program, whose C++ runtime is not this one.
  try {
    return quiltra::build_mesh(*mesh, *state, *settings);
  } catch (...) {
    return quiltra::ST_NO_MEMORY;
  }
}

extern "C" __attribute__((visibility("default"))) int16_t quiltra_mesh_module_build_traced(
    const quiltra::traced_mesh_module_layout* layout, quiltra::triangle_mesh* mesh,
    const quiltra::shape_state* state, const std::vector<quiltra::traced_outline>* stack,
    const uint32_t* colours, size_t colour_count) {
  const quiltra::traced_mesh_module_layout& expected = quiltra::traced_mesh_module_expected_layout;
  if (layout->version != expected.version || layout->mesh_size != expected.mesh_size ||
      layout->state_size != expected.state_size || layout->outline_size != expected.outline_size ||
      layout->segment_size != expected.segment_size) {
    return quiltra::ST_NO_MESH_BUILDER;
  }
  try {
    return quiltra::build_traced_mesh(*mesh, *state, *stack, std::span(colours, colour_count));
  } catch (...) {
    return quiltra::ST_NO_MEMORY;
  }
}
