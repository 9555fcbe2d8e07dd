#pragma once
// Moves the shapes into centred scene coordinates and sets the picture size.
#include "shapes/shape_table.h"

namespace quiltra {

void centre_scene(shape_state& state);

}  // namespace quiltra
