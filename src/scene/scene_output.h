// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Lines in, bytes out: the one way text reaches the scene. The number
// format and the buffering live here and nowhere else.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace quiltra {

struct scene_output {
  std::FILE* file;      // flushed bytes go to this stream, or
  std::string* memory;  // are appended to this string
  bool failed;          // a write to the stream came up short
  size_t used;
  char buffer[1 << 16];
};

void open_scene_file(scene_output& out, std::FILE* file);
void open_scene_memory(scene_output& out, std::string* text);

// Appends text; flushes when the buffer fills.
void write_scene_text(scene_output& out, const char* text, size_t length);
// Hands the buffered bytes to the stream or string. False once any write
// has failed.
bool flush_scene_output(scene_output& out);

// Room format_scene_number may need: the sign, the 309 digits of the
// largest double, the point and the tenth.
inline constexpr size_t scene_number_capacity = 320;

// The scene number format: "%5.1f" of the value first taken to 16
// significant digits, halves rounded away from zero (2.25 -> "  2.3").
// Writes no terminator; returns the length. Scene values (below 1e15) take
// at most 18 characters; out needs scene_number_capacity for any double.
size_t format_scene_number(double value, char* out);

// "%d" of the value's whole part (clamped to 64 bits, NaN as 0). Writes no
// terminator; returns the length, at most 20.
size_t format_whole_scene_number(double value, char* out);

inline constexpr char scene_digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// format_scene_number of halves / 2, for |halves| below 2 * 10^8; a zero
// is written without a sign. Inline, so that a line's numbers are written
// where the line is. The characters go straight to out, each once: a block
// put together byte by byte and copied whole would stall its load on the
// stores just made.
inline size_t format_scene_halves(int32_t halves, char* out) {
  const bool negative = halves < 0;
  const uint32_t magnitude =
      negative ? 0 - static_cast<uint32_t>(halves) : static_cast<uint32_t>(halves);
  uint32_t whole = magnitude >> 1;
  const size_t digits = whole < 10         ? 1
                        : whole < 100      ? 2
                        : whole < 1000     ? 3
                        : whole < 10000    ? 4
                        : whole < 100000   ? 5
                        : whole < 1000000  ? 6
                        : whole < 10000000 ? 7
                                           : 8;
  const size_t length = digits + (negative ? 3 : 2);
  // The padding up to five characters: at most two, written whatever it is
  // and overwritten by the number where it is shorter.
  std::memcpy(out, "  ", 2);
  char* at = out + (length < 5 ? 5 - length : 0);
  if (negative) *at++ = '-';
  at += digits;
  at[0] = '.';
  at[1] = (magnitude & 1) != 0 ? '5' : '0';
  while (whole >= 100) {
    at -= 2;
    std::memcpy(at, scene_digit_pairs + (whole % 100) * 2, 2);
    whole /= 100;
  }
  if (whole >= 10) {
    std::memcpy(at - 2, scene_digit_pairs + whole * 2, 2);
  } else {
    at[-1] = static_cast<char>('0' + whole);
  }
  return length < 5 ? 5 : length;
}

// value * 2 as a whole number of halves, when it is one below 10^8 in
// magnitude (and not a negative zero, which keeps its sign): nearly every
// position of a scene.
inline bool scene_halves_of(double value, int32_t& halves) {
  const double twice = value * 2.0;
  if (!(twice < 2e8 && twice > -2e8)) return false;  // NaN too
  halves = static_cast<int32_t>(twice);
  return static_cast<double>(halves) == twice && !(halves == 0 && std::signbit(value));
}

// A value in full: the shortest decimal that reads back as the same double
// (0.5, 2, 0.1, 1e-07), for the numbers that one decimal cannot say.
// Writes no terminator; returns the length, at most exact_number_capacity.
inline constexpr size_t exact_number_capacity = 32;
size_t format_exact_number(double value, char* out);

// Formats a template whose only conversions are "%d" and "%5.1f", taking
// the values in order ("%d" takes a whole number), and writes the text.
// "%%" gives one '%'; any other '%' is copied as it stands, and a missing
// value counts as 0.
void write_scene_line(scene_output& out, const char* line_template,
                      std::initializer_list<double> values = {});

// A template taken apart once, at compile time: its literal characters
// packed and padded, and where each conversion stands among them. For the
// lines written by the thousand; the text is what write_scene_line writes.
struct scene_line_form {
  static constexpr int max_conversions = 8;
  char text[176];                          // zero padding after the text
  uint8_t piece_end[max_conversions + 1];  // where each literal piece ends
  char conversion[max_conversions];        // 'd' or 'f', after piece k
  uint8_t conversion_count;
};

template <size_t N>
consteval scene_line_form make_scene_line_form(const char (&line_template)[N]) {
  static_assert(N <= 161, "a scene line is at most 160 characters");
  scene_line_form form{};
  size_t length = 0;
  int count = 0;
  for (size_t i = 0; i + 1 < N;) {
    const char* at = line_template + i;
    if (at[0] == '%' && at[1] == 'd') {
      form.piece_end[count] = static_cast<uint8_t>(length);
      form.conversion[count++] = 'd';
      i += 2;
    } else if (at[0] == '%' && at[1] == '5' && at[2] == '.' && at[3] == '1' && at[4] == 'f') {
      form.piece_end[count] = static_cast<uint8_t>(length);
      form.conversion[count++] = 'f';
      i += 5;
    } else {
      form.text[length++] = at[0];
      i += at[0] == '%' && at[1] == '%' ? 2 : 1;
    }
  }
  form.piece_end[count] = static_cast<uint8_t>(length);
  form.conversion_count = static_cast<uint8_t>(count);
  return form;
}

// Lays out one line of a form: its pieces of text, and between them what
// format(k, value, at) writes for conversion k (returning its length), at
// most number_room bytes each. Inline, so that a form known where it is
// written (the lines written by the thousand) has its pieces and
// conversions laid out at compile time.
template <typename Value, typename Format>
inline void write_scene_form_pieces(scene_output& out, const scene_line_form& form,
                                    std::initializer_list<Value> values, size_t number_room,
                                    Format&& format) {
  // Room for the whole line at once, and for the 16-byte copies running
  // past the end of a piece: they are overwritten by what follows.
  const size_t room = form.piece_end[form.conversion_count] + 16 + form.conversion_count * number_room;
  if (sizeof out.buffer - out.used < room) flush_scene_output(out);
  char* at = out.buffer + out.used;
  const Value* value = values.begin();
  const Value* const last = values.end();
  size_t start = 0;
  for (int k = 0;; ++k) {
    const size_t end = form.piece_end[k];
    for (size_t i = start; i < end; i += 16) std::memcpy(at + (i - start), form.text + i, 16);
    at += end - start;
    start = end;
    if (k == form.conversion_count) break;
    at += format(k, value != last ? *value++ : Value{}, at);
  }
  out.used = static_cast<size_t>(at - out.buffer);
}

// Writes one line of a form, taking the values as write_scene_line does.
inline void write_scene_form(scene_output& out, const scene_line_form& form,
                             std::initializer_list<double> values = {}) {
  write_scene_form_pieces(out, form, values, scene_number_capacity, [&form](int k, double v, char* at) {
    int32_t halves;
    if (form.conversion[k] == 'd') return format_whole_scene_number(v, at);
    if (scene_halves_of(v, halves)) return format_scene_halves(halves, at);
    return format_scene_number(v, at);
  });
}

// write_scene_form for a form whose conversions are all "%5.1f", of values
// given as whole numbers of halves, each below 2 * 10^8 in magnitude (a
// zero without a sign): the corners of a box, found without a double.
inline void write_scene_halves_form(scene_output& out, const scene_line_form& form,
                                    std::initializer_list<int32_t> values) {
  write_scene_form_pieces(out, form, values, 16,
                          [](int, int32_t halves, char* at) { return format_scene_halves(halves, at); });
}

}  // namespace quiltra
