// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Moves the shapes into centred scene coordinates and sets the picture size,
// once the reading phase has chopped the rows it had: the shapes still open
// are written first.
#include "shapes/shape_table.h"

namespace quiltra {

void centre_scene(shape_state& state);

}  // namespace quiltra
