// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A shared library opened at run time by its name and its functions found
// by theirs: for the libraries that only some runs need (libspng for a
// PNG, libpotrace for traced outlines), which every other run would pay
// for loading at its start if they were linked.
#include <dlfcn.h>

namespace quiltra {

class loaded_library {
 public:
  loaded_library() = default;
  loaded_library(const loaded_library&) = delete;
  loaded_library& operator=(const loaded_library&) = delete;
  ~loaded_library() {
    if (handle_ != nullptr) ::dlclose(handle_);
  }

  // False when the library cannot be loaded. It stays loaded after this
  // object goes, so that the next run of the process finds it at once.
  bool open(const char* soname) {
    handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    return handle_ != nullptr;
  }

  // False when the library has no function of that name.
  template <class F>
  bool find(F& function, const char* name) const {
    function = reinterpret_cast<F>(::dlsym(handle_, name));
    return function != nullptr;
  }

 private:
  void* handle_ = nullptr;
};

}  // namespace quiltra
