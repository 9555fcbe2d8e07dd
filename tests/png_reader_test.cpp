// SPDX-License-Identifier: GPL-3.0-or-later
// The PNG reader alone: which pixels come out solid for every colour type,
// bit depth and interlace method, and how broken, cut and oversized files
// fail. The files are made by the tests' own encoder.
#include "png/png_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/status.h"
#include "support/png_builder.h"

namespace {

using png_test::bytes;

// What the reader handed to its consumer: one string per row, '#' solid.
struct decoded {
  int16_t status = 0;
  int begins = 0;
  int width = 0;
  int height = 0;
  std::vector<std::string> rows;
  int fail_at_row = -1;  // take_row returns ST_TOO_COMPLEX on this row
  std::vector<int> repeated;  // the rows given as repeated ones, when asked for
};

void begin(void* context, int16_t width, int16_t height) {
  auto& out = *static_cast<decoded*>(context);
  ++out.begins;
  out.width = width;
  out.height = height;
}

int16_t take(void* context, const uint8_t* row, int16_t count) {
  auto& out = *static_cast<decoded*>(context);
  std::string text;
  for (int i = 0; i < count; ++i) text += row[i] == 0 ? '.' : row[i] == 1 ? '#' : '?';
  out.rows.push_back(text);
  return static_cast<int>(out.rows.size()) - 1 == out.fail_at_row ? quiltra::ST_TOO_COMPLEX : 1;
}

// A repeated row must have the pixels of the row before it.
int16_t take_repeated(void* context, const uint8_t* row, int16_t count) {
  auto& out = *static_cast<decoded*>(context);
  out.repeated.push_back(static_cast<int>(out.rows.size()));
  const int16_t status = take(context, row, count);
  const size_t n = out.rows.size();
  EXPECT_TRUE(n >= 2 && out.rows[n - 1] == out.rows[n - 2]) << "row " << n - 1;
  return status;
}

decoded read(const bytes& png, int32_t max_width = 32767, int fail_at_row = -1,
             bool repeated_rows = false) {
  decoded out;
  out.fail_at_row = fail_at_row;
  auto input = std::make_unique<quiltra::gif_input>();
  quiltra::open_gif_memory(*input, png.data(), png.size());
  quiltra::row_consumer rows{&out, begin, take};
  if (repeated_rows) rows.take_repeated_row = take_repeated;
  out.status = quiltra::read_png_stream(*input, max_width, rows);
  return out;
}

// 11 x 9, so that every Adam7 pass is partly filled and rows of small
// samples end inside a byte.
const std::vector<std::string> shape = {
    "...........", ".##..#....#", ".#.#.#...#.", "...........", "#....###...",
    ".#...#.#..#", "..#..###...", "...#......#", "#.#.#.#.#.#",
};

// The samples of one pixel. Background pixels ('.') all have one colour,
// or are fully transparent with leftover colour that varies; solid ones
// ('#') differ from it by the least step the bit depth allows, in one
// channel, or are the faintest of alphas.
std::vector<uint16_t> pixel(int type, int depth, bool solid, int variant) {
  const uint16_t top = static_cast<uint16_t>((1u << depth) - 1);
  const uint16_t mid = static_cast<uint16_t>(top / 2);
  const uint16_t near =
      static_cast<uint16_t>(variant % 2 == 0 ? mid + 1 : (depth == 1 ? 1 : mid - 1));
  switch (type) {
    case 0:
      return {solid ? near : (depth == 1 ? uint16_t{0} : mid)};
    case 2: {
      std::vector<uint16_t> rgb = {mid, mid, mid};
      if (solid) rgb[variant % 3] = near;
      return rgb;
    }
    case 3:  // entries 0 and 3 share a colour; 1 and 2 are one step off
      if (depth == 1) return {static_cast<uint16_t>(solid ? 1 : 0)};
      return {static_cast<uint16_t>(solid ? 1 + variant % 2 : (variant % 2) * 3)};
    case 4:
      if (!solid) return {static_cast<uint16_t>(variant * 37 % (top + 1)), 0};
      return {static_cast<uint16_t>(variant * 37 % (top + 1)),
              variant % 2 == 0 ? uint16_t{1} : top};
    default:
      if (!solid) {
        return {static_cast<uint16_t>(variant * 37 % (top + 1)),
                static_cast<uint16_t>(variant * 11 % (top + 1)), mid, 0};
      }
      return {static_cast<uint16_t>(variant * 37 % (top + 1)), mid, mid,
              variant % 2 == 0 ? uint16_t{1} : top};
  }
}

png_test::image picture_of(int type, int depth, bool interlaced) {
  png_test::image picture;
  picture.width = static_cast<uint32_t>(shape[0].size());
  picture.height = static_cast<uint32_t>(shape.size());
  picture.colour_type = type;
  picture.bit_depth = depth;
  picture.interlaced = interlaced;
  for (size_t y = 0; y < shape.size(); ++y) {
    for (size_t x = 0; x < shape[y].size(); ++x) {
      const auto samples = pixel(type, depth, shape[y][x] == '#', static_cast<int>(x + 3 * y));
      picture.samples.insert(picture.samples.end(), samples.begin(), samples.end());
    }
  }
  if (type == 3) picture.palette = {10, 20, 30, 10, 20, 31, 11, 20, 30, 10, 20, 30};
  if (type == 3 && depth == 1) picture.palette.resize(6);  // two entries at most
  return picture;
}

struct format_case {
  int type;
  int depth;
};

// Every colour type with every bit depth it allows.
const format_case every_format_case[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8},  {0, 16},
                                         {2, 8}, {2, 16}, {3, 1}, {3, 2}, {3, 4},
                                         {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

class every_format : public testing::TestWithParam<format_case> {};

TEST_P(every_format, solid_pixels_are_those_unlike_the_top_left_one) {
  const format_case c = GetParam();
  for (bool interlaced : {false, true}) {
    for (size_t idat_bytes : {size_t{1} << 20, size_t{7}}) {
      SCOPED_TRACE(testing::Message() << "interlaced " << interlaced << ", IDAT " << idat_bytes);
      const decoded out =
          read(png_test::encode(picture_of(c.type, c.depth, interlaced), idat_bytes));
      EXPECT_EQ(out.status, quiltra::ST_OK);
      EXPECT_EQ(out.begins, 1);
      EXPECT_EQ(out.width, 11);
      EXPECT_EQ(out.height, 9);
      EXPECT_EQ(out.rows, shape);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(png, every_format,
                         testing::ValuesIn(every_format_case),
                         [](const testing::TestParamInfo<format_case>& info) {
                           return "type" + std::to_string(info.param.type) + "_depth" +
                                  std::to_string(info.param.depth);
                         });

// A palette compares by entry, with tRNS: entries 0 and 1 are transparent
// with different colours (background), 2 is as black as 3 but almost
// transparent, 3 and 4 are the same opaque black, and 7 lies beyond the
// palette, which counts as opaque black.
TEST(png_reader, palette_pixels_compare_by_their_entries_rgba) {
  png_test::image picture;
  picture.width = 8;
  picture.height = 2;
  picture.colour_type = 3;
  picture.samples = {1, 0, 2, 3, 4, 7, 0, 1, 0, 0, 1, 1, 3, 3, 1, 0};
  picture.palette = {0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  picture.trns = {0, 0, 1};
  const std::vector<std::string> expected = {"..####..", "....##.."};
  EXPECT_EQ(read(png_test::encode(picture)).rows, expected);
  picture.interlaced = true;
  EXPECT_EQ(read(png_test::encode(picture)).rows, expected);
}

// 16-bit samples compare as 16-bit values: one unit apart is another colour;
// every fully transparent pixel is one colour, whatever its samples.
TEST(png_reader, sixteen_bit_samples_compare_whole) {
  const struct {
    const char* what;
    int type;
    std::vector<uint16_t> samples;  // four pixels
    std::string solid;
  } cases[] = {
      {"grey", 0, {0x1234, 0x1235, 0x1234, 0x1334}, ".#.#"},
      {"rgb", 2, {9, 9, 9, 9, 9, 10, 9, 9, 9, 9, 10, 9}, ".#.#"},
      {"grey alpha", 4, {5, 0, 6, 0, 5, 1, 65535, 0}, "..#."},
      {"rgba", 6, {1, 2, 3, 0, 4, 5, 6, 0, 1, 2, 3, 1, 1, 2, 3, 65535}, "..##"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    png_test::image picture;
    picture.width = 4;
    picture.colour_type = c.type;
    picture.bit_depth = 16;
    picture.samples = c.samples;
    const decoded out = read(png_test::encode(picture));
    EXPECT_EQ(out.status, quiltra::ST_OK);
    EXPECT_EQ(out.rows, std::vector<std::string>{c.solid});
  }
}

TEST(png_reader, a_consumer_failure_ends_the_reading) {
  for (bool interlaced : {false, true}) {
    const decoded out = read(png_test::encode(picture_of(2, 8, interlaced)), 32767, 2);
    EXPECT_EQ(out.status, quiltra::ST_TOO_COMPLEX);
    EXPECT_EQ(out.rows.size(), 3u);
  }
}

// A file cut anywhere before its last scanline is complete fails; once
// every row is in, what is missing after it spoils nothing.
TEST(png_reader, a_file_cut_at_any_byte_fails_until_the_image_is_complete) {
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced);
    const png_test::image picture = picture_of(6, 8, interlaced);
    const bytes png = png_test::encode(picture);
    // The IEND chunk is 12 bytes, the IDAT's CRC 4 and zlib's Adler-32 4.
    const size_t scanlines_end = png.size() - 12 - 4 - 4;
    size_t first_success = png.size();
    for (size_t size = 0; size < png.size(); ++size) {
      const decoded out = read(bytes(png.begin(), png.begin() + static_cast<long>(size)));
      if (out.status == quiltra::ST_OK) {
        first_success = std::min(first_success, size);
        EXPECT_EQ(out.rows, shape) << size;
      } else {
        EXPECT_EQ(out.status, quiltra::ST_READ_GIF) << size;
        EXPECT_LT(size, first_success) << "a longer prefix failed after a shorter one succeeded";
        // Rows go out as they come, except for an interlaced image.
        EXPECT_LT(out.rows.size(), interlaced ? 1u : shape.size());
      }
    }
    EXPECT_GE(first_success, scanlines_end);
  }
}

// A CRC mismatch in a critical chunk is an error, also in the last image
// data chunk and in IEND, after the picture is complete; in an ancillary
// chunk the chunk is dropped.
TEST(png_reader, crc_mismatches_in_critical_chunks_fail) {
  const struct {
    const char* chunk;
    int which;  // 0 the first of its kind, -1 the last
    int16_t status;
  } cases[] = {
      {"IHDR", 0, quiltra::ST_READ_GIF}, {"PLTE", 0, quiltra::ST_READ_GIF},
      {"IDAT", 0, quiltra::ST_READ_GIF}, {"IDAT", -1, quiltra::ST_READ_GIF},
      {"IEND", 0, quiltra::ST_READ_GIF}, {"tEXt", 0, quiltra::ST_OK},
      {"tEXt", -1, quiltra::ST_OK},
  };
  png_test::image picture = picture_of(3, 8, false);
  const bytes text = png_test::chunk("tEXt", {'a', 0, 'b'});
  picture.before_palette = text;
  picture.after_image = text;
  const bytes png = png_test::encode(picture, 40);
  ASSERT_EQ(read(png).status, quiltra::ST_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.chunk << " " << c.which);
    // The chunks in order: find the one to break and flip its CRC's last bit.
    std::vector<size_t> crc_at;
    for (size_t at = 8; at + 12 <= png.size();) {
      const size_t length =
          size_t{png[at]} << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
      if (std::string(png.begin() + static_cast<long>(at) + 4,
                      png.begin() + static_cast<long>(at) + 8) == c.chunk) {
        crc_at.push_back(at + 8 + length + 3);
      }
      at += 12 + length;
    }
    ASSERT_FALSE(crc_at.empty());
    bytes broken = png;
    broken[c.which == 0 ? crc_at.front() : crc_at.back()] ^= 1;
    EXPECT_EQ(read(broken).status, c.status);
  }
}

bytes header_only(uint32_t width, uint32_t height, int type = 0, int interlace = 0) {
  bytes png(std::begin(png_test::signature), std::end(png_test::signature));
  const bytes ihdr = png_test::chunk(
      "IHDR", {static_cast<uint8_t>(width >> 24), static_cast<uint8_t>(width >> 16),
               static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width),
               static_cast<uint8_t>(height >> 24), static_cast<uint8_t>(height >> 16),
               static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height), 8,
               static_cast<uint8_t>(type), 0, 0, static_cast<uint8_t>(interlace)});
  png.insert(png.end(), ihdr.begin(), ihdr.end());
  return png;
}

// Sides above 32767, or a width above the scene's limit, are too large; a
// side of 0 or beyond PNG's own range is a broken header. A huge declared
// image with little data fails without delivering a row.
TEST(png_reader, declared_sizes) {
  const struct {
    uint32_t width;
    uint32_t height;
    int32_t max_width;
    int16_t status;
  } cases[] = {
      {32768, 1, 32767, quiltra::ST_TOO_LARGE},     {1, 32768, 32767, quiltra::ST_TOO_LARGE},
      {2049, 1, 2048, quiltra::ST_TOO_LARGE},       {0x7FFFFFFF, 1, 32767, quiltra::ST_TOO_LARGE},
      {0, 1, 32767, quiltra::ST_READ_GIF},          {1, 0, 32767, quiltra::ST_READ_GIF},
      {0x80000000, 1, 32767, quiltra::ST_READ_GIF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " in " << c.max_width);
    const decoded out = read(header_only(c.width, c.height), c.max_width);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.begins, 0);
  }

  png_test::image wide;
  wide.width = 2048;
  wide.samples.assign(2048, 0);
  wide.samples[2047] = 1;
  const decoded out = read(png_test::encode(wide), 2048);
  EXPECT_EQ(out.status, quiltra::ST_OK);
  EXPECT_EQ(out.rows, std::vector<std::string>{std::string(2047, '.') + "#"});

  for (int interlace : {0, 1}) {
    bytes huge = header_only(32767, 32767, 6, interlace);
    const bytes data = png_test::chunk("IDAT", png_test::zlib_stored(bytes(1000, 0)));
    huge.insert(huge.end(), data.begin(), data.end());
    const decoded cut = read(huge);
    EXPECT_EQ(cut.status, quiltra::ST_READ_GIF);
    EXPECT_TRUE(cut.rows.empty());
  }
}

TEST(png_reader, signature) {
  const bytes png = png_test::encode(picture_of(0, 8, false));
  EXPECT_TRUE(quiltra::is_png_signature(png.data(), png.size()));
  EXPECT_FALSE(quiltra::is_png_signature(png.data(), 7));
  bytes other = png;
  other[7] = 0;
  EXPECT_FALSE(quiltra::is_png_signature(other.data(), other.size()));
  EXPECT_EQ(read(other).status, quiltra::ST_READ_GIF);
}

}  // namespace

// The colours a run that asks for them is given, against a plain reading
// of the samples the test wrote: grey below 8 bits scaled to 8, 16-bit
// samples as they are, palette entries with their tRNS alpha (past the
// palette, opaque black).
namespace {

using quiltra::pixel_rgba;

struct colour_rows {
  std::vector<std::string> calls;
  int depth = 0;
  std::vector<std::vector<pixel_rgba>> rows;
};

void colour_begin(void* context, int16_t, int16_t) {
  static_cast<colour_rows*>(context)->calls.push_back("image");
}
const uint8_t* colour_info(void* context, const quiltra::picture_colours& colours) {
  auto& out = *static_cast<colour_rows*>(context);
  out.calls.push_back(colours.indexed ? "indexed" : "colours");
  out.depth = colours.depth;
  return nullptr;
}
int16_t colour_row(void* context, const pixel_rgba* row, int16_t count) {
  auto& out = *static_cast<colour_rows*>(context);
  if (out.calls.back() != "rows") out.calls.push_back("rows");
  out.rows.emplace_back(row, row + count);
  return 1;
}
int16_t no_plain_rows(void*, const uint8_t*, int16_t) { return quiltra::ST_READ_GIF; }

colour_rows read_colours(const bytes& png) {
  colour_rows out;
  auto input = std::make_unique<quiltra::gif_input>();
  quiltra::open_gif_memory(*input, png.data(), png.size());
  quiltra::row_consumer rows{&out, colour_begin, no_plain_rows};
  rows.begin_colours = colour_info;
  rows.take_colour_row = colour_row;
  EXPECT_EQ(quiltra::read_png_stream(*input, 32767, rows), quiltra::ST_OK);
  return out;
}

std::vector<std::vector<pixel_rgba>> plain_colours(const png_test::image& p) {
  const int channels = png_test::channels(p.colour_type);
  const uint32_t max = p.bit_depth == 16 ? 65535 : 255;
  const uint32_t scale = p.bit_depth < 8 ? 255 / ((1u << p.bit_depth) - 1) : 1;
  std::vector<std::vector<pixel_rgba>> rows(p.height);
  for (uint32_t y = 0; y < p.height; ++y) {
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint16_t* s = &p.samples[(static_cast<size_t>(y) * p.width + x) * channels];
      pixel_rgba c = 0;
      switch (p.colour_type) {
        case 0:
          c = quiltra::make_rgba(s[0] * scale, s[0] * scale, s[0] * scale, max);
          break;
        case 2:
          c = quiltra::make_rgba(s[0], s[1], s[2], max);
          break;
        case 3: {
          const size_t entries = p.palette.size() / 3;
          if (s[0] >= entries) {
            c = quiltra::make_rgba(0, 0, 0, 255);
            break;
          }
          const uint8_t* e = &p.palette[3 * s[0]];
          c = quiltra::make_rgba(e[0], e[1], e[2], s[0] < p.trns.size() ? p.trns[s[0]] : 255);
          break;
        }
        case 4:
          c = quiltra::make_rgba(s[0], s[0], s[0], s[1]);
          break;
        default:
          c = quiltra::make_rgba(s[0], s[1], s[2], s[3]);
          break;
      }
      rows[y].push_back(c);
    }
  }
  return rows;
}

}  // namespace

class every_format_in_colour : public testing::TestWithParam<format_case> {};

TEST_P(every_format_in_colour, colours_are_the_samples_at_their_precision) {
  const format_case c = GetParam();
  uint32_t seed = 99;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  png_test::image picture;
  picture.width = 11;
  picture.height = 9;
  picture.colour_type = c.type;
  picture.bit_depth = c.depth;
  const uint32_t top = 1u << c.depth;
  for (size_t i = 0; i < 11 * 9 * static_cast<size_t>(png_test::channels(c.type)); ++i) {
    picture.samples.push_back(static_cast<uint16_t>(next(top)));
  }
  if (c.type == 3) {
    // Fewer entries than indices, and some of them see-through.
    for (uint32_t i = 0; i < std::min(top - 1, 200u); ++i) {
      picture.palette.insert(picture.palette.end(), {static_cast<uint8_t>(next(256)),
                                                     static_cast<uint8_t>(next(256)),
                                                     static_cast<uint8_t>(next(256))});
    }
    picture.trns = {0, 128, 255};
    picture.trns.resize(std::min<size_t>(3, picture.palette.size() / 3));
  }
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "in order");
    picture.interlaced = interlaced;
    const colour_rows out = read_colours(png_test::encode(picture, 13));
    EXPECT_EQ(out.calls, (std::vector<std::string>{"image", "colours", "rows"}));
    EXPECT_EQ(out.depth, c.depth == 16 ? 16 : 8);
    EXPECT_EQ(out.rows, plain_colours(picture));
  }
}

// Rows of many pixels, rows whose samples repeat the row above, a row of
// two flat halves, and a top-left pixel that is opaque or fully
// transparent: the solid pixels are
// those whose colour, by a plain reading of the samples, differs from the
// top-left pixel's, every fully transparent pixel being one colour.
TEST_P(every_format, wide_and_repeated_rows_match_a_plain_reading) {
  const format_case c = GetParam();
  const bool alpha = c.type == 4 || c.type == 6;
  const uint16_t top = static_cast<uint16_t>((1u << c.depth) - 1);
  uint32_t seed = 7;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  // Few values, so that pixels often match the top-left one; alpha is 0,
  // faint or full.
  const uint16_t values[3] = {0, top, static_cast<uint16_t>(top / 2 + 1)};
  for (uint32_t width : {64u, 67u, 136u}) {
    for (bool clear_corner : {false, true}) {
      png_test::image picture;
      picture.width = width;
      picture.height = 12;
      picture.colour_type = c.type;
      picture.bit_depth = c.depth;
      const size_t channels = static_cast<size_t>(png_test::channels(c.type));
      for (uint32_t y = 0; y < picture.height; ++y) {
        if (y == 4) {
          // Flat: the top-left pixel's samples on the left half, one solid
          // colour on the right, so that whole stored bytes are alike.
          std::vector<uint16_t> solid(picture.samples.begin(),
                                      picture.samples.begin() + static_cast<long>(channels));
          if (c.type == 3) {
            solid[0] = c.depth == 1 ? 1 - solid[0] : 2;
          } else {
            solid[0] = solid[0] == top ? 0 : top;
            if (alpha) solid[channels - 1] = top;
          }
          for (uint32_t x = 0; x < width; ++x) {
            for (size_t k = 0; k < channels; ++k) {
              picture.samples.push_back(x < width / 2 ? picture.samples[k] : solid[k]);
            }
          }
          continue;
        }
        if (y % 3 == 2) {
          // The row above again, sample for sample.
          const auto above = picture.samples.end() - static_cast<long>(width * channels);
          picture.samples.insert(picture.samples.end(), above, above + static_cast<long>(width * channels));
          continue;
        }
        for (uint32_t x = 0; x < width; ++x) {
          for (size_t k = 0; k < channels; ++k) {
            const bool alpha_sample = alpha && k == channels - 1;
            uint16_t value = c.type == 3 ? static_cast<uint16_t>(next(std::min(4u, top + 1u)))
                             : alpha_sample ? (next(3) == 0 ? 0 : next(2) == 0 ? 1 : top)
                                            : values[next(3)];
            if (x == 0 && y == 0 && alpha_sample) value = clear_corner ? 0 : top;
            if (x == 0 && y == 0 && c.type == 3) value = clear_corner ? 1 : 0;
            picture.samples.push_back(value);
          }
        }
      }
      if (c.type == 3) {
        // Entries 0 and 3 share a colour, 1 is see-through, 2 nearly.
        picture.palette = {10, 20, 30, 99, 99, 99, 10, 20, 30, 10, 20, 30};
        picture.trns = {255, 0, 1};
        if (c.depth == 1) picture.palette.resize(6);
      }
      const auto colours = plain_colours(picture);
      auto key = [](pixel_rgba colour) {
        return quiltra::rgba_alpha(colour) == 0 ? pixel_rgba{0} : colour;
      };
      std::vector<std::string> expected;
      for (const auto& row : colours) {
        std::string text;
        for (pixel_rgba colour : row) text += key(colour) == key(colours[0][0]) ? '.' : '#';
        expected.push_back(text);
      }
      for (bool interlaced : {false, true}) {
        SCOPED_TRACE(testing::Message() << "width " << width << ", corner "
                                        << (clear_corner ? "clear" : "opaque") << ", interlaced "
                                        << interlaced);
        picture.interlaced = interlaced;
        const decoded out = read(png_test::encode(picture, 100));
        EXPECT_EQ(out.status, quiltra::ST_OK);
        EXPECT_EQ(out.rows, expected);
        // A consumer that takes repeated rows gets the lines like the line
        // above as such (an interlaced image's rows come from its passes,
        // none of them repeated), and the same rows.
        const decoded told = read(png_test::encode(picture, 100), 32767, -1, true);
        EXPECT_EQ(told.status, quiltra::ST_OK);
        EXPECT_EQ(told.rows, expected);
        const std::vector<int> like_above =
            interlaced ? std::vector<int>{} : std::vector<int>{2, 5, 8, 11};
        EXPECT_EQ(told.repeated, like_above);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(png, every_format_in_colour,
                         testing::ValuesIn(every_format_case),
                         [](const testing::TestParamInfo<format_case>& info) {
                           return "type" + std::to_string(info.param.type) + "_depth" +
                                  std::to_string(info.param.depth);
                         });
