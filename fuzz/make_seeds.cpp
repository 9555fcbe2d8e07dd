// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the fuzzer's checked-in seed corpus: small GIFs and PNGs made with
// the tests' encoders, each reaching a different path of the readers, the
// decoder or the writer. A seed is one option byte (see options_from_byte:
// smooth level index = byte % 11, /N = byte / 11 % 2, the scene kind = byte /
// 22 % 5: DKB, POV-Ray, STL, OBJ, 3MF; --trace = byte / 110 % 2) followed by
// the picture.
//
//   make_seeds DIR
#include <cstdio>
#include <string>
#include <vector>

#include "support/gif_builder.h"
#include "support/png_builder.h"

namespace {

using gif_test::bytes;
using gif_test::clear;
using gif_test::end;
using gif_test::gif_builder;

// These values are digits of one mixed-radix number, so options combine by adding at most one
// smooth level, one /N, one scene kind and one --trace. Here smooth49 + nested is 21, which splits
// back into 21 % 11 = 10 and 21 / 11 % 2 = 1. A sum must stay below 220, where the colour runs
// start.
constexpr int plain = 0;      // /S0
constexpr int smooth1 = 1;    // /S1
constexpr int smooth2 = 2;    // /S2
constexpr int smooth49 = 10;  // /Sa
constexpr int nested = 11;    // /N, /S0
constexpr int nested_smooth2 = 13;
constexpr int pov = 22;      // POV-Ray text
constexpr int stl = 44;
constexpr int obj = 66;
constexpr int threemf = 88;  // a 3MF package
// 110 / 22 % 5 is 0, the DKB kind, which a traced run replaces with POV-Ray. Adding stl gives 154,
// and 154 / 22 % 5 = 2 selects STL with the trace bit still set.
constexpr int traced = 110;  // --trace, POV-Ray text

// One corpus file: the name becomes the file name under DIR, options its first byte, and gif the
// picture bytes after it, PNG data included.
struct seed {
  std::string name;
  int options;
  bytes gif;
};

// Ten columns by seven rows. The seeds repeat these sizes as literals, so a change of shape here
// has to be carried to each 10, 7 and to the width and height of the PNG images. The highest
// colour is 2, so a code size of 2 is enough.
const bytes letter = gif_test::picture({
    "..........",
    ".11111....",
    ".1...1..2.",
    ".11111....",
    ".1........",
    ".1.....22.",
    "..........",
});

// Dots four pixels apart over 64 by 64: enough clusters to fill cells on
// every level of the quadtree.
bytes dots() {
  bytes pixels(64 * 64, 0);
  // Both coordinates take the 16 values 1, 5 to 61, which gives 256 dots, none of them on the
  // picture's edge.
  for (int y = 1; y < 64; y += 4) {
    for (int x = 1; x < 64; x += 4) pixels[y * 64 + x] = 1;
  }
  return pixels;
}

// A checkerboard of width by height: every solid pixel is a shape.
bytes checkerboard(int width, int height) {
  bytes pixels(static_cast<size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    // The top left pixel is colour 0, so an odd area rounds the number of solid pixels down: width
    // * height / 2 in integers.
    for (int x = 0; x < width; ++x) pixels[y * width + x] = (x + y) % 2;
  }
  return pixels;
}


// PNG seeds: every colour type at a small and a large bit depth, Adam7,
// palette transparency, and the broken files the reader must refuse.
void add_png_seeds(std::vector<seed>& list) {
  // The prefix keeps the two lists apart in one directory: both have a "width-32768", and without
  // it the later file would overwrite the earlier.
  auto add = [&list](std::string name, int options, bytes png) {
    list.push_back({"png-" + std::move(name), options, std::move(png)});
  };
  const uint32_t width = 10;
  const uint32_t height = 7;
  // letter's pixels as samples of each colour type: colour 0 background.
  auto image_of = [&](int colour_type, int depth, bool interlaced) {
    png_test::image picture;
    picture.width = width;
    picture.height = height;
    picture.colour_type = colour_type;
    picture.bit_depth = depth;
    picture.interlaced = interlaced;
    const int n = png_test::channels(colour_type);
    // The largest sample of the depth, 255 for 8 bits and 65535 for 16. Colours 1 and 2 are scaled
    // to half and full range, 127 and 255 at 8 bits. The product is worked out as int, so 2 *
    // 65535 does not wrap before it is halved.
    const uint16_t top = static_cast<uint16_t>((1u << depth) - 1);
    for (uint8_t pixel : letter) {
      for (int c = 0; c < n; ++c) {
        const bool alpha = (colour_type == 4 && c == 1) || (colour_type == 6 && c == 3);
        // Transparent background with leftover colour, solid pixels opaque.
        uint16_t value = alpha ? (pixel == 0 ? 0 : top) : static_cast<uint16_t>(pixel * top / 2);
        // The colour channels of a transparent RGBA pixel become 0, 1, 2 rather than black, so
        // only its alpha of 0 marks it as background.
        if (!alpha && pixel == 0 && (colour_type == 4 || colour_type == 6)) value = c;
        // A palette sample is the colour index itself and must not be scaled, or it would point
        // past the three palette entries.
        picture.samples.push_back(colour_type == 3 ? pixel : value);
      }
    }
    if (colour_type == 3) picture.palette = {0, 0, 0, 255, 0, 0, 0, 0, 255};
    return picture;
  };
  add("grey1", plain, png_test::encode(image_of(0, 1, false)));
  add("grey16-interlaced", smooth1, png_test::encode(image_of(0, 16, true)));
  add("rgb8", nested, png_test::encode(image_of(2, 8, false)));
  add("rgb16-pov", pov, png_test::encode(image_of(2, 16, false)));
  add("palette2-interlaced", smooth2, png_test::encode(image_of(3, 2, true)));
  png_test::image trns = image_of(3, 8, false);
  trns.trns = {0, 255, 0};  // index 2 transparent like index 0
  add("palette8-trns", plain, png_test::encode(trns));
  add("grey-alpha8", nested_smooth2, png_test::encode(image_of(4, 8, false)));
  add("grey-alpha16-interlaced", plain, png_test::encode(image_of(4, 16, true)));
  add("rgba8-interlaced", smooth49, png_test::encode(image_of(6, 8, true)));
  add("rgba16", pov + smooth1, png_test::encode(image_of(6, 16, false)));
  add("rgb8-idat-per-byte", plain, png_test::encode(image_of(2, 8, false), 1));

  const bytes good = png_test::encode(image_of(2, 8, false));
  // The closing IEND chunk takes 12 bytes, so dropping 30 also removes the last 18 bytes before
  // it, and the image data itself is incomplete.
  add("cut", plain, bytes(good.begin(), good.end() - 30));
  bytes bad_crc = good;
  // Counted from the end, 12 bytes are IEND, so the 13th is the last byte of the CRC before it.
  // Flipping one bit leaves the pixel data intact and only the checksum wrong.
  bad_crc[good.size() - 13] ^= 1;  // the last IDAT's CRC
  add("idat-crc", plain, bad_crc);
  // The same data under a header that declares 32767 x 32767.
  png_test::image declared = image_of(0, 8, false);
  // IHDR holds width and height as four big-endian bytes each, then depth 8, colour type 0 (grey),
  // and zeros for compression, filter and interlace.
  bytes header = png_test::chunk("IHDR", {0, 0, 0x7F, 0xFF, 0, 0, 0x7F, 0xFF, 8, 0, 0, 0, 0});
  bytes big(std::begin(png_test::signature), std::end(png_test::signature));
  big.insert(big.end(), header.begin(), header.end());
  // Seven rows of a filter byte and ten samples make 77 bytes, while one row of the declared width
  // needs 32768, so the data ends inside the first row.
  const bytes data = png_test::chunk("IDAT", png_test::zlib_stored(png_test::raw_scanlines(declared)));
  big.insert(big.end(), data.begin(), data.end());
  add("declared-32767-cut", pov, big);
  // 0x8000 is 32768, one more than the width above, and the height is 1. Nothing follows the
  // header, so there is no image data to read.
  header = png_test::chunk("IHDR", {0, 0, 0x80, 0, 0, 0, 0, 1, 8, 0, 0, 0, 0});
  bytes wide(std::begin(png_test::signature), std::end(png_test::signature));
  wide.insert(wide.end(), header.begin(), header.end());
  add("width-32768", pov, wide);
}

// Builds the whole corpus in memory before main writes a file. Names must be unique, since each
// one is used as a file name.
std::vector<seed> seeds() {
  std::vector<seed> list;
  auto add = [&](std::string name, int options, bytes gif) {
    list.push_back({std::move(name), options, std::move(gif)});
  };
  const bytes one_pixel = gif_test::simple_gif(1, 1, {0}, 2);
  add("one-pixel", plain, one_pixel);
  add("letter", plain, gif_test::simple_gif(10, 7, letter, 2));
  add("letter-smooth1", smooth1, gif_test::simple_gif(10, 7, letter, 2));
  add("letter-smooth49-nested", smooth49 + nested, gif_test::simple_gif(10, 7, letter, 2));
  add("letter-interlaced", smooth2, gif_test::simple_gif(10, 7, letter, 2, true));
  add("letter-pov-smooth1", pov + smooth1, gif_test::simple_gif(10, 7, letter, 2));
  add("dots-pov-nested", pov + nested, gif_test::simple_gif(64, 64, dots(), 2));
  add("one-pixel-pov", pov, one_pixel);
  add("letter-3mf", threemf, gif_test::simple_gif(10, 7, letter, 2));
  add("dots-3mf-smooth2", threemf + smooth2, gif_test::simple_gif(64, 64, dots(), 2));
  add("dots-nested", nested, gif_test::simple_gif(64, 64, dots(), 2));
  // Traced: the letter's hole, dots apart, and pixels meeting at corners.
  add("letter-traced", traced, gif_test::simple_gif(10, 7, letter, 2));
  // The dots do not touch, so each is an outline of its own: 256 of them in one mesh.
  add("dots-traced-stl", traced + stl, gif_test::simple_gif(64, 64, dots(), 2));
  add("checkerboard-traced-obj", traced + obj, gif_test::simple_gif(20, 15, checkerboard(20, 15), 2));
  add("letter-traced-3mf", traced + threemf, gif_test::simple_gif(10, 7, letter, 2));
  add("dots-nested-smooth2", nested_smooth2, gif_test::simple_gif(64, 64, dots(), 8));
  // The two boards lie on either side of the 3999 shapes a DKB scene may have: 100 * 79 / 2 = 3950
  // and 100 * 80 / 2 = 4000.
  add("checkerboard-3950", nested, gif_test::simple_gif(100, 79, checkerboard(100, 79), 2));
  add("checkerboard-4000", plain, gif_test::simple_gif(100, 80, checkerboard(100, 80), 2));
  // In GIF the first codes are one bit wider than the code size, so this stream starts with 10-bit
  // codes and its clear code is 512.
  add("code-size-9", smooth1, gif_test::simple_gif(10, 7, letter, 9));
  // The same pixels with first codes of 4, 6 and 8 bits, so the codes fall differently across byte
  // boundaries.
  for (int code_size : {3, 5, 7}) {
    add("code-size-" + std::to_string(code_size), plain,
        gif_test::simple_gif(10, 7, letter, code_size));
  }

  // The header and the blocks before the image.
  add("trailer-only", plain, gif_builder().header().colour_table().trailer().build());
  // Flags of 0x00 announce no global table. The 0x80 in the image descriptor announces a local one
  // of two entries, the only colours in the file.
  add("no-global-table", plain,
      gif_builder()
          .header("GIF89a", 4, 4, 0x00)
          .image_descriptor(4, 4, 0x80)
          .colour_table(2)
          .image_pixels(2, bytes(16, 1))
          .trailer()
          .build());
  // This screen is 2048 wide and the next seed's 2049, a pair around that width. The image here is
  // only 2 by 1, so the screen size is what is large.
  add("screen-2048", plain,
      gif_builder()
          .header("GIF87a", 2048, 1, 0x80)
          .colour_table(2)
          .image_descriptor(2, 1)
          .image_pixels(2, {0, 1})
          .trailer()
          .build());
  add("screen-2049", plain, gif_builder().header("GIF89a", 2049, 1).colour_table().build());
  // The GIF signature has six bytes and this input ends after five, before any screen size.
  add("short-header", plain, bytes{'G', 'I', 'F', '8', '9'});
  add("short-colour-table", plain, gif_builder().header().colour_table(100).build());
  // Walks through the graphic control, comment, application and plain text blocks. The 300 comment
  // bytes need more than one sub-block, as a sub-block holds at most 255. The loose bytes after
  // them form an extension with the label 0x42 and no data, just its terminator. Flags of 0x81
  // mean a global table of four entries.
  add("extensions", smooth2,
      gif_builder()
          .header("GIF89a", 10, 7, 0x81)
          .colour_table(4)
          .extension(0xF9, {0x01, 0x00, 0x00, 0x00})
          .extension(0xFE, bytes(300, 'c'))
          .extension(0xFF, {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'})
          .extension(0x01, bytes(13, 0))
          .byte('!')
          .byte(0x42)
          .byte(0)
          .image_descriptor(10, 7)
          .image_pixels(2, letter)
          .trailer()
          .build());
  add("stray-zero-between-blocks", plain, gif_builder().header().colour_table().byte(0).build());
  // The sub-block announces ten bytes and the input ends after two.
  add("cut-in-extension", plain,
      gif_builder().header().colour_table().byte('!').byte(0xFE).byte(10).raw({1, 2}).build());
  // The global table has two entries, but the letter uses colour 2, which only the local table
  // covers: 0x82 announces 2^(2+1) = 8 entries.
  add("local-table", plain,
      gif_builder()
          .header("GIF89a", 10, 7, 0x80)
          .colour_table(2)
          .image_descriptor(10, 7, 0x82)
          .colour_table(8)
          .image_pixels(2, letter)
          .trailer()
          .build());
  // The second image is smaller than the first and uses colour 3, which the letter does not have,
  // so the two can be told apart in a result.
  add("two-images", nested,
      gif_builder()
          .header("GIF89a", 10, 7, 0x81)
          .colour_table(4)
          .image_descriptor(10, 7)
          .image_pixels(2, letter)
          .image_descriptor(4, 4)
          .image_pixels(2, bytes(16, 3))
          .trailer()
          .build());

  // Image sizes.
  add("width-0", plain,
      gif_builder().header().colour_table().image_descriptor(0, 4).image_pixels(2, {}).build());
  // The one row declares 32767 pixels, but the codes supply five before the end code. The image is
  // also far wider than its 16-pixel screen.
  add("width-32767-early-end", plain,
      gif_builder()
          .header("GIF89a", 16, 16, 0x80)
          .colour_table(2)
          .image_descriptor(32767, 1)
          .image_data(2, {clear, 0, 1, 1, 0, 1, end})
          .trailer()
          .build());
  // One pixel wider than the seed above, and the input ends right after the descriptor.
  add("width-32768", plain,
      gif_builder().header().colour_table().image_descriptor(32768, 1).build());
  // The descriptor declares 32767 * 32767 = 1073676289 pixels, interlaced by the flag 0x40, while
  // the codes supply four. Work or memory in proportion to the declared size would show up here.
  add("huge-interlaced-little-data", plain,
      gif_builder()
          .header("GIF89a", 16, 16, 0x80)
          .colour_table(2)
          .image_descriptor(32767, 32767, 0x40)
          .image_data(2, {clear, 0, 1, 0, 1, end})
          .trailer()
          .build());
  // The same declared size without interlacing. Its single sub-block is complete, but the input
  // ends where the next length byte belongs, with neither an end code nor a terminator.
  add("huge-declared-cut", plain,
      gif_builder()
          .header("GIF89a", 16, 16, 0x80)
          .colour_table(2)
          .image_descriptor(32767, 32767)
          .byte(2)
          .raw({4, 0x44, 0x44, 0x44, 0x44})
          .build());

  // The image data.
  add("bad-code-size-1", plain,
      gif_builder().header().colour_table().image_descriptor(4, 4).byte(1).build());
  add("bad-code-size-10", plain,
      gif_builder().header().colour_table().image_descriptor(4, 4).byte(10).build());
  // The decoder has to start with its table already in the state a clear code would leave.
  add("no-leading-clear", smooth1,
      gif_builder()
          .header("GIF89a", 10, 7, 0x81)
          .colour_table(4)
          .image_descriptor(10, 7)
          .image_data(2, gif_test::lzw_codes(letter, 2, false))
          .trailer()
          .build());
  // Clears are repeated at the start and in the middle, and each returns the code width to 3 bits.
  // The codes between them are single colours and add up to exactly the 4 * 2 = 8 pixels.
  add("many-clears", plain,
      gif_builder()
          .header("GIF89a", 4, 2, 0x81)
          .colour_table(4)
          .image_descriptor(4, 2)
          .image_data(2, {clear, clear, clear, 0, 1, clear, clear, 1, 0, clear, 0, 0, 1, 1, end})
          .trailer()
          .build());
  // Twelve pixels of 70 arrive before the end code: the first row and two pixels of the second.
  add("early-end-code", smooth2,
      gif_builder()
          .header("GIF89a", 10, 7, 0x81)
          .colour_table(4)
          .image_descriptor(10, 7)
          .image_data(2, {clear, 0, 1, 1, 1, 0, 2, 2, 1, 0, 0, 0, 1, end})
          .trailer()
          .build());
  // All pixels are present, so decoding has to finish on the pixel count or the end of the
  // sub-blocks.
  add("no-end-code", plain,
      gif_builder()
          .header("GIF89a", 10, 7, 0x81)
          .colour_table(4)
          .image_descriptor(10, 7)
          .image_data(2, gif_test::lzw_codes(letter, 2, true, false))
          .trailer()
          .build());
  // The sub-block announces 20 bytes, of which three are there.
  add("data-cut", plain,
      gif_builder()
          .header("GIF89a", 10, 7, 0x81)
          .colour_table(4)
          .image_descriptor(10, 7)
          .byte(2)
          .raw({20, 0x8C, 0x2D, 0x99})
          .build());
  // In GIF a sub-block of length 0 ends the image data, so these sizes put terminators between
  // pieces of the code stream.
  add("zero-length-sub-blocks", plain,
      gif_builder()
          .header("GIF89a", 10, 7, 0x81)
          .colour_table(4)
          .image_descriptor(10, 7)
          .image_data(2, gif_test::lzw_codes(letter, 2), {3, 0, 0, 2, 0, 1})
          .trailer()
          .build());
  // With one byte to a sub-block, codes run across block boundaries, and once they are wider than
  // 8 bits none fits in a single block.
  add("one-byte-sub-blocks", nested,
      gif_builder()
          .header("GIF89a", 64, 64, 0x81)
          .colour_table(4)
          .image_descriptor(64, 64)
          .image_data(2, gif_test::lzw_codes(dots(), 2), {1})
          .trailer()
          .build());
  // With code size 2, clear is 4, end is 5 and the first free entry is 6. Codes 1 and 0 create
  // entry 6, then 7 is the entry just being made, which is valid. That widens codes to 4 bits,
  // with 8 as the next free entry, so 15 fits the width but names no entry.
  add("code-above-next-free", plain,
      gif_builder()
          .header("GIF89a", 8, 2, 0x81)
          .colour_table(4)
          .image_descriptor(8, 2)
          .image_data(2, {clear, 1, 0, 7, 15, 0, end})
          .trailer()
          .build());
  // Right after a clear only the colours 0 to 3 exist, and 6 has no previous code to be built
  // from.
  add("first-code-after-clear-too-big", plain,
      gif_builder()
          .header("GIF89a", 4, 4, 0x81)
          .colour_table(4)
          .image_descriptor(4, 4)
          .image_data(2, {clear, 6, 1, 0, 6, 1, end})
          .trailer()
          .build());
  {
    // Strings that grow until the table is full, then more codes without a
    // clear: the deferred clear of some encoders.
    std::vector<int> codes{clear, 1};
    // Each code names the entry being created at that moment, so every string is one pixel longer
    // than the last: 6 gives two pixels, 7 three, and 4095 gives 4091.
    for (int code = 6; code < 4096; ++code) codes.push_back(code);
    // The table has no room for a further entry, so these codes must be read at 12 bits without
    // adding one.
    for (int i = 0; i < 40; ++i) codes.push_back(i % 3);
    codes.push_back(end);
    // The growing strings total 4091 * 4092 / 2 = 8370186 pixels, and 40 more follow. The image
    // holds 2048 * 4096 = 8388608, so none is cut off; at the screen's height of 2048 the image
    // would fill before the table does.
    add("table-full-no-clear", plain,
        gif_builder()
            .header("GIF89a", 2048, 2048, 0x81)
            .colour_table(4)
            .image_descriptor(2048, 4096)
            .image_data(2, codes)
            .trailer()
            .build());
  }
  // A corrupt code becomes previous_code, so the next entry is its own
  // prefix: decoding that entry would loop for ever.
  add("looping-prefix-chain", plain,
      gif_builder()
          .header("GIF89a", 8, 8, 0x81)
          .colour_table(4)
          .image_descriptor(8, 8)
          .image_data(2, {clear, 1, 7, 0, 7, end})
          .trailer()
          .build());
  // Twelve pixels are sent for an image of six, so the last two rows have no place in it.
  add("more-pixels-than-image", smooth1,
      gif_builder()
          .header("GIF89a", 3, 2, 0x81)
          .colour_table(4)
          .image_descriptor(3, 2)
          .image_pixels(2, gif_test::picture({"...", ".1.", "111", "2.2"}))
          .trailer()
          .build());
  add_png_seeds(list);
  return list;
}

}  // namespace

// Returns 2 for a wrong argument count and 1 at the first file that cannot be opened or closed,
// leaving the files already written in place. DIR must exist, because fopen creates no
// directories.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  for (const seed& s : seeds()) {
    const std::string path = std::string(argv[1]) + "/" + s.name;
    // Binary mode keeps bytes equal to a newline from being translated on Windows. An existing
    // file of the same name is replaced, but files of seeds no longer in the list stay.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
      std::perror(path.c_str());
      return 1;
    }
    // fputc writes the value as an unsigned char, so options must fit in 0 to 255; the largest
    // here is traced + threemf = 198.
    std::fputc(s.options, file);
    std::fwrite(s.gif.data(), 1, s.gif.size(), file);
    // Buffered bytes may reach the disk only at the close, so a full disk can first show up here.
    if (std::fclose(file) != 0) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
