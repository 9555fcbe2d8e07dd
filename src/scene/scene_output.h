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
  std::FILE* file;       // flushed bytes go to this stream, or
  std::string* memory;   // are appended to this string
  bool failed;           // a write to the stream came up short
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

// The scene number format: "%5.1f" of the value first taken to 16
// significant digits, halves rounded away from zero (2.25 -> "  2.3").
// Writes no terminator; returns the length. out needs 32 characters.
size_t format_scene_number(double value, char* out);

// Formats a template whose only conversions are "%d" and "%5.1f", taking
// the values in order ("%d" takes a whole number), and writes the text.
void write_scene_line(scene_output& out, const char* line_template,
                      std::initializer_list<double> values = {});

}  // namespace quiltra
