// SPDX-License-Identifier: GPL-3.0-or-later
// The program's build_mesh: it opens the mesh builder's module, beside the
// program or where it is installed, and calls its entry. Only a mesh scene
// loads it (and with it Clipper, GMP and the shared C++ runtime), so that a
// text scene's run starts as quickly as a C program's. The module is found
// from the program's own path alone, never from the environment.
#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "mesh/mesh_builder.h"
#include "mesh/mesh_module.h"
#include "trace/traced_mesh.h"

namespace quiltra {

namespace {

// The folder of the running program, with its final slash; empty when the
// system does not tell it.
std::string program_folder() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return {};
  path.resize(static_cast<size_t>(length));
  return path.substr(0, path.rfind('/') + 1);
}

// Opened for the call and closed after it; the system keeps it loaded, so
// that another mesh in the same process finds it at once.
class mesh_module {
 public:
  explicit mesh_module(const char* entry_name) {
    const std::string folder = program_folder();
    if (folder.empty()) return;
    for (const char* name : {QUILTRA_MESH_MODULE_NAME, QUILTRA_MESH_MODULE_INSTALLED}) {
      handle_ = ::dlopen((folder + name).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
      if (handle_ != nullptr) break;
    }
    if (handle_ != nullptr) {
      entry_ = ::dlsym(handle_, entry_name);
    }
  }
  mesh_module(const mesh_module&) = delete;
  mesh_module& operator=(const mesh_module&) = delete;
  ~mesh_module() {
    if (handle_ != nullptr) ::dlclose(handle_);
  }

  template <class Entry>
  Entry entry() const {
    return reinterpret_cast<Entry>(entry_);
  }

 private:
  void* handle_ = nullptr;
  void* entry_ = nullptr;
};

}  // namespace

int16_t build_mesh(triangle_mesh& mesh, const shape_state& state, const run_settings& settings) {
  const mesh_module module(mesh_module_entry_name);
  const auto entry = module.entry<mesh_module_entry>();
  if (entry == nullptr) return ST_NO_MESH_BUILDER;
  return entry(&mesh_module_expected_layout, &mesh, &state, &settings);
}

int16_t build_traced_mesh(triangle_mesh& mesh, const shape_state& state,
                          const std::vector<traced_outline>& stack,
                          std::span<const uint32_t> colours) {
  const mesh_module module(traced_mesh_module_entry_name);
  const auto entry = module.entry<traced_mesh_module_entry>();
  if (entry == nullptr) return ST_NO_MESH_BUILDER;
  return entry(&traced_mesh_module_expected_layout, &mesh, &state, &stack, colours.data(),
               colours.size());
}

}  // namespace quiltra
