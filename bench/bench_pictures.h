// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pictures the benchmarks are made of: the bench images on disk and the
// generated ones, all as whole GIF files in memory.
#include <cstdint>
#include <string>
#include <vector>

namespace quiltra_bench {

using bytes = std::vector<uint8_t>;

struct bench_picture {
  std::string name;
  int width;
  int height;
  bytes gif;
};

// A 2048x2048 flat-colour drawing (rectangles, discs, a triangle, thick
// lines) of 16 colours whose solid pixels chop into a little under 4000
// shapes: the most a conversion may hold, with long flat runs to decode.
bench_picture line_art_picture();

// 2048 columns of one-pixel stripes, background first, on every row: 1024
// shapes that each grow by one row per row, the chopper's worst case.
bench_picture stripes_picture(int rows);

// An interlaced image of 32767 x 32767 pixels of one colour, the largest
// there can be, in the longest strings (about 400 KB): the most memory an
// image held whole until its rows go out can take.
bench_picture interlaced_worst_case();

// The file's bytes; false when it cannot be read.
bool read_file(const std::string& path, bytes& out);

}  // namespace quiltra_bench
