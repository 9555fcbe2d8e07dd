// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of the mesh builder's module (quiltra-mesh.so). Everything it
// builds stays inside; the scene leaves through the request's byte sink.
#include "mesh/mesh_module.h"

extern "C" __attribute__((visibility("default"))) int16_t quiltra_mesh_module_write(
    const quiltra::mesh_module_layout* layout, const quiltra::mesh_request* request) {
  const quiltra::mesh_module_layout& expected = quiltra::mesh_module_expected_layout;
  if (layout->version != expected.version || layout->request_size != expected.request_size ||
      layout->mesh_size != expected.mesh_size || layout->state_size != expected.state_size ||
      layout->settings_size != expected.settings_size) {
    return quiltra::ST_NO_MESH_BUILDER;
  }
  // No exception may reach the program, whose C++ runtime is not this one.
  try {
    return quiltra::write_mesh_scene(*request);
  } catch (...) {
    return quiltra::ST_NO_MEMORY;
  }
}
