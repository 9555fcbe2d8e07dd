// SPDX-License-Identifier: GPL-3.0-or-later
#include "mesh/mesh_writer.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace quiltra {

namespace {

static_assert(mesh_units == 256);

// 1/256 = 0.00390625: eight places hold any fraction of 256ths exactly.
constexpr int64_t place_value = 390625;

// The places each fraction of 256ths takes once its trailing zeros go.
constexpr auto fraction_places = [] {
  std::array<uint8_t, mesh_units> places{};
  for (int32_t k = 1; k < mesh_units; ++k) {
    int64_t digits = k * place_value;
    uint8_t length = 8;
    while (digits % 10 == 0) {
      digits /= 10;
      --length;
    }
    places[static_cast<size_t>(k)] = length;
  }
  return places;
}();

}  // namespace

const mesh_format* mesh_format_for(scene_language language) {
  switch (language) {
    case scene_language::stl:
      return &stl_mesh_format;
    case scene_language::obj:
      return &obj_mesh_format;
    case scene_language::threemf:
      return &threemf_mesh_format;
    default:
      return nullptr;
  }
}

size_t format_mesh_units(int32_t value, char* out) {
  char* p = out;
  int64_t magnitude = value;
  if (magnitude < 0) {
    *p++ = '-';
    magnitude = -magnitude;
  }
  p += std::snprintf(p, 16, "%lld", static_cast<long long>(magnitude / mesh_units));
  int64_t fraction = (magnitude % mesh_units) * place_value;
  if (fraction != 0) {
    char digits[8];
    for (int k = 7; k >= 0; --k) {
      digits[k] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    int length = 8;
    while (digits[length - 1] == '0') --length;
    *p++ = '.';
    std::memcpy(p, digits, static_cast<size_t>(length));
    p += length;
  }
  return static_cast<size_t>(p - out);
}

size_t decimal_length(uint64_t value) {
  size_t length = 1;
  while (value >= 10) {
    value /= 10;
    ++length;
  }
  return length;
}

size_t mesh_units_length(int32_t value) {
  const int64_t magnitude = value < 0 ? -int64_t{value} : value;
  const int32_t fraction = static_cast<int32_t>(magnitude % mesh_units);
  return (value < 0 ? 1 : 0) + decimal_length(static_cast<uint64_t>(magnitude / mesh_units)) +
         (fraction != 0 ? 1 + fraction_places[static_cast<size_t>(fraction)] : 0);
}

}  // namespace quiltra
