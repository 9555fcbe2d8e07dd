// SPDX-License-Identifier: GPL-3.0-or-later
#include "mesh/mesh_scale.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace quiltra {

namespace {

// A double as n * 2^exponent with n a whole number of at most 53 bits.
mesh_scale::exact exact_of(double value) {
  if (value == 0 || !std::isfinite(value)) return {0, 0};
  int exponent = 0;
  const double fraction = std::frexp(value, &exponent);
  return {static_cast<__int128>(std::ldexp(fraction, 53)), exponent - 53};
}

int bit_length(unsigned __int128 n) {
  const auto high = static_cast<uint64_t>(n >> 64);
  return high != 0 ? 128 - std::countl_zero(high) : 64 - std::countl_zero(static_cast<uint64_t>(n));
}

unsigned __int128 magnitude(__int128 n) {
  return n < 0 ? -static_cast<unsigned __int128>(n) : static_cast<unsigned __int128>(n);
}

// a + b, exactly where the sum fits; lengths of wildly different sizes
// lose the far smaller one's last bits.
mesh_scale::exact add(mesh_scale::exact a, mesh_scale::exact b) {
  if (a.n == 0) return b;
  if (b.n == 0) return a;
  if (a.exponent < b.exponent) std::swap(a, b);
  const int gap = a.exponent - b.exponent;
  const int room = 125 - bit_length(magnitude(a.n));
  if (gap <= room) return {a.n * (static_cast<__int128>(1) << gap) + b.n, b.exponent};
  const int drop = gap - room;
  const __int128 kept = drop >= 127 ? 0 : b.n / (static_cast<__int128>(1) << drop);
  return {a.n * (static_cast<__int128>(1) << room) + kept, a.exponent - room};
}

// Whole digits of value into out, most significant first; their number.
size_t whole_digits(unsigned __int128 value, char* out) {
  char digits[40];
  size_t length = 0;
  do {
    digits[length++] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  for (size_t k = 0; k < length; ++k) out[k] = digits[length - 1 - k];
  return length;
}

}  // namespace

mesh_scale::mesh_scale(const model_frame& frame, const mesh_vertex& origin)
    : unit_(frame.pixel_x == 1 && frame.pixel_y == 1 && frame.thickness == 1 && frame.base == 0),
      pixel_x_(frame.pixel_x),
      pixel_y_(frame.pixel_y),
      thickness_(frame.thickness),
      base_(frame.base),
      origin_(origin) {}

mesh_scale::exact mesh_scale::along(int32_t units, int32_t origin, double pixel) const {
  // (units - origin) / 256 pixels.
  const exact per_pixel = exact_of(pixel);
  return {per_pixel.n * (static_cast<int64_t>(units) - origin), per_pixel.exponent - 8};
}

// The picture's faces lie at plus and minus half the thickness; the
// plate's bottom a base below the lower one.
mesh_scale::exact mesh_scale::level(int32_t units) const {
  const exact thickness = exact_of(thickness_);
  if (units != mesh_plate_bottom) return {thickness.n * units, thickness.exponent - 8};
  const exact base = exact_of(base_);
  const exact half = {thickness.n, thickness.exponent - 1};
  const exact depth = add(half, base);
  return {-depth.n, depth.exponent};
}

float mesh_scale::x(int32_t units) const { return nearest_float(along(units, origin_.x, pixel_x_)); }
float mesh_scale::y(int32_t units) const { return nearest_float(along(units, origin_.y, pixel_y_)); }
float mesh_scale::z(int32_t units) const {
  const exact o = level(origin_.z);
  return nearest_float(add(level(units), {-o.n, o.exponent}));
}

size_t mesh_scale::x_text(int32_t units, char* out) const {
  return exact_text(along(units, origin_.x, pixel_x_), out);
}
size_t mesh_scale::y_text(int32_t units, char* out) const {
  return exact_text(along(units, origin_.y, pixel_y_), out);
}
size_t mesh_scale::z_text(int32_t units, char* out) const {
  const exact o = level(origin_.z);
  return exact_text(add(level(units), {-o.n, o.exponent}), out);
}

float nearest_float(const mesh_scale::exact& value) {
  // The conversion rounds the whole number once, to nearest; the power of
  // two then moves it exactly (short of the smallest floats).
  return std::ldexp(static_cast<float>(value.n), value.exponent);
}

size_t exact_text(const mesh_scale::exact& value, char* out) {
  unsigned __int128 m = magnitude(value.n);
  int exponent = value.exponent;
  // In 65536ths of a millimetre, when the number is a whole number of them.
  bool whole = true;
  if (exponent < -16) {
    const int shift = -16 - exponent;
    whole = shift < 127 && (m & ((static_cast<unsigned __int128>(1) << shift) - 1)) == 0;
    if (whole) m >>= shift;
  } else if (exponent > -16) {
    const int shift = exponent + 16;
    whole = bit_length(m) + shift <= 120;
    if (whole) m <<= shift;
  }
  // Fifteen whole digits at most, as a float's text would have.
  constexpr unsigned __int128 largest = static_cast<unsigned __int128>(1000000000000000ULL) << 16;
  if (!whole || m >= largest) {
    const std::to_chars_result written = std::to_chars(out, out + 32, nearest_float(value));
    return static_cast<size_t>(written.ptr - out);
  }
  char* p = out;
  if (value.n < 0) *p++ = '-';
  p += whole_digits(m >> 16, p);
  // 1/65536 = 0.0000152587890625: sixteen places hold every fraction.
  uint64_t places = static_cast<uint64_t>(m & 0xffff) * 152587890625ULL;
  if (places != 0) {
    char digits[16];
    for (int k = 15; k >= 0; --k) {
      digits[k] = static_cast<char>('0' + places % 10);
      places /= 10;
    }
    int length = 16;
    while (digits[length - 1] == '0') --length;
    *p++ = '.';
    std::memcpy(p, digits, static_cast<size_t>(length));
    p += length;
  }
  return static_cast<size_t>(p - out);
}

}  // namespace quiltra
