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

// Pictures for the meshes, of two colours on code size 2 (encoded fast
// enough for a hundred million pixels). A page of the word QUILTRA in the
// 5 x 7 font on cells of 6 x 8 pixels, of about `rectangles` rectangles (4.4
// a letter), roughly 3 : 2.
bench_picture lettering_picture(long rectangles);
// A checkerboard of one-pixel squares, side x side, the top-left one
// background: every solid pixel a region and a rectangle of its own.
bench_picture checkerboard_picture(int side);
// Blocks of 2 x 2 pixels over side x side, each solid with odds of one
// half (always the same ones), the top-left one background.
bench_picture random_blocks_picture(int side);

// The file's bytes; false when it cannot be read.
bool read_file(const std::string& path, bytes& out);

}  // namespace quiltra_bench
