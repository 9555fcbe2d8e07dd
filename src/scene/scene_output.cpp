// SPDX-License-Identifier: GPL-3.0-or-later
#include "scene/scene_output.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace quiltra {

namespace {

constexpr size_t buffer_size = sizeof(scene_output::buffer);

constexpr auto pow10 = [] {
  std::array<uint64_t, 20> powers{};
  uint64_t power = 1;
  for (uint64_t& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

// Writes the digits of value so that they end just before end; returns
// where they begin.
char* digits_before(uint64_t value, char* end) {
  while (value >= 100) {
    end -= 2;
    std::memcpy(end, scene_digit_pairs + (value % 100) * 2, 2);
    value /= 100;
  }
  if (value >= 10) {
    end -= 2;
    std::memcpy(end, scene_digit_pairs + value * 2, 2);
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

// How many digits value has (1 for 0).
size_t digit_count(uint64_t value) {
  size_t count = 1;
  while (count < pow10.size() && value >= pow10[count]) ++count;
  return count;
}

// A value already rounded to tenths, written as "%5.1f" writes it, in
// place: the length is known before the first character.
size_t write_tenths(bool negative, uint64_t tenths, char* out) {
  const uint64_t whole = tenths / 10;
  const size_t digits = digit_count(whole);
  const size_t length = digits + (negative ? 3 : 2);
  // The padding up to five characters: at most two.
  char* at = out;
  if (length < 5) {
    *at++ = ' ';
    if (length < 4) *at++ = ' ';
  }
  if (negative) *at++ = '-';
  at += digits;
  digits_before(whole, at);
  at[0] = '.';
  at[1] = static_cast<char>('0' + tenths % 10);
  return static_cast<size_t>(at + 2 - out);
}

// |value| from 1e15 up, where every double has at most three binary
// fraction digits, so "%.3f" prints it exactly; the 16 significant digits
// then all lie before the point and the tenth is 0.
size_t format_large_number(bool negative, double magnitude, char* out) {
  char exact[scene_number_capacity];
  const int printed = std::snprintf(exact, sizeof exact, "%.3f", magnitude);
  size_t whole = 0;
  while (whole < static_cast<size_t>(printed) && exact[whole] != '.') ++whole;
  // exact[16] is the 17th significant digit: the first decimal when the
  // value has 16 whole digits.
  const char* const next = whole == 16 ? exact + 17 : exact + 16;
  bool carry = *next >= '5';
  for (size_t i = 16; i-- > 0 && carry;) {
    if (exact[i] == '9') {
      exact[i] = '0';
    } else {
      ++exact[i];
      carry = false;
    }
  }
  char* p = out;
  if (negative) *p++ = '-';
  if (carry) *p++ = '1';
  std::memcpy(p, exact, 16);
  p += 16;
  std::memset(p, '0', whole - 16);
  p += whole - 16;
  std::memcpy(p, ".0", 2);
  return static_cast<size_t>(p + 2 - out);
}

// Room for the longest number or whole number of a line.
void reserve_number(scene_output& out) {
  if (buffer_size - out.used < scene_number_capacity) flush_scene_output(out);
}

}  // namespace

size_t format_whole_scene_number(double value, char* out) {
  // Clamped so that the conversion is defined for any double.
  int64_t whole = 0;
  if (value >= 9.2e18) {
    whole = INT64_MAX;
  } else if (value <= -9.2e18) {
    whole = INT64_MIN;
  } else if (value == value) {
    whole = static_cast<int64_t>(value);
  }
  const uint64_t magnitude =
      whole < 0 ? 0 - static_cast<uint64_t>(whole) : static_cast<uint64_t>(whole);
  char* at = out;
  if (whole < 0) *at++ = '-';
  at += digit_count(magnitude);
  digits_before(magnitude, at);
  return static_cast<size_t>(at - out);
}

void open_scene_file(scene_output& out, std::FILE* file) {
  out.file = file;
  out.memory = nullptr;
  out.failed = false;
  out.used = 0;
}

void open_scene_memory(scene_output& out, std::string* text) {
  out.file = nullptr;
  out.memory = text;
  out.failed = false;
  out.used = 0;
}

void write_scene_text(scene_output& out, const char* text, size_t length) {
  for (;;) {
    const size_t room = buffer_size - out.used;
    if (length <= room) {
      std::memcpy(out.buffer + out.used, text, length);
      out.used += length;
      return;
    }
    std::memcpy(out.buffer + out.used, text, room);
    out.used = buffer_size;
    flush_scene_output(out);
    text += room;
    length -= room;
  }
}

bool flush_scene_output(scene_output& out) {
  if (out.used != 0) {
    if (out.file != nullptr) {
      if (std::fwrite(out.buffer, 1, out.used, out.file) != out.used) out.failed = true;
    } else if (out.memory != nullptr) {
      out.memory->append(out.buffer, out.used);
    }
    out.used = 0;
  }
  return !out.failed;
}

size_t format_scene_number(double value, char* out) {
  if (int32_t halves; scene_halves_of(value, halves)) return format_scene_halves(halves, out);
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int biased_exponent = static_cast<int>((bits >> 52) & 0x7ff);
  if (biased_exponent == 0x7ff) {
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%5.1f", value);
    std::memcpy(out, text, static_cast<size_t>(length));
    return static_cast<size_t>(length);
  }
  const double magnitude = std::fabs(value);
  if (!(magnitude < 1e15)) return format_large_number(negative, magnitude, out);

  // Whole and half numbers, nearly every position of a scene, are exact
  // in tenths.
  const double twice = magnitude * 2.0;
  const uint64_t halves = static_cast<uint64_t>(twice);
  if (static_cast<double>(halves) == twice) return write_tenths(negative, halves * 5, out);

  // magnitude = mantissa / 2^shift; from shift 61 on it is below 2^-8 and
  // no rounding can lift it to 0.05.
  const int shift = 1075 - biased_exponent;
  if (biased_exponent == 0 || shift > 60) return write_tenths(negative, 0, out);
  const uint64_t mantissa = (bits & ((1ULL << 52) - 1)) | (1ULL << 52);
  const uint64_t mask = (1ULL << shift) - 1;
  uint64_t fraction = mantissa & mask;
  // The first 17 significant digits, exactly: fraction * 10 stays below
  // 2^64 because fraction < 2^60.
  uint64_t digits = mantissa >> shift;
  int decimals = 0;
  while (digits < pow10[16]) {
    fraction *= 10;
    digits = digits * 10 + (fraction >> shift);
    fraction &= mask;
    ++decimals;
  }
  // Magnitude below 1e15 leaves at least two decimals here.
  const uint64_t sixteen = (digits + 5) / 10;
  const int kept = decimals - 1;
  const uint64_t tenths = kept == 1 ? sixteen : (sixteen / pow10[kept - 2] + 5) / 10;
  return write_tenths(negative, tenths, out);
}

size_t format_exact_number(double value, char* out) {
  // A negative zero is 0 to the reader: written so.
  if (value == 0) value = 0;
  const std::to_chars_result written = std::to_chars(out, out + exact_number_capacity, value);
  return static_cast<size_t>(written.ptr - out);
}

void write_scene_line(scene_output& out, const char* line_template,
                      std::initializer_list<double> values) {
  const double* value = values.begin();
  const double* const last = values.end();
  const char* text = line_template;
  for (;;) {
    const char* const percent = std::strchr(text, '%');
    if (percent == nullptr) {
      write_scene_text(out, text, std::strlen(text));
      return;
    }
    write_scene_text(out, text, static_cast<size_t>(percent - text));
    if (percent[1] == 'd') {
      reserve_number(out);
      out.used += format_whole_scene_number(value != last ? *value++ : 0.0, out.buffer + out.used);
      text = percent + 2;
    } else if (std::strncmp(percent + 1, "5.1f", 4) == 0) {
      reserve_number(out);
      out.used += format_scene_number(value != last ? *value++ : 0.0, out.buffer + out.used);
      text = percent + 5;
    } else {
      write_scene_text(out, "%", 1);
      text = percent + (percent[1] == '%' ? 2 : 1);
    }
  }
}

}  // namespace quiltra
