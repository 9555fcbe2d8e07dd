// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the PNG pictures of the benchmarks into a folder: the bench GIFs
// again in the PNG colour types that hold their pixels (1-, 2-, 4- and 8-bit
// grey and palette, RGB, RGBA, 16-bit RGB), a page of lettering and a disc
// of 16-bit grey and alpha. The pixels are the tests' PNG encoder's
// scanlines; the image data is filtered and deflated the way common
// encoders do it (no filter for palette and low-depth rows, otherwise the
// filter of the least sum of absolute values, each row; zlib's default
// level), so that decoding them costs what it costs on files people have.
//
//   quiltra_png_pictures IMAGES DIR
//
// IMAGES holds bw2.gif, logo16.gif and photo256.gif; a missing one leaves
// its PNGs out.
#include <gif_lib.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/lettering.h"
#include "support/png_builder.h"

namespace {

using png_test::bytes;

struct gif_pixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> indices;
  uint8_t rgb[256][3] = {};
  int colours = 0;
};

bool read_gif(const std::string& path, gif_pixels& out) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return false;
  bool fine = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
  if (fine) {
    const SavedImage& image = gif->SavedImages[0];
    const ColorMapObject* map =
        image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
    out.width = image.ImageDesc.Width;
    out.height = image.ImageDesc.Height;
    out.indices.assign(image.RasterBits,
                       image.RasterBits + static_cast<size_t>(out.width) * out.height);
    fine = map != nullptr && !image.ImageDesc.Interlace;
    if (fine) {
      out.colours = map->ColorCount;
      for (int i = 0; i < map->ColorCount; ++i) {
        out.rgb[i][0] = map->Colors[i].Red;
        out.rgb[i][1] = map->Colors[i].Green;
        out.rgb[i][2] = map->Colors[i].Blue;
      }
    }
  }
  DGifCloseFile(gif, &error);
  return fine;
}

void put32(bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void put_chunk(bytes& out, const char* type, const uint8_t* data, size_t size) {
  put32(out, static_cast<uint32_t>(size));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  put32(out, static_cast<uint32_t>(
                 crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Each scanline (filter byte 0 before it) given the filter of the least sum
// of absolute values, as libpng chooses by default.
void filter_rows(bytes& raw, size_t stride, size_t pixel_bytes) {
  const size_t line = stride + 1;
  const size_t rows = raw.size() / line;
  bytes previous(stride, 0);
  bytes current(stride);
  bytes best(stride);
  bytes trial(stride);
  for (size_t y = 0; y < rows; ++y) {
    uint8_t* at = raw.data() + y * line;
    current.assign(at + 1, at + line);
    long best_sum = -1;
    uint8_t best_type = 0;
    for (uint8_t type = 0; type < 5; ++type) {
      long sum = 0;
      for (size_t i = 0; i < stride; ++i) {
        const int a = i >= pixel_bytes ? current[i - pixel_bytes] : 0;
        const int b = previous[i];
        const int c = i >= pixel_bytes ? previous[i - pixel_bytes] : 0;
        const int predicted = type == 0   ? 0
                              : type == 1 ? a
                              : type == 2 ? b
                              : type == 3 ? (a + b) / 2
                                          : paeth(a, b, c);
        trial[i] = static_cast<uint8_t>(current[i] - predicted);
        sum += trial[i] < 128 ? trial[i] : 256 - trial[i];
      }
      if (best_sum < 0 || sum < best_sum) {
        best_sum = sum;
        best_type = type;
        best.swap(trial);
      }
    }
    at[0] = best_type;
    std::copy(best.begin(), best.end(), at + 1);
    previous.swap(current);
  }
}

bool write_png(const std::string& path, const png_test::image& picture) {
  bytes raw = png_test::raw_scanlines(picture);
  const int channels = png_test::channels(picture.colour_type);
  const bool filtered = picture.colour_type != 3 && picture.bit_depth >= 8 && !picture.interlaced;
  if (filtered) {
    const size_t pixel_bytes = static_cast<size_t>(channels) * picture.bit_depth / 8;
    filter_rows(raw, pixel_bytes * picture.width, pixel_bytes);
  }
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8,
                   filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  bytes data(deflateBound(&z, static_cast<uLong>(raw.size())));
  z.next_in = raw.data();
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = data.data();
  z.avail_out = static_cast<uInt>(data.size());
  const bool deflated = deflate(&z, Z_FINISH) == Z_STREAM_END;
  data.resize(z.total_out);
  deflateEnd(&z);
  if (!deflated) return false;

  bytes out(std::begin(png_test::signature), std::end(png_test::signature));
  bytes header;
  put32(header, picture.width);
  put32(header, picture.height);
  header.push_back(static_cast<uint8_t>(picture.bit_depth));
  header.push_back(static_cast<uint8_t>(picture.colour_type));
  header.push_back(0);
  header.push_back(0);
  header.push_back(picture.interlaced ? 1 : 0);
  put_chunk(out, "IHDR", header.data(), header.size());
  if (!picture.palette.empty()) put_chunk(out, "PLTE", picture.palette.data(), picture.palette.size());
  if (!picture.trns.empty()) put_chunk(out, "tRNS", picture.trns.data(), picture.trns.size());
  // IDAT chunks of 8 KiB, libpng's default.
  for (size_t at = 0; at < data.size(); at += 8192) {
    put_chunk(out, "IDAT", data.data() + at, std::min<size_t>(8192, data.size() - at));
  }
  put_chunk(out, "IEND", nullptr, 0);
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(file);
}

png_test::image picture_of(const gif_pixels& gif, int colour_type, int bit_depth) {
  png_test::image picture;
  picture.width = static_cast<uint32_t>(gif.width);
  picture.height = static_cast<uint32_t>(gif.height);
  picture.colour_type = colour_type;
  picture.bit_depth = bit_depth;
  return picture;
}

// The GIF's indices as palette indices.
png_test::image as_palette(const gif_pixels& gif, int bit_depth) {
  png_test::image picture = picture_of(gif, 3, bit_depth);
  picture.samples.assign(gif.indices.begin(), gif.indices.end());
  for (int i = 0; i < gif.colours && i < (1 << bit_depth); ++i) {
    picture.palette.insert(picture.palette.end(), gif.rgb[i], gif.rgb[i] + 3);
  }
  return picture;
}

// The indices as grey levels (index i the i-th level from black), which keeps
// every colour apart.
png_test::image as_grey(const gif_pixels& gif, int bit_depth) {
  png_test::image picture = picture_of(gif, 0, bit_depth);
  picture.samples.assign(gif.indices.begin(), gif.indices.end());
  return picture;
}

// The colours, 8 or 16 bits a sample; with alpha, the top-left pixel's
// colour is transparent, as a drawing cut out of its background is.
png_test::image as_rgb(const gif_pixels& gif, int bit_depth, bool alpha) {
  png_test::image picture = picture_of(gif, alpha ? 6 : 2, bit_depth);
  const int scale = bit_depth == 16 ? 257 : 1;
  const uint8_t background = gif.indices[0];
  picture.samples.reserve(gif.indices.size() * (alpha ? 4 : 3));
  for (uint8_t index : gif.indices) {
    for (int c = 0; c < 3; ++c) picture.samples.push_back(static_cast<uint16_t>(gif.rgb[index][c] * scale));
    if (alpha) picture.samples.push_back(index == background ? 0 : static_cast<uint16_t>(255 * scale));
  }
  return picture;
}

// Lines of the word QUILTRA, its 5 x 7 font at four pixels a dot, black on
// white: 1-bit grey.
png_test::image lettering_page(uint32_t width, uint32_t height) {
  png_test::image picture;
  picture.width = width;
  picture.height = height;
  picture.colour_type = 0;
  picture.bit_depth = 1;
  picture.samples.assign(size_t{width} * height, 1);
  constexpr uint32_t dot = 4;
  constexpr uint32_t cell_x = 6 * dot;
  constexpr uint32_t cell_y = 9 * dot;
  constexpr uint32_t margin = 40;
  for (uint32_t line = 0; margin + (line + 1) * cell_y <= height - margin; ++line) {
    for (uint32_t column = 0; margin + (column + 1) * cell_x <= width - margin; ++column) {
      // Words of three to seven letters, a space between them.
      const uint32_t place = (column + line * 5) % 9;
      if (place == 8 || (place == 7 && line % 2 == 0)) continue;
      const int letter = static_cast<int>((column * 3 + line) % 7);
      for (uint32_t y = 0; y < 7 * dot; ++y) {
        for (uint32_t x = 0; x < 5 * dot; ++x) {
          if (quiltra_test::quiltra_glyphs[letter][y / dot][x / dot] != '#') continue;
          const size_t at = size_t{margin + line * cell_y + y} * width + margin + column * cell_x + x;
          picture.samples[at] = 0;
        }
      }
    }
  }
  return picture;
}

// A disc of a grey ramp on a transparent ground, 16-bit grey and alpha.
png_test::image disc(uint32_t side) {
  png_test::image picture;
  picture.width = side;
  picture.height = side;
  picture.colour_type = 4;
  picture.bit_depth = 16;
  picture.samples.assign(size_t{side} * side * 2, 0);
  const double centre = side / 2.0;
  const double radius = side * 0.45;
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      const double dx = x + 0.5 - centre;
      const double dy = y + 0.5 - centre;
      if (dx * dx + dy * dy > radius * radius) continue;
      const size_t at = (size_t{y} * side + x) * 2;
      picture.samples[at] = static_cast<uint16_t>(65535.0 * (x + y) / (2.0 * side));
      picture.samples[at + 1] = 65535;
    }
  }
  return picture;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quiltra_png_pictures IMAGES DIR\n");
    return 2;
  }
  const std::string images = argv[1];
  const std::string folder = std::string(argv[2]) + "/";
  bool written = true;
  auto write = [&](const std::string& name, const png_test::image& picture) {
    if (!write_png(folder + name + ".png", picture)) {
      std::fprintf(stderr, "could not write %s%s.png\n", folder.c_str(), name.c_str());
      written = false;
    }
  };
  gif_pixels gif;
  if (read_gif(images + "/bw2.gif", gif)) {
    write("bw2-grey1", as_grey(gif, 1));
    write("bw2-palette1", as_palette(gif, 1));
    write("bw2-grey2", as_grey(gif, 2));
    png_test::image interlaced = as_grey(gif, 1);
    interlaced.interlaced = true;
    write("bw2-grey1-interlaced", interlaced);
  }
  if (read_gif(images + "/logo16.gif", gif)) {
    write("logo16-palette4", as_palette(gif, 4));
    write("logo16-grey4", as_grey(gif, 4));
    write("logo16-rgba", as_rgb(gif, 8, true));
  }
  if (read_gif(images + "/photo256.gif", gif)) {
    write("photo256-palette8", as_palette(gif, 8));
    write("photo256-grey8", as_grey(gif, 8));
    write("photo256-rgb", as_rgb(gif, 8, false));
    write("photo256-rgb16", as_rgb(gif, 16, false));
  }
  write("lettering-page", lettering_page(3000, 2000));
  write("disc-grey-alpha16", disc(3000));
  return written ? 0 : 1;
}
