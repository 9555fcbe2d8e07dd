// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the first byte picks the options, the rest is the GIF.
// Any broken invariant aborts, so that libFuzzer keeps the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "conversion_check.h"

static const char* const kind_names[] = {"", ", POV-Ray", ", STL", ", OBJ", ", 3MF"};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const quiltra_check::fuzz_options options = quiltra_check::options_from_byte(data[0]);
  const quiltra::model_settings model = quiltra_check::model_from_byte(data[0]);
  const quiltra_check::verdict result =
      quiltra_check::check_conversion(data + 1, size - 1, options.settings, options.language, model);
  if (!result.failure.empty()) {
    std::fprintf(stderr, "broken invariant (/S%d%s%s%s%s, status %d): %s\n",
                 options.settings.smooth_level, options.settings.nested_bounds ? " /N" : "",
                 model.colours ? " --colours" : "", model.trace ? " --trace" : "",
                 kind_names[static_cast<int>(options.language)],
                 result.status, result.failure.c_str());
    std::abort();
  }
  return 0;
}
