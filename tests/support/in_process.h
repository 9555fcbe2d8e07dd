// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A whole conversion in memory, as the program runs it but without files:
// GIF bytes in; status, console text and scene text out. Header-only, so
// that the fuzz target can share it without the test support library.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/conversion.h"
#include "driver/messages.h"

namespace quiltra_test {

struct converted {
  // Kept for checks of the tables after the run; large, hence on the heap.
  std::unique_ptr<quiltra::conversion_run> run = std::make_unique<quiltra::conversion_run>();
  int16_t status = 0;
  std::string console;
  std::string scene;  // flushed, whatever the status
};

// limits left zero: the language's own; model value-initialised: no long
// option.
inline converted convert(const uint8_t* gif, size_t size, quiltra::run_settings settings = {},
                         quiltra::scene_language language = quiltra::scene_language::dkb,
                         const quiltra::run_limits& limits = {},
                         const quiltra::model_settings& model = {}) {
  converted result;
  result.run->settings = settings;
  result.run->model = model;
  result.run->language = language;
  result.run->limits = limits;
  result.run->keep_mesh = true;
  auto input = std::make_unique<quiltra::gif_input>();
  auto out = std::make_unique<quiltra::scene_output>();
  quiltra::open_gif_memory(*input, gif, size);
  quiltra::open_scene_memory(*out, &result.scene);
  result.status =
      quiltra::run_conversion(*result.run, *input, *out, quiltra::console_memory(&result.console));
  quiltra::flush_scene_output(*out);
  return result;
}

inline converted convert(const std::vector<uint8_t>& gif, quiltra::run_settings settings = {},
                         quiltra::scene_language language = quiltra::scene_language::dkb) {
  return convert(gif.data(), gif.size(), settings, language);
}

// A run with long options: the picture (GIF or PNG) with the given model.
inline converted convert_with(const std::vector<uint8_t>& picture,
                              const quiltra::model_settings& model,
                              quiltra::scene_language language = quiltra::scene_language::pov,
                              quiltra::run_settings settings = {}) {
  return convert(picture.data(), picture.size(), settings, language, {}, model);
}

// The scene text alone.
inline std::string scene_of(const std::vector<uint8_t>& gif, quiltra::run_settings settings = {},
                            quiltra::scene_language language = quiltra::scene_language::dkb) {
  return convert(gif, settings, language).scene;
}

// The failures the reading phase may give; any other negative status is a
// fault.
inline constexpr int16_t known_failures[] = {
    quiltra::ST_OPEN_GIF,    quiltra::ST_READ_GIF,  quiltra::ST_TOO_LARGE,
    quiltra::ST_TOO_COMPLEX, quiltra::ST_NO_MEMORY, quiltra::ST_BAD_CODE_SIZE,
    quiltra::ST_TOO_MANY_COLOURS,
};

inline bool known_failure(int16_t status) {
  for (int16_t known : known_failures) {
    if (status == known) return true;
  }
  return false;
}

// A status run_conversion may return: a known failure, success (0), or
// success with the last row short (1).
inline bool known_status(int16_t status) {
  return status == quiltra::ST_OK || status == 1 || known_failure(status);
}

}  // namespace quiltra_test
