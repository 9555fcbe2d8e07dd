// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Moves the shapes into centred scene coordinates and sets the picture size,
// once the reading phase has chopped the rows it had: the shapes still open
// are written first.
#include "shapes/parts.h"
#include "shapes/shape_table.h"

namespace quiltra {

void centre_scene(shape_state& state);

// Moves every part's shapes as centre_scene moved the silhouette's (after
// it), so that the parts stand where the silhouette stands.
void centre_parts(colour_parts& parts, const shape_state& silhouette);

}  // namespace quiltra
