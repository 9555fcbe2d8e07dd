// SPDX-License-Identifier: GPL-3.0-or-later
// The program's write_mesh_scene: it opens the mesh builder's module, beside the
// program or where it is installed, and calls its entry. Only a mesh scene
// loads it (and with it Clipper, GMP and the shared C++ runtime), so that a
// text scene's run starts as quickly as a C program's. The module is found
// from the program's own path alone, never from the environment.
#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "mesh/mesh_builder.h"
#include "mesh/mesh_module.h"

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
  mesh_module() {
    const std::string folder = program_folder();
    if (folder.empty()) return;
    for (const char* name : {QUILTRA_MESH_MODULE_NAME, QUILTRA_MESH_MODULE_INSTALLED}) {
      handle_ = ::dlopen((folder + name).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
      if (handle_ != nullptr) break;
    }
    if (handle_ != nullptr) {
      entry_ = reinterpret_cast<mesh_module_entry>(::dlsym(handle_, mesh_module_entry_name));
    }
  }
  mesh_module(const mesh_module&) = delete;
  mesh_module& operator=(const mesh_module&) = delete;
  ~mesh_module() {
    if (handle_ != nullptr) ::dlclose(handle_);
  }

  mesh_module_entry entry() const { return entry_; }

 private:
  void* handle_ = nullptr;
  mesh_module_entry entry_ = nullptr;
};

}  // namespace

int16_t write_mesh_scene(const mesh_request& request) {
  const mesh_module module;
  if (module.entry() == nullptr) {
    // Found missing where the mesh would be written, after its progress
    // lines.
    if (request.before_writing != nullptr) request.before_writing(request.progress_context);
    return ST_NO_MESH_BUILDER;
  }
  return module.entry()(&mesh_module_expected_layout, &request);
}

}  // namespace quiltra
