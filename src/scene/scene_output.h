// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Lines in, bytes out: the one way text reaches the scene. The number
// format and the buffering live here and nowhere else.
#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// Writes one line of a form, taking the values as write_scene_line does.
void write_scene_form(scene_output& out, const scene_line_form& form,
                      std::initializer_list<double> values = {});

}  // namespace quiltra
