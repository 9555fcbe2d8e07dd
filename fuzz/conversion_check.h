#pragma once
// What must hold after a whole conversion of any input: the fuzzer aborts
// on a broken invariant, and the corpus test runs the same checks on real
// files under the project's own compiler and sanitizers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/status.h"
#include "scene/scene_backend.h"

namespace quiltra_check {

struct verdict {
  int16_t status;       // the reading phase's result
  std::string failure;  // the first broken invariant; empty when all hold
};

struct fuzz_options {
  quiltra::run_settings settings;
  quiltra::scene_language language;
};

// The options a fuzz input's first byte stands for: smooth level 0 to 9 or
// 49 (/Sa) by byte % 11, /N by byte / 11 % 2, POV-Ray text by byte / 22 % 2
// (so the bytes 0 to 21 all mean DKB).
fuzz_options options_from_byte(uint8_t byte);

// Converts picture[0, size) (GIF or PNG) in memory and checks that a failure is one of the
// known statuses, and that a success covers exactly the solid pixels of the
// delivered rows with at most 3999 shapes, in a scene whose blocks balance;
// in DKB text each shape is written once, in the OBJECT of its own node.
verdict check_conversion(const uint8_t* picture, size_t size, quiltra::run_settings settings,
                         quiltra::scene_language language = quiltra::scene_language::dkb);

}  // namespace quiltra_check
