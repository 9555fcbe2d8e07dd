// SPDX-License-Identifier: GPL-3.0-or-later
#include "shapes/centring.h"

#include "shapes/chopper.h"

namespace quiltra {

namespace {

void centre_shapes(shape_table& shapes, float offset_x, float offset_y) {
  for (uint32_t i = 0; i < shapes.shape_count; ++i) {
    // y names the shape's last row; moving it up by half the height and
    // down by one pixel gives the centre once rows count upwards.
    shapes.y[i] = static_cast<float>(((shapes.height[i] * 0.5 + shapes.y[i]) - 1.0) - offset_y);
    shapes.x[i] = static_cast<float>(shapes.x[i] - static_cast<double>(offset_x));
  }
}

}  // namespace

// Every expression is evaluated in double from the stored floats and rounded
// to float once, where its result is stored.
void centre_scene(shape_state& state) {
  // The image's data may have ended before its last row.
  settle_open_shapes(state);
  scene_extents& extents = state.extents;
  const double min_x = extents.min_x;
  const double max_x = extents.max_x;
  const double min_y = extents.min_y;
  const double max_y = extents.max_y;

  const float picture_width = static_cast<float>((max_x - min_x) + 1.0);
  const float picture_height = static_cast<float>((max_y - min_y) + 1.0);
  state.picture_width = picture_width;
  state.picture_height = picture_height;

  const float offset_x = static_cast<float>(picture_width * 0.5 + min_x);
  const float offset_y = static_cast<float>(-min_y + picture_height * -0.5);

  state.offset_x = offset_x;
  state.offset_y = offset_y;
  centre_shapes(state.shapes, offset_x, offset_y);

  extents.min_x = static_cast<float>(min_x - offset_x);
  extents.max_x = static_cast<float>(max_x - offset_x);
  extents.min_y = static_cast<float>(-(min_y + offset_y));
  extents.max_y = static_cast<float>(-(max_y + offset_y));
}

void centre_parts(colour_parts& parts, const shape_state& silhouette) {
  for (uint32_t p = 0; p < parts.count; ++p) {
    centre_shapes(*parts.part[p].shapes, silhouette.offset_x, silhouette.offset_y);
  }
}

}  // namespace quiltra
