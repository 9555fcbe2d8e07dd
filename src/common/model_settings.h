// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the long options ask of a run, beside the classic /S# and /N: which
// pixels are solid, whether colours become parts, the object's size and
// plate, and traced outlines. Value-initialised, it asks for nothing, and
// the run is exactly the classic one.
#include <cstdint>

namespace quiltra {

struct model_settings {
  // --colours (--colors): the solid pixels grouped by colour, a part each.
  bool colours;
  // --colours=K: at most K parts (1 to 256); 0 keeps every colour.
  uint16_t colour_limit;

  // --invert: solid where the rule says background, and the other way.
  bool invert;
  // --threshold=T: solid where the luminance is below T (0 to 1), in place
  // of the top-left rule.
  bool has_threshold;
  double threshold;
  // --despeckle=N: regions of fewer than N pixels removed or filled; 0 or 1
  // changes nothing.
  uint32_t despeckle;

  // Lengths in millimetres; 0 where not given.
  double width;      // --width: the whole picture's width
  double height;     // --height: the whole picture's height
  double pixel;      // --pixel: a pixel's side
  double thickness;  // --thickness: along z; 0 is one pixel's width
  double base;       // --base: a plate behind the picture; 0 is none

  // --trace: the outlines followed with curves (libpotrace).
  bool trace;

  bool operator==(const model_settings&) const = default;
};

// True when no long option changes the picture's solid pixels, parts or
// geometry: the run is the classic one.
constexpr bool is_classic(const model_settings& m) {
  return !m.colours && !m.invert && !m.has_threshold && m.despeckle <= 1 && m.width == 0 &&
         m.height == 0 && m.pixel == 0 && m.thickness == 0 && m.base == 0 && !m.trace;
}

}  // namespace quiltra
