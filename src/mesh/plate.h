// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture standing on its plate, as one closed shell: the plate's
// bottom and its four walls, from mesh_plate_bottom up to the picture's
// lower face; the regions' tops and walls above; and between the two, the
// plate's top face where no region stands on it and the regions' bottom
// face where they reach past its edge. Nothing lies inside the object.
//
// Every edge at the picture's lower face is shared by two of those
// pieces; where several meet at a point (two regions touching at a corner
// on the plate), one vertex serves all that form one fan around it.
#include <memory>
#include <vector>

#include "common/status.h"
#include "mesh/mesh.h"
#include "mesh/mesh_sink.h"
#include "mesh/outline.h"

namespace quiltra {

// The regions as outline regions (any outline: traced pixels, a smooth
// level's union, traced curves), the plate in the same units. The mesh is
// made whole, kept and streamed as it stands. ST_NO_MEMORY, or
// ST_TOO_COMPLEX for outlines the triangulation refuses or that do not
// close against the plate.
int16_t make_plated_mesh(std::vector<outline_region>& regions, const mesh_plate& plate,
                         std::unique_ptr<mesh_source>& source);

}  // namespace quiltra
