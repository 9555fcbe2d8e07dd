// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Library refusals become statuses at the builder's edge: Clipper, CGAL and
// the containers report a refused allocation or a shape they cannot take
// by throwing, and nothing thrown leaves the builder.
#include <cstdint>
#include <exception>
#include <new>

#include "common/status.h"

namespace quiltra {

template <typename Work>
int16_t guarded(Work&& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return ST_NO_MEMORY;
  } catch (const std::exception&) {
    // Any other refusal is a shape the libraries cannot take: the run
    // fails as for a picture beyond the limits, never by a throw.
    return ST_TOO_COMPLEX;
  }
}

}  // namespace quiltra
