// SPDX-License-Identifier: GPL-3.0-or-later
// Whole conversions in-process with the options that decide what is solid
// and the colours: the silhouette and every part against a plain
// computation from the pixels the test wrote, for GIFs and PNGs of every
// kind that matters, each checked to the pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/row_consumer.h"
#include "driver/messages.h"
#include "pixels/colour_math.h"
#include "shapes/parts.h"
#include "support/corpus.h"
#include "support/gif_builder.h"
#include "support/in_process.h"
#include "support/lettering.h"
#include "support/plain_regions.h"
#include "support/png_builder.h"
#include "support/random_pictures.h"

namespace {

using quiltra::make_rgba;
using quiltra::model_settings;
using quiltra::pixel_rgba;
using quiltra::scene_language;
using quiltra_test::text_grid;

// A picture as the test wrote it: each pixel's colour at the file's
// precision and, for a GIF, its palette index.
struct test_picture {
  std::string name;
  int width = 0;
  int height = 0;
  int depth = 8;
  std::vector<pixel_rgba> colour;
  std::vector<int> index;  // a GIF's; empty for a PNG
  std::vector<uint8_t> file;
  int rows_read = -1;  // rows the data reaches, when it ends early; the others are never solid

  size_t at(int x, int y) const { return static_cast<size_t>(y) * width + x; }
};

// A GIF of these indices with this palette (0xRRGGBB), in the global table
// or a local one (then the global table is another, which must not count),
// the transparent index of a graphic control extension, interlaced or not.
struct gif_form {
  bool local = false;
  int transparent = -1;
  bool interlaced = false;
};

test_picture gif_picture(std::string name, const std::vector<std::string>& rows,
                         const std::map<char, int>& index_of, const std::vector<uint32_t>& palette,
                         gif_form form = {}) {
  test_picture p;
  p.name = std::move(name);
  p.width = static_cast<int>(rows[0].size());
  p.height = static_cast<int>(rows.size());
  gif_test::bytes pixels;
  for (const std::string& row : rows) {
    for (char c : row) {
      const int i = index_of.at(c);
      pixels.push_back(static_cast<uint8_t>(i));
      p.index.push_back(i);
      const uint32_t rgb = i < static_cast<int>(palette.size()) ? palette[i] : 0;
      p.colour.push_back(make_rgba(rgb >> 16, rgb >> 8 & 0xff, rgb & 0xff, i == form.transparent ? 0 : 255));
    }
  }
  int bits = 1;
  while ((1u << bits) < palette.size()) ++bits;
  gif_test::bytes table;
  for (int i = 0; i < (1 << bits); ++i) {
    const uint32_t rgb = i < static_cast<int>(palette.size()) ? palette[i] : 0;
    table.insert(table.end(), {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                               static_cast<uint8_t>(rgb)});
  }
  gif_test::gif_builder gif;
  if (form.local) {
    // A global table of other colours, which the local one replaces.
    gif.header("GIF89a", p.width, p.height, 0x80 | (bits - 1));
    gif_test::bytes other(table.size(), 0x77);
    gif.raw(other);
  } else {
    gif.header("GIF89a", p.width, p.height, 0x80 | (bits - 1)).raw(table);
  }
  if (form.transparent >= 0) {
    gif.extension(0xF9, {1, 0, 0, static_cast<uint8_t>(form.transparent)});
  }
  const int flags = (form.interlaced ? 0x40 : 0) | (form.local ? 0x80 | (bits - 1) : 0);
  gif.image_descriptor(p.width, p.height, flags);
  if (form.local) gif.raw(table);
  const int code_size = std::max(2, bits);
  gif.image_pixels(code_size, form.interlaced ? gif_test::interlace_rows(pixels, p.width, p.height)
                                              : pixels);
  p.file = gif.trailer().build();
  return p;
}

// A PNG of these samples; the colours the test expects follow from them.
test_picture png_picture(std::string name, const png_test::image& image) {
  test_picture p;
  p.name = std::move(name);
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.depth = image.bit_depth == 16 ? 16 : 8;
  const int channels = png_test::channels(image.colour_type);
  const uint32_t max = image.bit_depth == 16 ? 65535 : 255;
  for (size_t i = 0; i < image.width * image.height; ++i) {
    const uint16_t* s = &image.samples[i * channels];
    switch (image.colour_type) {
      case 0:
        p.colour.push_back(make_rgba(s[0], s[0], s[0], max));
        break;
      case 2:
        p.colour.push_back(make_rgba(s[0], s[1], s[2], max));
        break;
      case 3: {
        const uint8_t* e = &image.palette[3 * s[0]];
        p.colour.push_back(make_rgba(e[0], e[1], e[2], s[0] < image.trns.size() ? image.trns[s[0]] : 255));
        break;
      }
      case 4:
        p.colour.push_back(make_rgba(s[0], s[0], s[0], s[1]));
        break;
      default:
        p.colour.push_back(make_rgba(s[0], s[1], s[2], s[3]));
        break;
    }
  }
  p.file = png_test::encode(image);
  return p;
}

// What the run should make of the picture, worked out plainly.
struct expectation {
  text_grid solid;
  text_grid filled;  // despeckle's filled regions
  std::vector<uint32_t> part_colour;
  std::vector<uint32_t> part_pixels;
  std::vector<int> part_of;  // by pixel: -1 for none
  uint32_t background = 0xffffff;
};

uint32_t rgb8(const test_picture& p, size_t i) {
  const pixel_rgba c = p.colour[i];
  auto eight = [&](uint32_t v) { return p.depth == 16 ? (v + 128) / 257 : v; };
  return eight(quiltra::rgba_red(c)) << 16 | eight(quiltra::rgba_green(c)) << 8 |
         eight(quiltra::rgba_blue(c));
}

bool plain_solid(const test_picture& p, size_t i, const model_settings& m) {
  const pixel_rgba c = p.colour[i];
  if (m.has_threshold) {
    const double max = p.depth == 16 ? 65535.0 : 255.0;
    if (quiltra::rgba_alpha(c) < max / 2) return false;
    const double luminance = 0.2126 * (quiltra::rgba_red(c) / max) +
                             0.7152 * (quiltra::rgba_green(c) / max) +
                             0.0722 * (quiltra::rgba_blue(c) / max);
    return (luminance < m.threshold) != m.invert;
  }
  bool differs;
  if (!p.index.empty()) {
    differs = p.index[i] != p.index[0];
  } else {
    auto key = [](pixel_rgba k) { return quiltra::rgba_alpha(k) == 0 ? pixel_rgba{0} : k; };
    differs = key(c) != key(p.colour[0]);
  }
  return differs != m.invert;
}

expectation expect_of(const test_picture& p, const model_settings& m) {
  expectation e;
  e.solid.assign(p.height, std::string(p.width, '.'));
  for (int y = 0; y < (p.rows_read < 0 ? p.height : p.rows_read); ++y) {
    for (int x = 0; x < p.width; ++x) {
      if (plain_solid(p, p.at(x, y), m)) e.solid[y][x] = '#';
    }
  }
  e.filled.assign(p.height, std::string(p.width, '.'));
  if (m.despeckle > 1) {
    const quiltra_test::plain_despeckled d = quiltra_test::plain_despeckle(e.solid, m.despeckle);
    e.solid = d.after;
    e.filled = d.filled;
  }
  if (quiltra::rgba_alpha(p.colour[0]) != 0) e.background = rgb8(p, 0);
  e.part_of.assign(p.colour.size(), -1);
  if (!m.colours) return e;

  // The colours of the solid pixels that keep their own, most pixels first.
  std::map<uint32_t, uint32_t> count;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      if (e.solid[y][x] == '#' && e.filled[y][x] == '.') ++count[rgb8(p, p.at(x, y))];
    }
  }
  std::vector<std::pair<uint32_t, uint32_t>> ranked(count.begin(), count.end());
  auto before = [](const std::pair<uint32_t, uint32_t>& a, const std::pair<uint32_t, uint32_t>& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  };
  std::sort(ranked.begin(), ranked.end(), before);
  const size_t kept = m.colour_limit == 0 ? ranked.size() : std::min<size_t>(m.colour_limit, ranked.size());
  std::map<uint32_t, size_t> goes_to;  // colour -> kept rank
  std::vector<std::pair<uint32_t, uint32_t>> parts(ranked.begin(), ranked.begin() + kept);
  for (size_t r = 0; r < ranked.size(); ++r) {
    size_t best = r < kept ? r : 0;
    if (r >= kept) {
      const quiltra::oklab lab = quiltra::oklab_of(ranked[r].first);
      for (size_t k = 1; k < kept; ++k) {
        if (quiltra::oklab_distance(lab, quiltra::oklab_of(parts[k].first)) <
            quiltra::oklab_distance(lab, quiltra::oklab_of(parts[best].first))) {
          best = k;
        }
      }
      parts[best].second += ranked[r].second;
    }
    goes_to[ranked[r].first] = best;
  }
  // Parts in their order after the merge; then each filled region takes the
  // part that shares the most pixel sides with it, ties to the first.
  std::vector<size_t> order(kept);
  for (size_t k = 0; k < kept; ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return before(parts[a], parts[b]); });
  std::vector<size_t> rank(kept);
  for (size_t i = 0; i < kept; ++i) rank[order[i]] = i;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      if (e.solid[y][x] == '#' && e.filled[y][x] == '.') {
        e.part_of[p.at(x, y)] = static_cast<int>(goes_to[rgb8(p, p.at(x, y))]);
      }
    }
  }
  for (const auto& region : quiltra_test::plain_regions(e.filled, '#')) {
    std::vector<int> sides(kept, 0);
    for (auto [x, y] : region) {
      const int around[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& n : around) {
        if (n[0] < 0 || n[1] < 0 || n[0] >= p.width || n[1] >= p.height) continue;
        if (e.filled[n[1]][n[0]] == '#' || e.solid[n[1]][n[0]] == '.') continue;
        ++sides[e.part_of[p.at(n[0], n[1])]];
      }
    }
    size_t best = order[0];
    for (size_t i = 1; i < kept; ++i) {
      if (sides[order[i]] > sides[best]) best = order[i];
    }
    parts[best].second += static_cast<uint32_t>(region.size());
    for (auto [x, y] : region) e.part_of[p.at(x, y)] = static_cast<int>(best);
  }
  // The final order, by the pixels each part covers.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return before(parts[a], parts[b]); });
  for (size_t i = 0; i < kept; ++i) rank[order[i]] = i;
  for (int& part : e.part_of) {
    if (part >= 0) part = static_cast<int>(rank[part]);
  }
  for (size_t i = 0; i < kept; ++i) {
    e.part_colour.push_back(parts[order[i]].first);
    e.part_pixels.push_back(parts[order[i]].second);
  }
  return e;
}

// How many shapes of a centred table cover each pixel, put back where the
// silhouette's centring took them from.
std::vector<int> coverage(const quiltra::shape_table& shapes, const quiltra::shape_state& silhouette,
                          int width, int height, bool& outside) {
  std::vector<int> count(static_cast<size_t>(width) * height, 0);
  outside = false;
  for (uint32_t i = 0; i < shapes.shape_count; ++i) {
    const double w = shapes.width[i];
    const double h = shapes.height[i];
    const long left = std::lround(shapes.x[i] + double(silhouette.offset_x) - w * 0.5);
    const long last = std::lround(-(shapes.y[i] + double(silhouette.offset_y) + 1.0 - h * 0.5));
    const long top = last - static_cast<long>(h) + 1;
    for (long y = top; y <= last; ++y) {
      for (long x = left; x < left + static_cast<long>(w); ++x) {
        if (x < 0 || y < 0 || x >= width || y >= height) {
          outside = true;
          continue;
        }
        ++count[static_cast<size_t>(y) * width + x];
      }
    }
  }
  return count;
}

// Every pixel covered once where expected and nowhere else.
void expect_covers(const quiltra::shape_table& shapes, const quiltra::shape_state& silhouette,
                   const test_picture& p, const std::vector<bool>& wanted, const std::string& what) {
  bool outside = false;
  const std::vector<int> count = coverage(shapes, silhouette, p.width, p.height, outside);
  EXPECT_FALSE(outside) << what;
  int wrong = 0;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const int want = wanted[p.at(x, y)] ? 1 : 0;
      if (count[p.at(x, y)] != want && ++wrong <= 5) {
        ADD_FAILURE() << what << ": pixel " << x << ", " << y << " covered "
                      << count[p.at(x, y)] << " times, not " << want;
      }
    }
  }
}

// Converts p with m and checks the silhouette, the parts and the
// background colour against the plain computation.
void expect_conversion(const test_picture& p, const model_settings& m,
                       scene_language language = scene_language::pov) {
  SCOPED_TRACE(p.name);
  const expectation e = expect_of(p, m);
  const quiltra_test::converted run = quiltra_test::convert_with(p.file, m, language);
  ASSERT_GE(run.status, 0) << run.console;
  std::vector<bool> solid(p.colour.size());
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) solid[p.at(x, y)] = e.solid[y][x] == '#';
  }
  expect_covers(run.run->shapes.shapes, run.run->shapes, p, solid, "silhouette");
  const quiltra::colour_parts& parts = run.run->parts;
  if (!m.colours || !quiltra::carries_colours(language)) {
    EXPECT_EQ(parts.count, 0u);
    return;
  }
  EXPECT_EQ(parts.background, e.background);
  ASSERT_EQ(parts.count, e.part_colour.size());
  for (uint32_t k = 0; k < parts.count; ++k) {
    const quiltra::colour_part& part = parts.part[k];
    char name[7];
    std::snprintf(name, sizeof name, "%06x", e.part_colour[k]);
    EXPECT_EQ(part.colour, e.part_colour[k]) << "part " << k;
    EXPECT_STREQ(part.name, name);
    EXPECT_EQ(part.pixel_count, e.part_pixels[k]) << "part " << k;
    std::vector<bool> mine(p.colour.size());
    for (size_t i = 0; i < mine.size(); ++i) mine[i] = e.part_of[i] == static_cast<int>(k);
    expect_covers(*part.shapes, run.run->shapes, p, mine, std::string("part ") + name);
  }
}

model_settings colours(uint16_t limit = 0) {
  model_settings m{};
  m.colours = true;
  m.colour_limit = limit;
  return m;
}

// A drawing in four colours on white, in which a second entry of the
// background's colour (w) stands inside the drawing and the background
// index itself (.) recurs in the middle as holes; two entries of one red.
const std::vector<std::string> drawing = {
    "............",
    ".rrrRR..bbb.",
    ".rr..R.wwbb.",
    ".RRwwR.w.bb.",
    "...ggg.....k",
    "..gg.gg..kkk",
    "............",
};
const std::map<char, int> drawing_index = {{'.', 0}, {'r', 1}, {'R', 2}, {'b', 3},
                                           {'w', 4}, {'g', 5}, {'k', 6}};
const std::vector<uint32_t> drawing_palette = {0xffffff, 0xe02020, 0xe02020, 0x2040c0,
                                               0xffffff, 0x20a040, 0x101010};

std::vector<test_picture> multi_colour_gifs() {
  return {
      gif_picture("global table", drawing, drawing_index, drawing_palette),
      gif_picture("local table", drawing, drawing_index, drawing_palette, {true, -1, false}),
      gif_picture("interlaced", drawing, drawing_index, drawing_palette, {false, -1, true}),
      // The transparent black stays solid by today's rule, coloured black.
      gif_picture("transparent index", drawing, drawing_index, drawing_palette, {false, 6, false}),
      gif_picture("transparent background", drawing, drawing_index, drawing_palette,
                  {true, 0, true}),
  };
}

TEST(ColourConversion, MultiColourGifs) {
  for (const test_picture& p : multi_colour_gifs()) {
    expect_conversion(p, colours());
    expect_conversion(p, colours(), scene_language::obj);
    for (uint16_t limit : {1, 2, 3, 256}) expect_conversion(p, colours(limit));
  }
}

// PNGs: a palette with tRNS, RGB, RGBA with partly transparent edges (their
// colour is their RGB; only alpha 0 is the background), 16-bit samples
// rounded to 8 bits, and interlaced.
std::vector<test_picture> multi_colour_pngs() {
  std::vector<test_picture> out;
  png_test::image palette;
  palette.width = 12;
  palette.height = 7;
  palette.colour_type = 3;
  palette.palette = {255, 255, 255, 224, 32, 32, 224, 32, 32, 32, 64, 192, 0, 0, 0};
  palette.trns = {255, 255, 255, 255, 0};
  for (const std::string& row : drawing) {
    for (char c : row) {
      palette.samples.push_back(c == 'r' ? 1 : c == 'R' ? 2 : c == 'b' ? 3 : c == 'w' ? 4 : c == '.' ? 0 : 3);
    }
  }
  out.push_back(png_picture("palette", palette));
  palette.interlaced = true;
  out.push_back(png_picture("palette interlaced", palette));

  // RGB: stripes of close colours, some the same after nothing.
  png_test::image rgb;
  rgb.width = 9;
  rgb.height = 5;
  rgb.colour_type = 2;
  for (uint32_t y = 0; y < rgb.height; ++y) {
    for (uint32_t x = 0; x < rgb.width; ++x) {
      const bool ground = x == 0 || y == 0;
      rgb.samples.insert(rgb.samples.end(),
                         {static_cast<uint16_t>(ground ? 250 : 40 * (x % 3)), static_cast<uint16_t>(ground ? 250 : 60),
                          static_cast<uint16_t>(ground ? 250 : 10 * (y % 2))});
    }
  }
  out.push_back(png_picture("rgb", rgb));

  // RGBA: a disc whose edge fades out; alpha 0 all around, with leftover
  // colours that must not matter.
  png_test::image rgba;
  rgba.width = 14;
  rgba.height = 12;
  rgba.colour_type = 6;
  for (uint32_t y = 0; y < rgba.height; ++y) {
    for (uint32_t x = 0; x < rgba.width; ++x) {
      const double d = std::hypot(x - 6.5, y - 5.5);
      const int alpha = d < 3 ? 255 : d < 6 ? static_cast<int>(255 * (6 - d) / 3) : 0;
      const bool left = x < 7;
      rgba.samples.insert(rgba.samples.end(),
                          {static_cast<uint16_t>(left ? 200 : 20), static_cast<uint16_t>(alpha == 0 ? x * 9 : 90),
                           static_cast<uint16_t>(left ? 30 : 220), static_cast<uint16_t>(alpha)});
    }
  }
  out.push_back(png_picture("rgba with soft edges", rgba));
  rgba.interlaced = true;
  out.push_back(png_picture("rgba interlaced", rgba));

  // 16-bit: samples one unit apart are other colours to today's rule but
  // one colour once rounded; 257 k + 128 rounds down, + 129 up.
  png_test::image deep;
  deep.width = 6;
  deep.height = 3;
  deep.colour_type = 2;
  deep.bit_depth = 16;
  const uint16_t values[6] = {0, 257 * 40 + 128, 257 * 40 + 129, 257 * 40, 257 * 40 + 1, 65535};
  for (uint32_t y = 0; y < deep.height; ++y) {
    for (uint32_t x = 0; x < deep.width; ++x) {
      const uint16_t v = y == 0 && x == 0 ? 0 : values[(x + y) % 6];
      deep.samples.insert(deep.samples.end(), {v, static_cast<uint16_t>(65535 - v), 1000});
    }
  }
  out.push_back(png_picture("16-bit", deep));
  return out;
}

TEST(ColourConversion, MultiColourPngs) {
  for (const test_picture& p : multi_colour_pngs()) {
    expect_conversion(p, colours());
    for (uint16_t limit : {1, 2, 3}) expect_conversion(p, colours(limit));
  }
}

// The silhouette of a colour run is exactly the one of the run without
// colours, shape for shape, and the parts together cover it.
TEST(ColourConversion, PartsCoverTheSilhouetteOfTheClassicRun) {
  std::vector<test_picture> pictures = multi_colour_gifs();
  for (test_picture& p : multi_colour_pngs()) pictures.push_back(std::move(p));
  for (const test_picture& p : pictures) {
    SCOPED_TRACE(p.name);
    const quiltra_test::converted plain = quiltra_test::convert_with(p.file, model_settings{});
    const quiltra_test::converted coloured = quiltra_test::convert_with(p.file, colours());
    const quiltra::shape_table& a = plain.run->shapes.shapes;
    const quiltra::shape_table& b = coloured.run->shapes.shapes;
    ASSERT_EQ(a.shape_count, b.shape_count);
    for (uint32_t i = 0; i < a.shape_count; ++i) {
      EXPECT_EQ(a.width[i], b.width[i]);
      EXPECT_EQ(a.height[i], b.height[i]);
      EXPECT_EQ(a.x[i], b.x[i]);
      EXPECT_EQ(a.y[i], b.y[i]);
    }
    EXPECT_EQ(plain.run->shapes.picture_width, coloured.run->shapes.picture_width);
    EXPECT_EQ(plain.run->shapes.picture_height, coloured.run->shapes.picture_height);
  }
}

// A gradient of 300 colours: --colours alone fails with their number, as a
// failure of the reading; a limit merges them.
TEST(ColourConversion, MoreColoursThanPartsNeedALimit) {
  png_test::image ramp;
  ramp.width = 301;
  ramp.height = 2;
  ramp.colour_type = 2;
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 301; ++x) {
      ramp.samples.insert(ramp.samples.end(), {static_cast<uint16_t>(x % 256),
                                               static_cast<uint16_t>(x / 256 * 100), 7});
    }
  }
  const test_picture p = png_picture("ramp", ramp);
  const quiltra_test::converted failed = quiltra_test::convert_with(p.file, colours());
  EXPECT_EQ(failed.status, quiltra::ST_TOO_MANY_COLOURS);
  EXPECT_EQ(failed.run->parts.colours_found, 300u);
  EXPECT_EQ(quiltra::failure_message(failed.status, *failed.run),
            "Error: The picture has 300 colours: give --colours=K to merge them into K\n");
  EXPECT_EQ(failed.console, "Reading and chopping png file...\n");
  for (uint16_t limit : {1, 8, 256}) expect_conversion(p, colours(limit));
}

// --invert, --threshold and --despeckle, alone and together, with and
// without colours, against the plain rule: on lettering with stray pixels
// and pin holes, a grey scan, a light logo on a dark ground and a
// transparent PNG with soft edges; every scene kind, DKB included.
std::vector<test_picture> pictures_for_the_rules() {
  std::vector<test_picture> out;
  // Lettering: QUILT in the 5 x 7 font, specks around, holes in strokes.
  std::vector<std::string> rows(11, std::string(33, '.'));
  for (int letter = 0; letter < 5; ++letter) {
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 5; ++x) {
        if (quiltra_test::quiltra_glyphs[letter][y][x] == '#') rows[2 + y][2 + 6 * letter + x] = 'i';
      }
    }
  }
  for (auto [x, y] : {std::pair{0, 10}, {9, 0}, {31, 9}, {16, 10}, {17, 10}, {32, 0}}) rows[y][x] = 'i';
  rows[2 + 3][2] = 'h';   // a pin hole of the background's colour... in Q's side
  rows[2 + 1][2 + 4] = 'i';
  rows[2 + 4][2 + 6 * 1] = '.';  // a hole in U's left stroke
  out.push_back(gif_picture("lettering", rows, {{'.', 0}, {'i', 1}, {'h', 2}},
                            {0xf0f0f0, 0x202020, 0x808080}));

  // A grey scan: a ramp with noise, dark lettering over it.
  png_test::image scan;
  scan.width = 40;
  scan.height = 10;
  scan.colour_type = 0;
  uint32_t seed = 3;
  for (uint32_t y = 0; y < scan.height; ++y) {
    for (uint32_t x = 0; x < scan.width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>((seed >> 16) % 40) - 20;
      const bool ink = y > 2 && y < 7 && x % 7 < 3;
      scan.samples.push_back(static_cast<uint16_t>(std::clamp((ink ? 40 : 150 + static_cast<int>(x) * 2) + noise, 0, 255)));
    }
  }
  out.push_back(png_picture("grey scan", scan));
  scan.bit_depth = 16;
  for (uint16_t& s : scan.samples) s = static_cast<uint16_t>(s * 257 + (s % 7));
  out.push_back(png_picture("16-bit grey scan", scan));

  // A light logo on a dark ground: two light colours, and a dark speck.
  std::vector<std::string> logo = {
      "..............", ".LLLL...YYYY..", ".L..L...Y..Y..", ".LLLL.d.YYYY..",
      ".L......Y.....", ".L......Y.....", ".............."};
  out.push_back(gif_picture("light on dark", logo, {{'.', 0}, {'L', 1}, {'Y', 2}, {'d', 3}},
                            {0x101018, 0xf0f0e0, 0xf8e040, 0x181810}, {false, -1, true}));
  // The transparent PNG with soft edges from the colour pictures.
  for (test_picture& p : multi_colour_pngs()) {
    if (p.name == "rgba with soft edges") out.push_back(std::move(p));
  }
  return out;
}

TEST(ColourConversion, InvertThresholdAndDespeckle) {
  struct rule_case {
    const char* what;
    bool invert;
    double threshold;  // below 0: none
    uint32_t despeckle;
  };
  const rule_case cases[] = {
      {"invert", true, -1, 0},
      {"threshold 0.5", false, 0.5, 0},
      {"threshold 0.3 inverted", true, 0.3, 0},
      {"threshold 0", false, 0.0, 0},
      {"threshold 1", false, 1.0, 0},
      {"despeckle 2", false, -1, 2},
      {"despeckle 4", false, -1, 4},
      {"despeckle 30", false, -1, 30},
      {"invert despeckle 3", true, -1, 3},
      {"threshold 0.6 despeckle 5", false, 0.6, 5},
      {"threshold 0.6 inverted despeckle 3", true, 0.6, 3},
  };
  for (const test_picture& p : pictures_for_the_rules()) {
    for (const rule_case& c : cases) {
      SCOPED_TRACE(c.what);
      model_settings m{};
      m.invert = c.invert;
      m.has_threshold = c.threshold >= 0;
      m.threshold = c.threshold;
      m.despeckle = c.despeckle;
      for (scene_language language : {scene_language::dkb, scene_language::pov, scene_language::stl}) {
        expect_conversion(p, m, language);
      }
      m.colours = true;
      expect_conversion(p, m);
      m.colour_limit = 2;
      expect_conversion(p, m);
    }
  }
}

// A hole filled by --despeckle takes the colour of the part it shares the
// most pixel sides with: here red has three sides of the hole and blue
// one... and in a tie the part that comes first (more pixels) wins.
TEST(ColourConversion, AFilledHoleTakesItsNeighboursColour) {
  const std::map<char, int> index = {{'.', 0}, {'r', 1}, {'b', 2}};
  const std::vector<uint32_t> palette = {0xffffff, 0xff0000, 0x0000ff};
  const std::vector<test_picture> pictures = {
      gif_picture("three sides red", {".....", ".rrr.", ".r.b.", ".rrb.", "....."}, index, palette),
      gif_picture("a tie, blue has more", {"......", ".rrbb.", ".r..b.", ".rrbb.", ".bbbb.", "......"},
                  index, palette),
      gif_picture("a tie, red has more", {"......", ".rrbb.", ".r..b.", ".rrbb.", ".rrrr.", "......"},
                  index, palette),
  };
  model_settings m = colours();
  m.despeckle = 3;
  for (const test_picture& p : pictures) expect_conversion(p, m);
}

// An interlaced GIF whose data ends early: the pixels it does not supply
// take the first pixel's colour under every rule (background by today's,
// but solid under --invert, or under a threshold when that colour is dark),
// the rows below the last one it supplies are not there at all, and the
// silhouette is the same with colours and without.
TEST(ColourConversion, MissingPixelsOfAnInterlacedImageTakeTheFirstPixels) {
  const int width = 6;
  const int height = 10;
  // Stored rows 0, 8, 4 and half of 2 (display rows 0, 8, 4, 2), in dark
  // index 1 first, then white and red.
  const gif_test::bytes stored = {1, 1, 2, 2, 3, 1, 2, 1, 1, 3, 3, 2, 1, 2, 3, 3, 2, 1, 2, 3, 1};
  const std::vector<uint32_t> palette = {0x000000, 0x202020, 0xffffff, 0xe01010};
  gif_test::gif_builder gif;
  gif.header("GIF89a", width, height, 0x81);
  for (uint32_t c : palette) {
    gif.raw({static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
  }
  gif.image_descriptor(width, height, 0x40).image_pixels(2, stored).trailer();
  test_picture p;
  p.name = "interlaced, cut short";
  p.width = width;
  p.height = height;
  p.file = gif.build();
  // Display row y holds stored row: 0 -> 0, 8 -> 1, 4 -> 2, 2 -> 3, 6 -> 4,
  // the odd rows after.
  const int stored_of[10] = {0, 5, 3, 6, 2, 7, 4, 8, 1, 9};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t at = static_cast<size_t>(stored_of[y] * width + x);
      const int index = at < stored.size() ? stored[at] : stored[0];
      p.index.push_back(index);
      const uint32_t c = palette[index];
      p.colour.push_back(make_rgba(c >> 16, c >> 8 & 0xff, c & 0xff, 255));
    }
  }
  // Rows 0, 2, 4 and 8 have pixels supplied; row 9, below the last, is not
  // there.
  p.rows_read = 9;
  for (const model_settings& m : [] {
         std::vector<model_settings> models(4);
         models[0].invert = true;
         models[1].has_threshold = true;
         models[1].threshold = 0.5;
         models[2].has_threshold = models[2].invert = true;
         models[2].threshold = 0.5;
         models[3].despeckle = 2;
         return models;
       }()) {
    for (bool with_colours : {false, true}) {
      model_settings run_model = m;
      run_model.colours = with_colours;
      expect_conversion(p, run_model);
    }
  }
}

// Random pictures in random palettes (entries of one colour among them),
// GIF or PNG, interlaced or not, with random options, each checked to the
// pixel against the plain computation.
TEST(ColourConversion, RandomPicturesAndOptions) {
  std::mt19937 rng(99);
  auto below = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  for (int round = 0; round < 300; ++round) {
    const quiltra_test::pixel_picture pixels = quiltra_test::random_picture(rng);
    std::vector<uint32_t> palette(4);
    for (uint32_t& c : palette) c = below(3) == 0 ? 0x808080 * below(2) : rng() & 0xffffff;
    std::vector<std::string> rows(pixels.height, std::string(pixels.width, '0'));
    for (int y = 0; y < pixels.height; ++y) {
      for (int x = 0; x < pixels.width; ++x) {
        rows[y][x] = static_cast<char>('0' + pixels.pixels[static_cast<size_t>(y * pixels.width + x)]);
      }
    }
    test_picture p;
    const bool interlaced = below(3) == 0;
    if (below(2) == 0) {
      p = gif_picture("random gif", rows, {{'0', 0}, {'1', 1}, {'2', 2}, {'3', 3}}, palette,
                      {below(4) == 0, below(4) == 0 ? static_cast<int>(below(4)) : -1, interlaced});
    } else {
      png_test::image image;
      image.width = static_cast<uint32_t>(pixels.width);
      image.height = static_cast<uint32_t>(pixels.height);
      image.colour_type = 6;
      image.interlaced = interlaced;
      for (uint8_t v : pixels.pixels) {
        const uint32_t c = palette[v];
        image.samples.insert(image.samples.end(),
                             {static_cast<uint16_t>(c >> 16), static_cast<uint16_t>(c >> 8 & 0xff),
                              static_cast<uint16_t>(c & 0xff),
                              static_cast<uint16_t>(v == 3 ? below(256) : 255)});
      }
      p = png_picture("random png", image);
    }
    model_settings m{};
    m.colours = below(3) != 0;
    m.colour_limit = static_cast<uint16_t>(below(3) == 0 ? 1 + below(3) : 0);
    m.invert = below(4) == 0;
    m.has_threshold = below(4) == 0;
    m.threshold = below(101) / 100.0;
    m.despeckle = below(3) == 0 ? 2 + below(6) : 0;
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << pixels.width << " x "
                                    << pixels.height << (m.colours ? " colours" : "") << " limit "
                                    << m.colour_limit << (m.invert ? " invert" : "")
                                    << (m.has_threshold ? " threshold " : "")
                                    << (m.has_threshold ? std::to_string(m.threshold) : "")
                                    << " despeckle " << m.despeckle);
    expect_conversion(p, m);
    if (HasFailure()) return;
  }
}

// Every file of both corpora in colour, alone and with a despeckle: a run
// that the colours do not fail has the silhouette of the run without them,
// and its parts, each as many pixels as it says, cover that silhouette
// exactly once.
TEST(ColourConversion, CorporaInColour) {
  std::vector<std::filesystem::path> files;
  {
    QUILTRA_CORPUS_FILES_OR_SKIP(gifs, quiltra_test::gif_corpus(), ".gif");
    files = gifs;
  }
  {
    QUILTRA_CORPUS_FILES_OR_SKIP(pngs, quiltra_test::png_corpus(), ".png");
    files.insert(files.end(), pngs.begin(), pngs.end());
  }
  int converted = 0;
  for (const std::filesystem::path& path : files) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    SCOPED_TRACE(path.filename().string());
    const quiltra_test::converted plain = quiltra_test::convert_with(file, model_settings{});
    for (uint32_t despeckle : {0u, 3u}) {
      model_settings m = colours();
      m.despeckle = despeckle;
      const quiltra_test::converted run = quiltra_test::convert_with(file, m);
      ASSERT_TRUE(quiltra_test::known_status(run.status)) << run.status;
      if (run.status < 0) {
        // Only the colours may fail where the plain run did not.
        if (plain.status >= 0) {
          EXPECT_EQ(run.status, quiltra::ST_TOO_MANY_COLOURS);
        }
        continue;
      }
      ASSERT_GE(plain.status, 0);
      const quiltra::shape_state& silhouette = run.run->shapes;
      // The picture's pixels, as far as the shapes reach.
      int right = 0;
      int bottom = 0;
      auto reach = [&](const quiltra::shape_table& t) {
        for (uint32_t i = 0; i < t.shape_count; ++i) {
          right = std::max<int>(right, static_cast<int>(std::lround(t.x[i] + double(silhouette.offset_x) + t.width[i] * 0.5)));
          bottom = std::max<int>(bottom, static_cast<int>(std::lround(-(t.y[i] + double(silhouette.offset_y) + 1.0 - t.height[i] * 0.5))) + 1);
        }
      };
      reach(silhouette.shapes);
      bool outside = false;
      const std::vector<int> solid = coverage(silhouette.shapes, silhouette, right, bottom, outside);
      ASSERT_FALSE(outside);
      if (despeckle == 0) {
        const quiltra::shape_table& a = plain.run->shapes.shapes;
        const quiltra::shape_table& b = silhouette.shapes;
        ASSERT_EQ(a.shape_count, b.shape_count);
        for (uint32_t i = 0; i < a.shape_count; ++i) {
          ASSERT_TRUE(a.width[i] == b.width[i] && a.height[i] == b.height[i] && a.x[i] == b.x[i] &&
                      a.y[i] == b.y[i])
              << "shape " << i;
        }
      }
      std::vector<int> covered(solid.size(), 0);
      const quiltra::colour_parts& parts = run.run->parts;
      EXPECT_LE(parts.count, quiltra::max_parts);
      for (uint32_t k = 0; k < parts.count; ++k) {
        const std::vector<int> mine = coverage(*parts.part[k].shapes, silhouette, right, bottom, outside);
        ASSERT_FALSE(outside);
        uint32_t pixels = 0;
        for (size_t i = 0; i < mine.size(); ++i) {
          covered[i] += mine[i];
          pixels += static_cast<uint32_t>(mine[i]);
        }
        EXPECT_EQ(pixels, parts.part[k].pixel_count) << "part " << parts.part[k].name;
        if (k > 0) {
          EXPECT_GE(parts.part[k - 1].pixel_count, parts.part[k].pixel_count);
        }
      }
      ASSERT_EQ(covered, solid);
      for (int c : solid) ASSERT_LE(c, 1);
      ++converted;
    }
  }
  EXPECT_GT(converted, 0);
}

}  // namespace
