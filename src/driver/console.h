// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the driver's messages go: a stream (the program's standard output)
// or a string, so that tests, the fuzzer and the benchmark can run whole
// conversions in-process and read what would have been printed. A message
// written to a stream goes out at once; one that cannot be written (a
// console whose reader has gone) is dropped.
#include <cstdio>
#include <string>
#include <string_view>

namespace quiltra {

struct console {
  std::FILE* file;      // messages go to this stream, or
  std::string* memory;  // are appended to this string; neither: dropped
};

inline console console_stream(std::FILE* file) { return console{file, nullptr}; }
inline console console_memory(std::string* text) { return console{nullptr, text}; }

void print(const console& out, std::string_view text);

}  // namespace quiltra
