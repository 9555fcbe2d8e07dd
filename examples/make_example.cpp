// SPDX-License-Identifier: GPL-3.0-or-later
// Writes examples/quiltra.gif and examples/quiltra.png, the pictures the
// README converts: the word QUILTRA in two colours, each font pixel drawn
// 2 x 2, on a plain ground in the GIF and on a transparent one in the PNG
// (an RGBA picture, as logos usually are), so that both give one scene;
// and examples/quiltra-colours.png, the same word with each letter in one
// of four colours under a bar of a fifth, on a white ground (RGB), for the
// colour parts.
//
//   make_example [GIF path [PNG path [colour PNG path]]]
#include <cstdio>
#include <string>
#include <vector>

#include "support/gif_builder.h"
#include "support/lettering.h"
#include "support/png_builder.h"

namespace {

bool write_file(const char* path, const gif_test::bytes& data) {
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr || std::fwrite(data.data(), 1, data.size(), out) != data.size() ||
      std::fclose(out) != 0) {
    std::printf("cannot write %s\n", path);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* gif_path = argc > 1 ? argv[1] : "quiltra.gif";
  const char* png_path = argc > 2 ? argv[2] : "quiltra.png";
  const char* colours_path = argc > 3 ? argv[3] : "quiltra-colours.png";
  const int scale = 2, margin = 2;
  const int font_width = 7 * 5 + 6, font_height = 7;
  const int width = (font_width + 2 * margin) * scale, height = (font_height + 2 * margin) * scale;
  gif_test::bytes pixels(static_cast<size_t>(width * height), 0);
  for (int letter = 0; letter < 7; ++letter) {
    for (int row = 0; row < 7; ++row) {
      for (int col = 0; col < 5; ++col) {
        if (quiltra_test::quiltra_glyphs[letter][row][col] != '#') continue;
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
  png_test::image png;
  png.width = static_cast<uint32_t>(width);
  png.height = static_cast<uint32_t>(height);
  png.colour_type = 6;
  for (uint8_t pixel : pixels) {
    // Transparent ground; the letters in red and in blue.
    static const uint16_t colours[3][4] = {{0, 0, 0, 0}, {200, 30, 40, 255}, {30, 60, 200, 255}};
    png.samples.insert(png.samples.end(), colours[pixel], colours[pixel] + 4);
  }
  // Each letter in one of four colours, in turn, and a grey bar under the
  // word, a font pixel below it.
  png_test::image colours;
  colours.width = png.width;
  colours.height = png.height;
  colours.colour_type = 2;
  static const uint16_t palette[6][3] = {{255, 255, 255}, {200, 30, 40},  {30, 60, 200},
                                         {20, 150, 60},   {230, 170, 0}, {60, 60, 60}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int colour = 0;
      const int fx = x / scale - margin, fy = y / scale - margin;
      if (pixels[static_cast<size_t>(y * width + x)] != 0) colour = 1 + fx / 6 % 4;
      if (fy == font_height + 1 && fx >= 0 && fx < font_width) colour = 5;
      colours.samples.insert(colours.samples.end(), palette[colour], palette[colour] + 3);
    }
  }
  const bool written = write_file(gif_path, gif_test::simple_gif(width, height, pixels, 2)) &&
                       write_file(png_path, png_test::encode(png)) &&
                       write_file(colours_path, png_test::encode(colours));
  return written ? 0 : 1;
}
