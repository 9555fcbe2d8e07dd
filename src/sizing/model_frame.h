// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How large the object is: millimetres per pixel, its thickness and the
// plate behind it, from the long options and the picture once it is read
// and centred. The picture keeps its own coordinates (pixels, centred on
// the solid pixels); the writers scale them by the frame, so that a run
// without a size option writes every number it always wrote.
#include <cstdint>

#include "common/model_settings.h"
#include "shapes/parts.h"
#include "shapes/shape_table.h"

namespace quiltra {

struct model_frame {
  double pixel_x;    // millimetres per pixel along x
  double pixel_y;    // and along y
  double thickness;  // the picture's thickness along z, in millimetres
  double base;       // the plate's thickness; 0: no plate
  // The whole image (every pixel, the background included) in the
  // picture's coordinates: where the plate lies. Whole or half pixels.
  double image_left;
  double image_right;
  double image_bottom;
  double image_top;
};

// One unit per pixel, one unit thick, no plate: the classic object.
inline constexpr model_frame unit_frame{1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0};

// True when the picture's coordinates are not millimetres as they stand.
constexpr bool frame_scales(const model_frame& frame) {
  return frame.pixel_x != 1.0 || frame.pixel_y != 1.0 || frame.thickness != 1.0;
}

// True when a plate is asked for and the picture has an area to put it
// under.
constexpr bool frame_has_plate(const model_frame& frame) {
  return frame.base > 0.0 && frame.image_right > frame.image_left &&
         frame.image_top > frame.image_bottom;
}

// The frame of a picture read and centred (centre_scene): --pixel, or
// --width and --height over the image's pixels (one of them keeping the
// pixels square), --thickness (one pixel's width without it) and --base.
model_frame frame_for(const model_settings& model, const shape_state& picture);

// With a plate, the parts of a run with colours begin with the plate's: the
// part of the background colour, which holds the solid pixels of that
// colour where there are any and is made empty where there are none. The
// other parts keep their order. False when memory is refused (the parts
// are then as they were).
bool add_plate_part(colour_parts& parts);

}  // namespace quiltra
