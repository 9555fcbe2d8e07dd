// Writes examples/quiltra.gif, the picture the README converts: the word
// QUILTRA in two colours on a plain ground, each font pixel drawn 2 x 2.
#include <cstdio>
#include <string>
#include <vector>

#include "support/gif_builder.h"

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "quiltra.gif";
  // 5 x 7 glyphs; '#' is ink.
  static const char* glyphs[7][7] = {
      {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"},  // Q
      {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // U
      {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."},  // I
      {"#....", "#....", "#....", "#....", "#....", "#....", "#####"},  // L
      {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},  // T
      {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"},  // R
      {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // A
  };
  const int scale = 2, margin = 2;
  const int font_width = 7 * 5 + 6, font_height = 7;
  const int width = (font_width + 2 * margin) * scale, height = (font_height + 2 * margin) * scale;
  gif_test::bytes pixels(static_cast<size_t>(width * height), 0);
  for (int letter = 0; letter < 7; ++letter) {
    for (int row = 0; row < 7; ++row) {
      for (int col = 0; col < 5; ++col) {
        if (glyphs[letter][row][col] != '#') continue;
        int fx = margin + letter * 6 + col, fy = margin + row;
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) {
            pixels[static_cast<size_t>((fy * scale + dy) * width + fx * scale + dx)] =
                static_cast<uint8_t>(1 + letter % 2);
          }
        }
      }
    }
  }
  gif_test::bytes gif = gif_test::simple_gif(width, height, pixels, 2);
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr || std::fwrite(gif.data(), 1, gif.size(), out) != gif.size() ||
      std::fclose(out) != 0) {
    std::printf("cannot write %s\n", path);
    return 1;
  }
  return 0;
}
