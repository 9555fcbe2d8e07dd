// SPDX-License-Identifier: GPL-3.0-or-later
// PNG input through the whole program: the format comes from the first
// bytes, the messages name it, a PNG gives the scene of a GIF with the same
// solid pixels, and a PNG that fails leaves nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/messages.h"
#include "support/console_texts.h"
#include "support/gif_builder.h"
#include "support/in_process.h"
#include "support/png_builder.h"
#include "support/program_runner.h"

namespace {

using gif_test::bytes;
using quiltra::scene_language;
using quiltra_test::banner;
using quiltra_test::names;
using quiltra_test::outcome;
using quiltra_test::scene_of;

const std::string reading_png = "Reading and chopping png file...\n";
// The console is compared whole, so these lines must keep the program's exact wording and
// spelling. They fit DKB scenes only.
const std::string png_success = banner + reading_png +
                                "Determining bound areas with nesting...\n"
                                "Writting DKB lines to output file...\n"
                                "\nSuccessful conversion\n";

// Index 0 is the background, and it must hold the top-left corner: a pixel is solid when it
// differs from that one. rgba_png relies on the same meaning of 0.
const bytes pixels = gif_test::picture({
    "..........",
    ".11111..3.",
    ".1...1..2.",
    ".11111....",
    ".1....4...",
    ".1.....22.",
    "..........",
});

// The same pixels as an RGBA picture on a transparent background whose
// leftover colour varies, and every other colour opaque.
bytes rgba_png(bool interlaced) {
  png_test::image picture;
  picture.width = 10;
  picture.height = 7;
  picture.colour_type = 6;
  picture.interlaced = interlaced;
  // Fully transparent pixels count as one colour whatever their red, green and blue, so the red
  // that runs with i from 0 to 69 must not make any background pixel solid. The opaque reds are 40
  // for index 1 up to 160 for index 4, within 8 bits.
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint16_t p = pixels[i];
    if (p == 0) {
      picture.samples.insert(picture.samples.end(), {static_cast<uint16_t>(i % 256), 7, 0, 0});
    } else {
      picture.samples.insert(picture.samples.end(), {static_cast<uint16_t>(40 * p), 0, 0, 255});
    }
  }
  return png_test::encode(picture);
}

TEST(png_scene, a_png_gives_the_scene_of_a_gif_with_the_same_solid_pixels) {
  const bytes gif = gif_test::simple_gif(10, 7, pixels, 3);
  const struct {
    quiltra::run_settings settings;
    scene_language language;
  } runs[] = {
      {{0, 0}, scene_language::dkb},
      {{1, 1}, scene_language::dkb},
      {{2, 0}, scene_language::pov},
  };
  const std::vector<bytes> pngs = {png_test::palette_png(10, 7, pixels),
                                   png_test::palette_png(10, 7, pixels, true), rgba_png(false),
                                   rgba_png(true)};
  for (const auto& run : runs) {
    // The GIF's scene is the reference for all the PNG encodings under the same settings, so a
    // difference points at the PNG reading and not at the later steps.
    const std::string expected = scene_of(gif, run.settings, run.language);
    for (size_t k = 0; k < pngs.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "png " << k << ", /S" << run.settings.smooth_level);
      const quiltra_test::converted result =
          quiltra_test::convert(pngs[k], run.settings, run.language);
      EXPECT_EQ(result.status, quiltra::ST_OK);
      // Without this check, equal scenes alone would not show that the input was taken as a PNG.
      EXPECT_EQ(result.run->format, quiltra::picture_format::png);
      EXPECT_EQ(result.scene, expected);
    }
  }
}

class png_program : public quiltra_test::scratch_test {
 protected:
  png_program() : scratch_test("quiltra-png") {}
};

// The extension plays no part, in either direction.
TEST_F(png_program, the_first_bytes_tell_the_format) {
  const bytes png = png_test::palette_png(10, 7, pixels);
  const bytes gif = gif_test::simple_gif(10, 7, pixels, 3);
  // The names are swapped on purpose: the PNG bytes go under .gif and the GIF bytes under .png.
  // The console text then tells which format was recognised.
  write("picture.gif", png);
  write("picture.png", gif);
  outcome result = run({"/S1", "picture.gif", "a.dat"});
  EXPECT_EQ(result.console, png_success);
  EXPECT_EQ(result.exit_code, 0);
  result = run({"/S1", "picture.png", "b.dat"});
  EXPECT_EQ(result.console, quiltra_test::success);
  EXPECT_EQ(read("a.dat"), read("b.dat"));
  EXPECT_EQ(read("a.dat"), scene_of(png, {1, 0}));
}

// A picture larger than the 64 KiB the program reads at a time.
TEST_F(png_program, a_large_file_converts_as_in_memory) {
  png_test::image picture;
  picture.width = 300;
  picture.height = 300;
  picture.colour_type = 2;
  for (uint32_t y = 0; y < 300; ++y) {
    for (uint32_t x = 0; x < 300; ++x) {
      // Tiles of 30 by 30 pixels form diagonal bands: x = 0, y = 0 gives 200, x = 30, y = 0 gives
      // 0, and x = 90, y = 0 gives 200 again. The blue sample differs between odd and even rows,
      // so odd rows never match the top-left pixel.
      const uint16_t v = (x / 30 + y / 30) % 3 == 0 ? 200 : 0;
      picture.samples.insert(picture.samples.end(), {v, 0, static_cast<uint16_t>(y % 2)});
    }
  }
  const bytes png = png_test::encode(picture, 5000);
  // More than 200000 bytes take at least four reads of 64 KiB, since three cover 196608. A smaller
  // file would weaken the case without failing it.
  ASSERT_GT(png.size(), 200000u);
  write("big.png", png);
  const outcome result = run({"/N", "big.png", "big.pov"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(read("big.pov"), scene_of(png, {0, 1}, scene_language::pov));
}

bytes with_bad_idat_crc(bytes png) {
  // IEND takes the last 12 bytes (length, type and CRC, with no data), so the byte before it is at
  // size - 13. This holds only while the last IDAT comes directly before IEND.
  png[png.size() - 13] ^= 1;  // the last byte of the last IDAT's CRC
  return png;
}

// One row with every sample 0 has no solid pixel, so only the width can make it fail.
bytes wide_png(uint32_t width) {
  png_test::image picture;
  picture.width = width;
  picture.samples.assign(width, 0);
  return png_test::encode(picture);
}

TEST_F(png_program, reading_failures_name_the_png_and_leave_nothing) {
  // Solid and background pixels alternate along rows and columns: i = 1 and i = 100 give 1, i =
  // 101 gives 0. Half of the 8000 pixels are solid and no two share a side, which makes 4000
  // separate shapes.
  bytes checkerboard_pixels(100 * 80);
  for (size_t i = 0; i < checkerboard_pixels.size(); ++i)
    checkerboard_pixels[i] = (i % 100 + i / 100) % 2;
  const bytes good = png_test::palette_png(10, 7, pixels);
  // The scene's extension picks the width limit, so 2049 fails for out.dat, while the end of this
  // case converts the same width to out.pov.
  const struct {
    const char* what;
    bytes png;
    std::string scene;
    const char* message;
  } cases[] = {
      {"cut in the image data", bytes(good.begin(), good.begin() + 60), "out.dat",
       "Error: Error reading png file\n"},
      {"a CRC mismatch in the last image data", with_bad_idat_crc(good), "out.dat",
       "Error: Error reading png file\n"},
      {"the signature alone", bytes(std::begin(png_test::signature), std::end(png_test::signature)),
       "out.dat", "Error: Error reading png file\n"},
      {"2049 wide in a DKB scene", wide_png(2049), "out.dat",
       "Error: png image to large to process\n"},
      {"32768 wide in a POV-Ray scene", wide_png(32768), "out.pov",
       "Error: png image to large to process\n"},
      {"4000 shapes", png_test::palette_png(100, 80, checkerboard_pixels), "out.dat",
       "Error: The png file is too complex\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("in.png", c.png);
    write("old.dat", "old scene\n");
    const outcome result = run({"/N", "in.png", c.scene});
    EXPECT_EQ(result.console, banner + reading_png + c.message);
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(entries(), (names{"in.png", "old.dat"}));
    // The second run aims at an existing scene, which must survive the failure. Its .dat name
    // makes it a DKB run even for the 32768 wide row, which is over that limit too.
    const outcome kept = run({"in.png", "old.dat"});
    EXPECT_EQ(kept.exit_code, 255);
    EXPECT_EQ(read("old.dat"), "old scene\n");
  }
  // 2049 wide is fine for POV-Ray.
  write("in.png", wide_png(2049));
  EXPECT_EQ(run({"in.png", "out.pov"}).exit_code, 0);
}

// The bundled examples, one GIF and one RGBA PNG of the same word, give one
// scene.
TEST(png_scene, the_bundled_examples_give_one_scene) {
  const std::string dir = std::string(QUILTRA_SOURCE_DIR) + "/examples/";
  const std::string gif_text = quiltra_test::read_file(dir + "quiltra.gif");
  const std::string png_text = quiltra_test::read_file(dir + "quiltra.png");
  // Two examples that could not be read might otherwise compare equal and let the case pass.
  ASSERT_FALSE(gif_text.empty());
  ASSERT_FALSE(png_text.empty());
  const bytes gif_bytes(gif_text.begin(), gif_text.end());
  const bytes png_bytes(png_text.begin(), png_text.end());
  EXPECT_EQ(scene_of(png_bytes, {1, 1}), scene_of(gif_bytes, {1, 1}));
  EXPECT_EQ(scene_of(png_bytes, {1, 0}, scene_language::pov),
            scene_of(gif_bytes, {1, 0}, scene_language::pov));
}

// Data that inflates far beyond the file: text chunks are kept by libspng
// only up to its chunk limits, and the image data is decoded a row at a
// time (one bit per pixel for Adam7), whatever the height.
TEST_F(png_program, inflated_data_stays_within_bounds) {
  // The sanitizers' shadow memory makes the resident set meaningless.
  write("tiny.png", png_test::palette_png(10, 7, pixels));
  // A tiny picture sets the baseline: if even this run peaks at 8 MiB or more, peak_below checks
  // nothing and only the exit codes and messages count.
  const bool measured = run({"tiny.png", "out.dat"}).peak_kib < 8 * 1024;
  auto peak_below = [measured](const outcome& result, long mib) {
    if (measured) {
      EXPECT_LT(result.peak_kib, mib * 1024);
    }
  };
  auto text_png = [](size_t text_bytes) {
    png_test::image picture;
    picture.samples = {0};
    // A zTXt chunk holds a keyword, a zero byte that ends it, the compression method 0 and then
    // the zlib stream.
    bytes ztxt = {'k', 0, 0};
    const bytes text = png_test::zlib_repeated('a', text_bytes);
    ztxt.insert(ztxt.end(), text.begin(), text.end());
    picture.before_palette = png_test::chunk("zTXt", ztxt);
    return png_test::encode(picture);
  };
  write("text.png", text_png(size_t{4} << 20));
  outcome result = run({"text.png", "out.dat"});
  EXPECT_EQ(result.exit_code, 0);
  peak_below(result, 16);
  write("text.png", text_png(size_t{64} << 20));
  result = run({"text.png", "out.dat"});
  EXPECT_EQ(result.console, banner + reading_png + "Error: Error reading png file\n");
  peak_below(result, 24);  // libspng keeps at most 16 MiB of text

  // 32767 x 1024 grey pixels, all 0, in a file of a quarter MiB.
  constexpr uint32_t width = 32767;
  constexpr uint32_t height = 1024;
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced);
    size_t raw = 0;  // the scanlines' bytes, filter bytes included
    if (!interlaced) {
      // Each scanline has a filter byte before its pixels: 1024 * 32768 is exactly 32 MiB.
      raw = size_t{height} * (width + 1);
    } else {
      // Start offsets and steps of the seven Adam7 passes. Each pass is stored as a smaller
      // picture with its own filter bytes, its rows and columns rounded up: the first has 128 rows
      // of 1 + 4096 bytes.
      const uint32_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
      const uint32_t dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
      for (int pass = 0; pass < 7; ++pass) {
        raw += size_t{(height - y0[pass] + dy[pass] - 1) / dy[pass]} *
               (1 + (width - x0[pass] + dx[pass] - 1) / dx[pass]);
      }
    }
    bytes png(std::begin(png_test::signature), std::end(png_test::signature));
    // The header bytes spell out width 0x7FFF and height 0x0400, then 8 bits of grey, so they must
    // change together with the two constants above.
    const bytes ihdr = png_test::chunk(
        "IHDR", {0, 0, 0x7F, 0xFF, 0, 0, 4, 0, 8, 0, 0, 0, static_cast<uint8_t>(interlaced)});
    // Zero serves both as filter type none and as a grey sample, so one repeated byte makes valid
    // scanlines, provided raw is the exact count.
    const bytes idat = png_test::chunk("IDAT", png_test::zlib_repeated(0, raw));
    const bytes iend = png_test::chunk("IEND", {});
    for (const bytes* part : {&ihdr, &idat, &iend})
      png.insert(png.end(), part->begin(), part->end());
    ASSERT_LT(png.size(), 300000u);
    write("tall.png", png);
    result = run({"tall.png", "out.pov"});
    EXPECT_EQ(result.exit_code, 0);
    // One bit per pixel comes to just under 4 MiB, which the integer division cuts to 3, so the
    // interlaced limit is 11 MiB. A whole byte per pixel would need 32 MiB and fail.
    peak_below(result, interlaced ? 8 + width * height / 8 / (1 << 20) : 8);
  }
}

TEST(png_status, messages_name_the_format) {
  // Running out of memory has nothing to do with the format, so that row expects the same text
  // twice.
  const struct {
    int16_t status;
    const char* gif;
    const char* png;
  } cases[] = {
      {quiltra::ST_READ_GIF, "Error: Error reading gif file\n", "Error: Error reading png file\n"},
      {quiltra::ST_TOO_LARGE, "Error: gif image to large to process\n",
       "Error: png image to large to process\n"},
      {quiltra::ST_TOO_COMPLEX, "Error: The gif file is too complex\n",
       "Error: The png file is too complex\n"},
      {quiltra::ST_NO_MEMORY, "Error: Out of memory\n", "Error: Out of memory\n"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(quiltra::status_message(c.status, quiltra::picture_format::gif), c.gif);
    EXPECT_STREQ(quiltra::status_message(c.status, quiltra::picture_format::png), c.png);
  }
}

}  // namespace
