// SPDX-License-Identifier: GPL-3.0-or-later
// The program's make_picture_mesh: it opens the mesh builder's module, beside the
// program or where it is installed, and calls its entry. Only a mesh scene
// loads it (and with it Clipper, GMP and the shared C++ runtime), so that a
// text scene's run starts as quickly as a C program's. The module is found
// from the program's own path alone, never from the environment.
#include <dlfcn.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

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
  explicit mesh_module(const char* entry_name = mesh_module_entry_name) {
    const std::string folder = program_folder();
    if (folder.empty()) return;
    for (const char* name : {QUILTRA_MESH_MODULE_NAME, QUILTRA_MESH_MODULE_INSTALLED}) {
      handle_ = ::dlopen((folder + name).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
      if (handle_ != nullptr) break;
    }
    if (handle_ != nullptr) entry_ = ::dlsym(handle_, entry_name);
  }
  mesh_module(const mesh_module&) = delete;
  mesh_module& operator=(const mesh_module&) = delete;
  ~mesh_module() {
    if (handle_ != nullptr) ::dlclose(handle_);
  }

  template <class Entry = mesh_module_entry>
  Entry entry() const {
    return reinterpret_cast<Entry>(entry_);
  }

 private:
  void* handle_ = nullptr;
  void* entry_ = nullptr;
};

// The module's mesh as the program's formats see it. The module stays
// loaded (RTLD_NODELETE) while the mesh is in use, and after.
class module_mesh final : public mesh_source {
 public:
  explicit module_mesh(const mesh_source_table& table) : table_(table) {}
  module_mesh(const module_mesh&) = delete;
  module_mesh& operator=(const module_mesh&) = delete;
  ~module_mesh() override { table_.release(table_.handle); }

  int16_t totals(mesh_totals& totals) override { return table_.totals(table_.handle, &totals); }

  int16_t stream(mesh_sink& sink, mesh_pass pass) override {
    const mesh_sink_table table{&sink,
                                [](void* context, size_t part) {
                                  static_cast<mesh_sink*>(context)->begin_part(part);
                                },
                                [](void* context, const mesh_vertex* vertices, size_t count) {
                                  static_cast<mesh_sink*>(context)->add_vertices(vertices, count);
                                },
                                [](void* context, const placed_triangle* triangles, size_t count) {
                                  static_cast<mesh_sink*>(context)->add_triangles(triangles, count);
                                }};
    return table_.stream(table_.handle, &table, static_cast<uint8_t>(pass));
  }

  std::vector<mesh_part> parts() override {
    std::vector<mesh_part> parts(table_.parts(table_.handle, nullptr, 0));
    table_.parts(table_.handle, parts.data(), parts.size());
    return parts;
  }

 private:
  mesh_source_table table_;
};

}  // namespace

int16_t make_picture_mesh(const shape_state& state, const run_settings& settings,
                          std::unique_ptr<mesh_source>& source, const mesh_plate& plate) {
  source.reset();
  const mesh_module module;
  if (module.entry() == nullptr) return ST_NO_MESH_BUILDER;
  mesh_source_table table{};
  const int16_t status =
      module.entry()(&mesh_module_expected_layout, &state, &settings, &plate, &table);
  if (status < 0) return status;
  source.reset(new (std::nothrow) module_mesh(table));
  if (source == nullptr) {
    table.release(table.handle);
    return ST_NO_MEMORY;
  }
  return status;
}

int16_t make_traced_mesh(const std::vector<traced_outline>& stack,
                         std::span<const uint32_t> colours, std::unique_ptr<mesh_source>& source,
                         const mesh_plate& plate) {
  source.reset();
  const mesh_module module(traced_mesh_module_entry_name);
  const auto entry = module.entry<traced_mesh_module_entry>();
  if (entry == nullptr) return ST_NO_MESH_BUILDER;
  mesh_source_table table{};
  const int16_t status = entry(&traced_mesh_module_expected_layout, &stack, colours.data(),
                               colours.size(), &plate, &table);
  if (status < 0) return status;
  source.reset(new (std::nothrow) module_mesh(table));
  if (source == nullptr) {
    table.release(table.handle);
    return ST_NO_MEMORY;
  }
  return status;
}

}  // namespace quiltra
