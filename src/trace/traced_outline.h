// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture's outline as libpotrace gives it, in scene coordinates (one
// unit a pixel, centred as the rectangles are, y upwards): closed curves of
// cubic Bezier segments and corners, grouped into regions. Plain data, so
// that the scene writer and the mesh builder read it without the library.
#include <vector>

namespace quiltra {

struct trace_point {
  double x;
  double y;
};

// A segment starts where the one before it ends (the first where the last
// ends). A curve runs to c[2] with control points c[0] and c[1]; a corner
// is a straight side to c[1] and another from there to c[2] (c[0] unused).
struct trace_segment {
  bool corner;
  trace_point c[3];
};

struct trace_ring {
  std::vector<trace_segment> segments;
};

// rings[0] is the outer curve, the holes follow. Curves of one region or of
// two may touch or, where potrace's curves cut a narrow gap, cross a little.
struct trace_region {
  std::vector<trace_ring> rings;
};

struct traced_outline {
  std::vector<trace_region> regions;
};

}  // namespace quiltra
