// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The size options of a run as the command line would give them (0: not
// given), for the tables of the sizing tests.
#include "common/model_settings.h"

namespace quiltra_test {

inline quiltra::model_settings sized(double width, double height, double pixel, double thickness,
                                     double base) {
  quiltra::model_settings model{};
  model.width = width;
  model.height = height;
  model.pixel = pixel;
  model.thickness = thickness;
  model.base = base;
  return model;
}

}  // namespace quiltra_test
