// SPDX-License-Identifier: GPL-3.0-or-later
// The solid pixels of a picture as a binary PBM, the potrace program's own
// input, for timing it against a traced conversion of the same picture.
//
//   quiltra_trace_mask picture mask.pbm
//
// Reads the picture (GIF or PNG) as a POV-Ray run does; a pixel is solid
// where its colour differs from the top-left pixel's. Prints the picture's
// size and the corners of its outline, which decide whether --trace takes
// it.
#include <cstdio>
#include <memory>
#include <vector>

#include "driver/conversion.h"

namespace {

struct mask_rows {
  int width = 0;
  int height = 0;
  bool background_known = false;
  uint8_t background = 0;
  std::vector<std::vector<bool>> rows;
};

void begin_image(void* context, int16_t width, int16_t height) {
  auto& mask = *static_cast<mask_rows*>(context);
  mask.width = width;
  mask.height = height;
}

int16_t take_row(void* context, const uint8_t* row, int16_t count) {
  auto& mask = *static_cast<mask_rows*>(context);
  if (!mask.background_known && count > 0) {
    mask.background = row[0];
    mask.background_known = true;
  }
  std::vector<bool>& line = mask.rows.emplace_back(static_cast<size_t>(mask.width), false);
  for (int16_t x = 0; x < count; ++x) line[static_cast<size_t>(x)] = row[x] != mask.background;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quiltra_trace_mask picture mask.pbm\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  auto input = std::make_unique<quiltra::gif_input>();
  auto reader = std::make_unique<quiltra::gif_reader_state>();
  quiltra::open_gif_file(*input, file);
  mask_rows mask;
  const quiltra::row_consumer rows{&mask, begin_image, take_row};
  const quiltra::picture_format format = quiltra::detect_picture_format(*input);
  const int16_t status = quiltra::read_picture(
      *reader, *input, format, quiltra::limits_for(quiltra::scene_language::pov), rows);
  std::fclose(file);
  if (status < 0) {
    std::fprintf(stderr, "%s: status %d\n", argv[1], status);
    return 1;
  }
  mask.rows.resize(static_cast<size_t>(mask.height),
                   std::vector<bool>(static_cast<size_t>(mask.width), false));
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) return 1;
  std::fprintf(out, "P4\n%d %d\n", mask.width, mask.height);
  std::vector<unsigned char> packed(static_cast<size_t>(mask.width + 7) / 8);
  uint64_t corners = 0;
  const auto solid = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < mask.width && y < mask.height &&
           mask.rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
  };
  for (int y = 0; y <= mask.height; ++y) {
    for (int x = 0; x <= mask.width; ++x) {
      const bool a = solid(x - 1, y - 1), b = solid(x, y - 1), c = solid(x - 1, y), d = solid(x, y);
      const int count = a + b + c + d;
      corners += (count == 1 || count == 3) ? 1 : (count == 2 && a == d) ? 2 : 0;
    }
    if (y == mask.height) break;
    std::fill(packed.begin(), packed.end(), 0);
    for (int x = 0; x < mask.width; ++x) {
      if (solid(x, y))
        packed[static_cast<size_t>(x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
    }
    std::fwrite(packed.data(), 1, packed.size(), out);
  }
  const bool written = std::fclose(out) == 0;
  std::printf("%d x %d pixels, %llu outline corners\n", mask.width, mask.height,
              static_cast<unsigned long long>(corners));
  return written ? 0 : 1;
}
