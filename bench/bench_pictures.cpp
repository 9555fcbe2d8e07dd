// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/gif_builder.h"
#include "support/lettering.h"

namespace quiltra_bench {

namespace {

constexpr int side = 2048;

// Filled figures drawn in order, later ones over earlier ones.
struct figure {
  enum kind_t { rect, disc, ring, band, triangle } kind;
  int colour;
  // rect: corners (a, b), (c, d); disc: centre (a, b), radius c; ring: centre
  // (a, b), radii c and d; band: a segment (a, b)-(c, d) and its half-width
  // e; triangle: apex (a, b), base from (c, d) to (e, d).
  double a, b, c, d, e;
};

bool covers(const figure& s, double x, double y) {
  switch (s.kind) {
    case figure::rect:
      return x >= s.a && x <= s.c && y >= s.b && y <= s.d;
    case figure::disc:
      return (x - s.a) * (x - s.a) + (y - s.b) * (y - s.b) <= s.c * s.c;
    case figure::ring: {
      const double r2 = (x - s.a) * (x - s.a) + (y - s.b) * (y - s.b);
      return r2 <= s.c * s.c && r2 > s.d * s.d;
    }
    case figure::band: {
      const double dx = s.c - s.a, dy = s.d - s.b;
      double t = ((x - s.a) * dx + (y - s.b) * dy) / (dx * dx + dy * dy);
      t = t < 0 ? 0 : t > 1 ? 1 : t;
      const double px = s.a + t * dx - x, py = s.b + t * dy - y;
      return px * px + py * py <= s.e * s.e;
    }
    case figure::triangle: {
      if (y < s.b || y > s.d) return false;
      const double t = (y - s.b) / (s.d - s.b);
      return x >= s.a + t * (s.c - s.a) && x <= s.a + t * (s.e - s.a);
    }
  }
  return false;
}

// The codes gif_test::lzw_codes gives for a picture of rows copies of row,
// with a dense table in place of its map: the tall stripes are tens of
// megapixels.
std::vector<int> repeated_row_codes(const bytes& row, int rows, int code_size) {
  const int clear_code = 1 << code_size;
  const int first_free = clear_code + 2;
  std::vector<uint16_t> child(4096 * 256, 0);  // (prefix, pixel) -> code, 0 for none
  std::vector<size_t> used;
  std::vector<int> codes = {clear_code};
  int next_free = first_free;
  int current = -1;
  for (int y = 0; y < rows; ++y) {
    for (uint8_t pixel : row) {
      if (current < 0) {
        current = pixel;
        continue;
      }
      const size_t key = static_cast<size_t>(current) * 256 + pixel;
      if (child[key] != 0) {
        current = child[key];
        continue;
      }
      codes.push_back(current);
      if (next_free < 4096) {
        child[key] = static_cast<uint16_t>(next_free++);
        used.push_back(key);
      } else {
        codes.push_back(clear_code);
        for (size_t k : used) child[k] = 0;
        used.clear();
        next_free = first_free;
      }
      current = pixel;
    }
  }
  if (current >= 0) codes.push_back(current);
  codes.push_back(clear_code + 1);
  return codes;
}

// A plain LZW encoding of pixels of code size 2, its table as an array
// (4096 codes x 4 pixels), a clear code whenever the table fills: fast
// enough for 40 million pixels, unlike the tests' encoder.
std::vector<int> encode(const bytes& pixels) {
  constexpr int clear = 4;
  constexpr int first_free = 6;
  std::vector<int16_t> child(4096 * 4, -1);
  std::vector<int> codes{clear};
  int next_free = first_free;
  int current = pixels.empty() ? -1 : pixels[0];
  for (size_t i = 1; i < pixels.size(); ++i) {
    const int pixel = pixels[i];
    int16_t& next = child[static_cast<size_t>(current) * 4 + pixel];
    if (next >= 0) {
      current = next;
      continue;
    }
    codes.push_back(current);
    if (next_free < 4096) {
      next = static_cast<int16_t>(next_free++);
    } else {
      codes.push_back(clear);
      std::fill(child.begin(), child.end(), int16_t{-1});
      next_free = first_free;
    }
    current = pixel;
  }
  if (current >= 0) codes.push_back(current);
  codes.push_back(clear + 1);
  return codes;
}

}  // namespace

bench_picture line_art_picture() {
  const figure figures[] = {
      {figure::rect, 1, 100, 100, 900, 700, 0},
      {figure::disc, 2, 1400, 500, 350, 0, 0},
      {figure::triangle, 3, 1000, 900, 200, 1900, 1800},
      {figure::rect, 4, 1200, 1000, 1950, 1500, 0},
      {figure::disc, 5, 600, 1400, 250, 0, 0},
      {figure::band, 6, 0, 1024, 2047, 1024, 3},
      {figure::band, 6, 1024, 0, 1024, 2047, 3},
      {figure::band, 7, 50, 50, 2000, 2000, 4},
      {figure::band, 8, 1900, 80, 300, 1300, 5},
      {figure::band, 9, 150, 1980, 1980, 1400, 4},
      {figure::ring, 10, 1024, 1024, 910, 902, 0},
  };
  bytes pixels(static_cast<size_t>(side) * side, 0);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      uint8_t colour = 0;
      for (const figure& f : figures) {
        if (covers(f, x, y)) colour = static_cast<uint8_t>(f.colour);
      }
      pixels[static_cast<size_t>(y) * side + x] = colour;
    }
  }
  return {"line-art", side, side, gif_test::simple_gif(side, side, pixels, 4)};
}

bench_picture stripes_picture(int rows) {
  bytes row(side);
  for (int x = 0; x < side; ++x) row[x] = static_cast<uint8_t>(x & 1);
  constexpr int code_size = 2;
  std::vector<int> codes = repeated_row_codes(row, rows, code_size);
  // The test encoder's own coding of a few rows, to show the two agree.
  bytes few;
  for (int y = 0; y < 64; ++y) few.insert(few.end(), row.begin(), row.end());
  if (repeated_row_codes(row, 64, code_size) != gif_test::lzw_codes(few, code_size)) {
    std::fprintf(stderr, "the stripes encoder disagrees with the test encoder\n");
    std::abort();
  }
  gif_test::gif_builder gif;
  gif.header("GIF89a", side, rows, 0x80 | (code_size - 1))
      .colour_table(1 << code_size)
      .image_descriptor(side, rows)
      .byte(code_size)
      .raw(gif_test::sub_blocks(gif_test::pack_codes(codes, code_size)))
      .trailer();
  return {"stripes-" + std::to_string(rows), side, rows, gif.build()};
}

bench_picture interlaced_worst_case() {
  constexpr int size = 32767;
  constexpr int code_size = 2;
  constexpr int first_free = (1 << code_size) + 2;
  int64_t left = int64_t{size} * size;
  // After the first pixel, each code is the entry about to be made, one
  // pixel longer than the one before, until the table is full; code c then
  // stands for c - 4 pixels.
  std::vector<int> codes = {gif_test::clear, 0};
  left -= 1;
  int code = first_free;
  for (; code < 4096 && left >= code - 4; ++code) {
    codes.push_back(code);
    left -= code - 4;
  }
  const int longest = code - 1;
  for (; left >= longest - 4; left -= longest - 4) codes.push_back(longest);
  if (left > 1) codes.push_back(static_cast<int>(left) + 4);
  if (left == 1) codes.push_back(0);
  codes.push_back(gif_test::end);
  gif_test::gif_builder gif;
  gif.header("GIF89a", 16, 16, 0x80 | (code_size - 1))
      .colour_table(1 << code_size)
      .image_descriptor(size, size, 0x40)
      .byte(code_size)
      .raw(gif_test::sub_blocks(gif_test::pack_codes(codes, code_size)))
      .trailer();
  return {"interlaced-32767", size, size, gif.build()};
}

// A whole GIF of code size 2 and a table of four colours.
bench_picture two_bit_picture(const std::string& name, int width, int height, const bytes& pixels) {
  return {name, width, height,
          gif_test::gif_builder()
              .header("GIF89a", width, height, 0x81)
              .colour_table(4)
              .image_descriptor(width, height)
              .image_data(2, encode(pixels))
              .trailer()
              .build()};
}

bench_picture lettering_picture(long rectangles) {
  const long letters = static_cast<long>(rectangles / 4.43);
  const int columns = std::max(1, static_cast<int>(std::lround(std::sqrt(letters * 1.2))));
  const int lines = static_cast<int>((letters + columns - 1) / columns);
  const int width = 1 + 6 * columns;
  const int height = 1 + 8 * lines;
  bytes pixels(static_cast<size_t>(width) * height);
  long placed = 0;
  for (int line = 0; line < lines; ++line) {
    for (int column = 0; column < columns && placed < letters; ++column, ++placed) {
      const int letter = (line * 3 + column) % 7;
      const uint8_t colour = column % 2 == 0 ? 1 : 2;
      for (int y = 0; y < 7; ++y) {
        uint8_t* row = &pixels[static_cast<size_t>(1 + 8 * line + y) * width + 1 + 6 * column];
        for (int x = 0; x < 5; ++x) {
          if (quiltra_test::quiltra_glyphs[letter][y][x] == '#') row[x] = colour;
        }
      }
    }
  }
  return two_bit_picture("lettering-" + std::to_string(rectangles), width, height, pixels);
}

bench_picture checkerboard_picture(int side) {
  bytes pixels(static_cast<size_t>(side) * side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) pixels[static_cast<size_t>(y) * side + x] = (x + y) % 2;
  }
  return two_bit_picture("checkerboard-" + std::to_string(side), side, side, pixels);
}

bench_picture random_blocks_picture(int side) {
  bytes pixels(static_cast<size_t>(side) * side);
  std::mt19937 rng(20261225);
  const int blocks = (side + 1) / 2;
  std::vector<uint8_t> row(static_cast<size_t>(blocks));
  for (int y = 0; y < side; y += 2) {
    for (uint8_t& block : row) block = static_cast<uint8_t>(rng() & 1);
    // The top-left block is background, so that the solid is the blocks.
    if (y == 0) row[0] = 0;
    for (int dy = 0; dy < 2 && y + dy < side; ++dy) {
      uint8_t* line = &pixels[static_cast<size_t>(y + dy) * side];
      for (int x = 0; x < side; ++x) line[x] = row[static_cast<size_t>(x / 2)];
    }
  }
  return two_bit_picture("random-blocks-" + std::to_string(side), side, side, pixels);
}

bool read_file(const std::string& path, bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return static_cast<bool>(in) || in.eof();
}

}  // namespace quiltra_bench
