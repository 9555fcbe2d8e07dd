// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The outlines of the picture's solid at a smooth level: the union of the
// solids that the ray-tracer scenes draw, as connected regions, each an
// outer ring with its holes, in mesh units (mesh.h).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/status.h"
#include "mesh/mesh.h"
#include "shapes/shape_table.h"

namespace quiltra {

struct outline_point {
  int32_t x;
  int32_t y;
};

// rings[0] is the outer boundary, counter-clockwise; the holes follow,
// clockwise: the solid is always on the left. No two consecutive points
// are equal or in line with the next one, but for corners on a cut line
// (below), which the piece across the line has too.
// A region too large to unite at once is cut into pieces along lines of
// constant y, each piece a region of its own: its corners on a cut line
// are the corners of the piece across it, and its sides along the line
// have no wall, so that the pieces' shells join into one.
inline constexpr int32_t no_cut = INT32_MIN;

struct outline_region {
  std::vector<std::vector<outline_point>> rings;
  int32_t cut_above = no_cut;  // the line the piece above meets it on
  int32_t cut_below = no_cut;  // and the piece below
};

// How many new points each band of the union takes at least: Clipper's
// memory follows it.
inline constexpr size_t union_band_points = size_t{1} << 17;

// At a smooth level (1 and up); the shapes must be centred (centre_scene).
// The union goes band by band of band_points, cutting the regions a later
// band still reaches (smaller bands cut more often, which the tests use).
// ST_NO_MEMORY when the union could not get the memory it needed.
int16_t build_outlines(const shape_table& shapes, const run_settings& settings,
                       std::vector<outline_region>& regions, size_t band_points = union_band_points);

// Drops the points that lie within distance (in mesh units) of their
// neighbours or of the line through them, for outlines whose rounding left
// sides crossing, but never a corner on a cut line; a region whose outer
// ring vanishes is left empty.
void coarsen_region(outline_region& region, double distance);

// Makes a region fit for the triangulation and says how many triangles
// its shell will have, without triangulating it: sides that cross (after
// Clipper's rounding) are cleaned away more coarsely, a unit at a time, and
// a point of one ring that lies on a side of another (where two rings
// touch) becomes a corner of that side too, so that the face never meets
// the wall in a T. A face triangulated along the outline alone has
// n - 2 + 2h - 2t triangles for n corners, h holes and t corners that
// share their place with another (where rings touch); the walls add two a
// corner. ST_TOO_COMPLEX when the sides still cross; a region whose outer
// ring vanishes is left empty, with no triangles. uncrossed: the caller
// has made sure that no sides cross, which spares looking.
int16_t settle_region(outline_region& region, uint64_t& triangles, bool uncrossed = false);

// At /S0: the outlines of the solid pixels, traced from the sides of the
// rectangles that tile them, exactly; where two pixels meet at a corner
// only, each keeps its corner. ST_NO_MEMORY when memory is refused.
int16_t trace_pixel_outlines(const shape_table& shapes, std::vector<outline_region>& regions);

// Gives every side of the rings the corners of any of them that lie inside
// it, in order along it.
void add_corners_on_rings(std::vector<std::vector<outline_point>*> rings);

// Where the regions stand on the plate (mesh.h): the plate less the
// regions (uncovered, its top face) and the regions beyond the plate's
// edge (overhang, their bottom face), each as one region of all its rings,
// outlines counter-clockwise and holes clockwise, in no particular order. First every side of the regions that
// crosses the plate's edge gets a corner on it (rounded to a unit along
// the edge), so that the two take no point that is not a corner of the
// regions or of the plate. ST_NO_MEMORY, or ST_TOO_COMPLEX for coordinates
// Clipper refuses.
int16_t split_at_plate(std::vector<outline_region>& regions, const mesh_plate& plate,
                       std::vector<outline_region>& uncovered, std::vector<outline_region>& overhang);

// How many sides a disk of the given radius (in mesh units) gets, so that
// its polygon stays within 0.01 pixels of the circle: a multiple of 8, so
// that the polygon is as symmetric as the disk.
int disk_sides(int32_t radius);

}  // namespace quiltra
