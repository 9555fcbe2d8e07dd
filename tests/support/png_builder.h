// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small PNG encoder of the tests' own, so that every test shows the bytes
// it feeds in: every colour type and bit depth, Adam7, palettes with tRNS,
// and deliberately broken files. The image data is zlib in stored
// (uncompressed) deflate blocks, with the CRC-32 and Adler-32 worked out
// here, so no zlib is needed.
#include <cstdint>
#include <string>
#include <vector>

namespace png_test {

using bytes = std::vector<uint8_t>;

inline constexpr uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t adler32(const bytes& data);

// Length, type, data and CRC (which crc_delta changes, to break it).
bytes chunk(const std::string& type, const bytes& data, uint32_t crc_delta = 0);

// A zlib stream of stored deflate blocks of at most block bytes each.
bytes zlib_stored(const bytes& data, size_t block = 65535);

// A zlib stream that inflates to count copies of byte, small: fixed-Huffman
// codes of the longest match (258 bytes) again and again. For files whose
// data inflates far beyond their size.
bytes zlib_repeated(uint8_t byte, size_t count);

struct image {
  uint32_t width = 1;
  uint32_t height = 1;
  int colour_type = 0;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
  int bit_depth = 8;
  bool interlaced = false;
  // Row by row, pixel by pixel, channel by channel: width * height *
  // channels values, each below 2^bit_depth (a palette index for type 3).
  std::vector<uint16_t> samples;
  bytes palette;  // PLTE: 3 bytes per entry
  bytes trns;     // tRNS data as stored, when not empty
  // Extra chunks: before PLTE, and after the image data.
  bytes before_palette;
  bytes after_image;
};

int channels(int colour_type);

// The scanlines as the image data holds them (filter byte 0 before each),
// pass by pass for an interlaced image.
bytes raw_scanlines(const image& picture);

// A whole file: signature, IHDR, the extra chunks, PLTE, tRNS, IDAT (the
// image data cut into chunks of at most idat_bytes), IEND.
bytes encode(const image& picture, size_t idat_bytes = 1 << 20);

// A palette image of the given indices with entries (a grey ramp by index,
// so that every index is its own colour), 8 bits deep: the PNG twin of
// gif_test::simple_gif.
bytes palette_png(uint32_t width, uint32_t height, const bytes& indices, bool interlaced = false);

}  // namespace png_test
