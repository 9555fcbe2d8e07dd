// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scene_output that writes into a string: what a piece of the scene
// writer produces, for tests that link the scene library alone.
#include <memory>
#include <string>

#include "scene/scene_output.h"

namespace quiltra_test {

// The text that write(scene_output&) puts out, flushed.
template <typename Write>
std::string written(Write write) {
  auto out = std::make_unique<quiltra::scene_output>();
  std::string text;
  quiltra::open_scene_memory(*out, &text);
  write(*out);
  quiltra::flush_scene_output(*out);
  return text;
}

}  // namespace quiltra_test
