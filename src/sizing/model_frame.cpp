// SPDX-License-Identifier: GPL-3.0-or-later
#include "sizing/model_frame.h"

#include <algorithm>
#include <new>

namespace quiltra {

model_frame frame_for(const model_settings& model, const shape_state& picture) {
  const double columns = picture.image_width;
  const double rows = picture.image_height;
  model_frame frame = unit_frame;
  // A picture without an image has no pixels to divide a length among.
  if (model.pixel > 0) {
    frame.pixel_x = frame.pixel_y = model.pixel;
  } else if (model.width > 0 && columns > 0) {
    frame.pixel_x = model.width / columns;
    frame.pixel_y = model.height > 0 && rows > 0 ? model.height / rows : frame.pixel_x;
  } else if (model.height > 0 && rows > 0) {
    frame.pixel_x = frame.pixel_y = model.height / rows;
  }
  frame.thickness = model.thickness > 0 ? model.thickness : frame.pixel_x;
  frame.base = model.base;

  // The image spans columns 0 to W and rows 0 to H, rows counting down;
  // centre_scene moved x by offset_x and the upward y by offset_y. A
  // picture without solid pixels has no centre of its own: its image is
  // centred.
  if (picture.shapes.shape_count == 0) {
    frame.image_left = -columns * 0.5;
    frame.image_top = rows * 0.5;
  } else {
    frame.image_left = -static_cast<double>(picture.offset_x);
    frame.image_top = -static_cast<double>(picture.offset_y);
  }
  frame.image_right = frame.image_left + columns;
  frame.image_bottom = frame.image_top - rows;
  return frame;
}

bool add_plate_part(colour_parts& parts) {
  const uint32_t count = parts.count;
  uint32_t plate = 0;
  while (plate < count && parts.part[plate].colour != parts.background) ++plate;
  if (plate < count) {
    // The solid pixels of the background's colour: that part moves first.
    std::rotate(parts.part.get(), parts.part.get() + plate, parts.part.get() + plate + 1);
    return true;
  }
  std::unique_ptr<colour_part[]> made(new (std::nothrow) colour_part[count + 1]());
  std::unique_ptr<shape_table> table(new (std::nothrow) shape_table());
  if (made == nullptr || table == nullptr) return false;
  made[0].colour = parts.background;
  name_colour(parts.background, made[0].name);
  made[0].shapes = table.get();
  std::copy(parts.part.get(), parts.part.get() + count, made.get() + 1);
  parts.part = std::move(made);
  parts.extra_table = std::move(table);
  parts.count = count + 1;
  return true;
}

}  // namespace quiltra
