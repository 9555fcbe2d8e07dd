// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What mesh tests need beside the mesh: the solid pixels of a picture
// worked out independently (count, 4-connected regions, outline corners),
// and readers of STL and OBJ bytes.
// Header-only, so that the fuzz target can share it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mesh/mesh.h"
#include "shapes/shape_table.h"
#include "support/random_pictures.h"

namespace quiltra_test {

// A picture from rows of characters: '.' is colour 0, any other character
// its code - '0' (so '1', '2' are colours 1 and 2).
inline pixel_picture picture_of(const std::vector<std::string>& rows) {
  pixel_picture p;
  p.height = static_cast<int>(rows.size());
  p.width = p.height == 0 ? 0 : static_cast<int>(rows[0].size());
  for (const std::string& row : rows) {
    for (char c : row) p.pixels.push_back(c == '.' ? 0 : static_cast<uint8_t>(c - '0'));
  }
  return p;
}

// The word PUCE in letters five pixels high: the lettering the mesh tools
// and the 3MF scenes are tried on.
inline const pixel_picture pure_lettering = picture_of({
    "........................",
    ".1111..1...1..111..1111.",
    ".1...1.1...1.1...1.1....",
    ".1111..1...1.1.....111..",
    ".1.....1...1.1...1.1....",
    ".1......111...111..1111.",
    "........................",
});


// The solid pixels (colour other than the top-left one) and what a mesh of
// them at /S0 must have.
struct solid_facts {
  int64_t pixels = 0;
  uint32_t regions = 0;  // 4-connected: pixels meeting at a corner are apart
  // Corners of the outline: a lattice point where one or three of the four
  // pixels around it are solid, and twice where two meet at a corner only.
  uint32_t corners = 0;
};

inline solid_facts solid_facts_of(const pixel_picture& p) {
  solid_facts f;
  const auto solid = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < p.width && y < p.height &&
           p.pixels[static_cast<size_t>(y * p.width + x)] != p.pixels[0];
  };
  std::vector<int> region(p.pixels.size(), -1);
  std::vector<std::pair<int, int>> stack;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      if (!solid(x, y)) continue;
      ++f.pixels;
      if (region[static_cast<size_t>(y * p.width + x)] >= 0) continue;
      const int id = static_cast<int>(f.regions++);
      stack.push_back({x, y});
      region[static_cast<size_t>(y * p.width + x)] = id;
      while (!stack.empty()) {
        const auto [cx, cy] = stack.back();
        stack.pop_back();
        const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& step : steps) {
          const int nx = cx + step[0];
          const int ny = cy + step[1];
          if (!solid(nx, ny) || region[static_cast<size_t>(ny * p.width + nx)] >= 0) continue;
          region[static_cast<size_t>(ny * p.width + nx)] = id;
          stack.push_back({nx, ny});
        }
      }
    }
  }
  for (int y = 0; y <= p.height; ++y) {
    for (int x = 0; x <= p.width; ++x) {
      const bool a = solid(x - 1, y - 1), b = solid(x, y - 1), c = solid(x - 1, y), d = solid(x, y);
      const int count = a + b + c + d;
      if (count == 1 || count == 3) ++f.corners;
      if (count == 2 && a == d) f.corners += 2;
    }
  }
  return f;
}

// What a mesh in millimetres must measure, worked out from the picture's
// pixels alone: the solid pixels' box, centred, grown by half the smooth
// level a side; the plate under the whole image where it lies around them.
struct plain_measures {
  std::array<double, 6> box;  // low x, y, z, high x, y, z
  double volume;              // at /S0 only
  uint32_t shells;            // at /S0, or with a plate
};

inline plain_measures measures_of(const pixel_picture& p, double pixel_x, double pixel_y,
                                  double thickness, double base, int level) {
  const solid_facts solid = solid_facts_of(p);
  int min_x = p.width, max_x = -1, min_y = p.height, max_y = -1;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      if (p.pixels[static_cast<size_t>(y * p.width + x)] == p.pixels[0]) continue;
      min_x = std::min(min_x, x), max_x = std::max(max_x, x);
      min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
  }
  const bool blank = max_x < 0;
  const double centre_x = blank ? p.width / 2.0 : (min_x + max_x + 1) / 2.0;
  const double centre_y = blank ? p.height / 2.0 : (min_y + max_y + 1) / 2.0;  // rows downwards
  const double grow = level / 2.0;
  plain_measures m{};
  m.box = {(min_x - grow - centre_x) * pixel_x, (centre_y - max_y - 1 - grow) * pixel_y,
           -thickness / 2, (max_x + 1 + grow - centre_x) * pixel_x,
           (centre_y - min_y + grow) * pixel_y, thickness / 2};
  const std::array<double, 6> plate = {-centre_x * pixel_x, (centre_y - p.height) * pixel_y,
                                       -thickness / 2 - base, (p.width - centre_x) * pixel_x,
                                       centre_y * pixel_y, -thickness / 2};
  if (base > 0) {
    if (blank) m.box = plate;
    for (int k = 0; k < 3; ++k) m.box[k] = std::min(m.box[k], plate[k]);
    for (int k = 3; k < 6; ++k) m.box[k] = std::max(m.box[k], plate[k]);
  }
  m.volume = pixel_x * pixel_y * (solid.pixels * thickness + (base > 0 ? p.width * p.height * base : 0));
  m.shells = base > 0 ? 1 : solid.regions;
  return m;
}

// A binary STL read back: the header, and per triangle its normal and
// corners in mesh units (every corner must be a whole number of them).
struct stl_file {
  std::string header;
  std::vector<std::array<float, 3>> normals;
  quiltra::triangle_mesh mesh;  // one vertex per triangle corner
  std::string fault;            // empty when the bytes are well formed
};

inline stl_file read_stl(const std::string& bytes) {
  stl_file stl;
  if (bytes.size() < 84) {
    stl.fault = "shorter than the header and count";
    return stl;
  }
  stl.header = bytes.substr(0, 80);
  uint32_t count = 0;
  for (int k = 0; k < 4; ++k) count |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[80 + k])) << (8 * k);
  if (bytes.size() != 84 + 50 * static_cast<size_t>(count)) {
    stl.fault = "size other than the triangle count says";
    return stl;
  }
  const auto float_at = [&](size_t at) {
    uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) bits |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + k])) << (8 * k);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  };
  for (uint32_t t = 0; t < count; ++t) {
    const size_t at = 84 + 50 * static_cast<size_t>(t);
    stl.normals.push_back({float_at(at), float_at(at + 4), float_at(at + 8)});
    quiltra::mesh_triangle triangle{};
    for (int k = 0; k < 3; ++k) {
      int32_t c[3];
      for (int axis = 0; axis < 3; ++axis) {
        const double units = static_cast<double>(float_at(at + 12 + 12 * k + 4 * axis)) * quiltra::mesh_units;
        c[axis] = static_cast<int32_t>(units);
        if (c[axis] != units && stl.fault.empty()) stl.fault = "a corner off the mesh units";
      }
      triangle.v[k] = static_cast<uint32_t>(stl.mesh.vertices.size());
      stl.mesh.vertices.push_back({c[0], c[1], c[2]});
    }
    stl.mesh.triangles.push_back(triangle);
    if ((bytes[at + 48] != 0 || bytes[at + 49] != 0) && stl.fault.empty()) {
      stl.fault = "an attribute other than zero";
    }
  }
  return stl;
}

// An OBJ read back exactly: every number must be a whole number of mesh
// units written without trailing zeros.
struct obj_file {
  std::vector<std::string> other_lines;  // comments and the object line
  quiltra::triangle_mesh mesh;
  std::string fault;
};

inline bool read_obj_number(const char*& p, int32_t& value) {
  const char* start = p;
  bool negative = *p == '-';
  if (negative) ++p;
  int64_t whole = 0;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') whole = whole * 10 + (*p++ - '0');
  int64_t fraction = 0;  // in 10^-8
  if (*p == '.') {
    ++p;
    int digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 8) {
      fraction = fraction * 10 + (*p++ - '0');
      ++digits;
    }
    if (digits == 0 || p[-1] == '0' || (*p >= '0' && *p <= '9')) return false;
    for (; digits < 8; ++digits) fraction *= 10;
  }
  if (fraction % 390625 != 0) return false;
  const int64_t units = whole * quiltra::mesh_units + fraction / 390625;
  if (negative && units == 0) return false;  // no "-0"
  value = static_cast<int32_t>(negative ? -units : units);
  return p != start;
}

inline obj_file read_obj(const std::string& text) {
  obj_file obj;
  size_t at = 0;
  while (at < text.size() && obj.fault.empty()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      obj.fault = "a line without its end";
      break;
    }
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const char* p = line.c_str();
    if (line.starts_with("v ")) {
      int32_t c[3];
      p += 1;
      for (int32_t& value : c) {
        if (*p++ != ' ' || !read_obj_number(p, value)) obj.fault = "a vertex line: " + line;
      }
      if (*p != '\0') obj.fault = "a vertex line: " + line;
      obj.mesh.vertices.push_back({c[0], c[1], c[2]});
    } else if (line.starts_with("f ")) {
      quiltra::mesh_triangle t{};
      p += 1;
      for (uint32_t& index : t.v) {
        char* end_of_number = nullptr;
        if (*p++ != ' ') obj.fault = "a face line: " + line;
        const unsigned long value = std::strtoul(p, &end_of_number, 10);
        if (end_of_number == p || value == 0) obj.fault = "a face line: " + line;
        index = static_cast<uint32_t>(value - 1);
        p = end_of_number;
      }
      if (*p != '\0') obj.fault = "a face line: " + line;
      obj.mesh.triangles.push_back(t);
    } else {
      obj.other_lines.push_back(line);
    }
  }
  return obj;
}

// Whether a point lies in one of the solids the ray-tracer scene draws for
// shape i at level s (the definitions of scene_writer.cpp, in pixels).
inline bool in_scene_solids(const quiltra::shape_table& shapes, uint32_t i, int s, double px, double py) {
  const double w = shapes.width[i], h = shapes.height[i], x = shapes.x[i], y = shapes.y[i];
  const double r = (s + 1) * 0.5;
  const auto disk = [&](double cx, double cy) { return std::hypot(px - cx, py - cy) <= r; };
  const auto box = [&](double bw, double bh) {
    return std::fabs(px - x) <= bw * 0.5 && std::fabs(py - y) <= bh * 0.5;
  };
  if (w == 1 && h == 1) return disk(x, y);
  if (h == 1) return disk(x - w * 0.5 + 0.5, y) || disk(x + w * 0.5 - 0.5, y) || (w > 2 && box(w - 2, 1 + s));
  if (w == 1) return disk(x, y - h * 0.5 + 0.5) || disk(x, y + h * 0.5 - 0.5) || (h > 2 && box(1 + s, h - 2));
  const double left = x - w * 0.5 + 0.5, right = x + w * 0.5 - 0.5;
  const double bottom = y - h * 0.5 + 0.5, top = y + h * 0.5 - 0.5;
  if (disk(left, bottom) || disk(right, bottom) || disk(left, top) || disk(right, top)) return true;
  if (!box(w + s, h + s)) return false;
  // The cutters, s + 0.1 on a side, centred on the grown box's corners.
  const double cut = (s + 0.1) * 0.5;
  for (double cx : {x - (w + s) * 0.5, x + (w + s) * 0.5}) {
    for (double cy : {y - (h + s) * 0.5, y + (h + s) * 0.5}) {
      if (std::fabs(px - cx) <= cut && std::fabs(py - cy) <= cut) return false;
    }
  }
  return true;
}

// The area of the scene's solids, by one point at random in every square
// of step pixels, 1/16 unless given (points on a regular grid would meet
// the disks' edges in step and count them too often).
inline double sampled_area(const quiltra::shape_table& shapes, int s, double step = 1.0 / 16) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> jitter(0.0, 1.0);
  if (shapes.shape_count == 0) return 0;
  double low_x = 1e9, high_x = -1e9, low_y = 1e9, high_y = -1e9;
  for (uint32_t i = 0; i < shapes.shape_count; ++i) {
    low_x = std::min(low_x, shapes.x[i] - shapes.width[i] * 0.5 - s);
    high_x = std::max(high_x, shapes.x[i] + shapes.width[i] * 0.5 + s);
    low_y = std::min(low_y, shapes.y[i] - shapes.height[i] * 0.5 - s);
    high_y = std::max(high_y, shapes.y[i] + shapes.height[i] * 0.5 + s);
  }
  // The shapes by the cells of 8 x 8 pixels their reach covers, so that a
  // point is tried against those near it alone.
  constexpr double cell = 8;
  const int columns = static_cast<int>((high_x - low_x) / cell) + 1;
  const int rows = static_cast<int>((high_y - low_y) / cell) + 1;
  std::vector<std::vector<uint32_t>> near(static_cast<size_t>(columns) * rows);
  for (uint32_t i = 0; i < shapes.shape_count; ++i) {
    const int c0 = static_cast<int>((shapes.x[i] - shapes.width[i] * 0.5 - s - low_x) / cell);
    const int c1 = static_cast<int>((shapes.x[i] + shapes.width[i] * 0.5 + s - low_x) / cell);
    const int r0 = static_cast<int>((shapes.y[i] - shapes.height[i] * 0.5 - s - low_y) / cell);
    const int r1 = static_cast<int>((shapes.y[i] + shapes.height[i] * 0.5 + s - low_y) / cell);
    for (int r = r0; r <= std::min(r1, rows - 1); ++r) {
      for (int c = c0; c <= std::min(c1, columns - 1); ++c) near[static_cast<size_t>(r) * columns + c].push_back(i);
    }
  }
  long inside = 0;
  for (double cell_y = low_y; cell_y < high_y; cell_y += step) {
    for (double cell_x = low_x; cell_x < high_x; cell_x += step) {
      const double px = cell_x + jitter(rng) * step;
      const double py = cell_y + jitter(rng) * step;
      const int c = std::min(static_cast<int>((px - low_x) / cell), columns - 1);
      const int r = std::min(static_cast<int>((py - low_y) / cell), rows - 1);
      for (uint32_t i : near[static_cast<size_t>(r) * columns + c]) {
        if (std::fabs(px - shapes.x[i]) > shapes.width[i] * 0.5 + s ||
            std::fabs(py - shapes.y[i]) > shapes.height[i] * 0.5 + s) {
          continue;
        }
        if (in_scene_solids(shapes, i, s, px, py)) {
          ++inside;
          break;
        }
      }
    }
  }
  return inside * step * step;
}

}  // namespace quiltra_test
