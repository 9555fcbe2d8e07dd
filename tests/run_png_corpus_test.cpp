// SPDX-License-Identifier: GPL-3.0-or-later
// The shared corpus of real and broken PNG files: the solid pixels our
// reader delivers against an independent decode by libpng, whole
// conversions checked as the fuzzer checks them, and the program run on
// every file that fails.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "conversion_check.h"
#include "driver/conversion.h"
#include "support/corpus.h"
#include "support/in_process.h"
#include "support/program_runner.h"

#if QUILTRA_HAVE_LIBPNG
#include <png.h>
#endif

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;
using quiltra::scene_language;

bytes read_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(file), {});
}

// One line of MANIFEST.tsv.
struct entry {
  std::string file;
  uint64_t width = 0;
  bool libspng_ok = false;
  long solid_pixels = -1;  // from the manifest's own decode; -1 when it failed
};

const fs::path corpus_dir = quiltra_test::png_corpus().path;

std::vector<entry> manifest() {
  std::ifstream in(corpus_dir / "MANIFEST.tsv");
  std::vector<entry> entries;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (fields.size() < 11) continue;
    entry e;
    e.file = fields[0];
    e.width = fields[3] == "-" ? 0 : std::stoull(fields[3]);
    e.libspng_ok = fields[10] == "ok";
    if (fields.size() > 12 && !fields[12].empty()) e.solid_pixels = std::stol(fields[12]);
    entries.push_back(e);
  }
  return entries;
}

// A corpus that a setting names must be there; the default one may be
// missing, as in a clone of its own.
#define MANIFEST_OR_SKIP(entries)                                                          \
  const std::vector<entry> entries = manifest();                                           \
  if (entries.empty()) {                                                                   \
    const quiltra_test::corpus_folder corpus = quiltra_test::png_corpus();                 \
    if (corpus.named) FAIL() << corpus.setting << " names " << corpus.path << ", with no manifest"; \
    GTEST_SKIP() << "no corpus in " << corpus.path << " (set " << corpus.setting           \
                 << " to run this test)";                                                  \
  }

// Files libspng decodes that we refuse on purpose: the CRC of their last
// image data chunk does not match, which libspng's whole-image decode does
// not check but ours does, as libpng does.
const std::map<std::string, const char*> refused_on_purpose = {
    {"image-png--bugfixes_x_interlaced_chck.png", "IDAT CRC mismatch"},
    {"libpng--testpngs_crashers_badcrc.png", "IDAT CRC mismatch"},
    {"pngsuite--xcsn0g01.png", "IDAT CRC mismatch"},
};

// The rows our reader delivers, 0 and 1 per pixel.
struct rows_read {
  int16_t status = 0;
  std::vector<bytes> rows;
};

void ignore_begin(void*, int16_t, int16_t) {}
int16_t keep_row(void* context, const uint8_t* row, int16_t count) {
  static_cast<rows_read*>(context)->rows.emplace_back(row, row + count);
  return 1;
}

rows_read read_with_quiltra(const bytes& png) {
  rows_read out;
  auto reader = std::make_unique<quiltra::gif_reader_state>();
  auto input = std::make_unique<quiltra::gif_input>();
  quiltra::open_gif_memory(*input, png.data(), png.size());
  const quiltra::row_consumer rows{&out, ignore_begin, keep_row};
  out.status = quiltra::read_picture(*reader, *input, quiltra::detect_picture_format(*input),
                                     quiltra::limits_for(scene_language::pov), rows);
  return out;
}

#if QUILTRA_HAVE_LIBPNG

struct memory_source {
  const bytes* data;
  size_t at;
};

void read_memory(png_structp png, png_bytep out, png_size_t length) {
  auto& source = *static_cast<memory_source*>(png_get_io_ptr(png));
  if (length > source.data->size() - source.at) png_error(png, "end of file");
  std::copy_n(source.data->data() + source.at, length, out);
  source.at += length;
}

void quiet(png_structp, png_const_charp) {}

// libpng's decode expanded to RGBA at the file's bit depth, each pixel
// reduced to solid or not by the same rule: unlike the top-left pixel, and
// every fully transparent pixel one colour. Empty when libpng fails.
std::vector<bytes> solid_by_libpng(const bytes& file) {
  std::vector<bytes> solid;
  std::vector<bytes> image;
  std::vector<png_bytep> pointers;
  memory_source source{&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
  }
  png_set_read_fn(png, &source, read_memory);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  const int type = png_get_color_type(png, info);
  if ((type & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const size_t pixel = png_get_bit_depth(png, info) == 16 ? 8 : 4;
  image.assign(height, bytes(png_get_rowbytes(png, info)));
  for (bytes& row : image) pointers.push_back(row.data());
  png_read_image(png, pointers.data());
  png_destroy_read_struct(&png, &info, nullptr);

  auto transparent = [&](const uint8_t* p) { return pixel == 4 ? p[3] == 0 : (p[6] | p[7]) == 0; };
  const uint8_t* top_left = image[0].data();
  for (const bytes& row : image) {
    bytes& out = solid.emplace_back(width);
    for (png_uint_32 x = 0; x < width; ++x) {
      const uint8_t* p = row.data() + x * pixel;
      const bool same =
          transparent(p) && transparent(top_left)
              ? true
              : !transparent(p) && !transparent(top_left) && std::equal(p, p + pixel, top_left);
      out[x] = same ? 0 : 1;
    }
  }
  return solid;
}

#endif

long count_solid(const std::vector<bytes>& rows) {
  long count = 0;
  for (const bytes& row : rows) count += std::count(row.begin(), row.end(), 1);
  return count;
}

// Every file libspng decodes gives the solid pixels the manifest counts;
// every other one fails.
TEST(png_corpus, solid_pixels_match_the_manifest) {
  MANIFEST_OR_SKIP(entries);
  for (const entry& e : entries) {
    SCOPED_TRACE(e.file);
    const rows_read ours = read_with_quiltra(read_bytes(corpus_dir / e.file));
    if (!e.libspng_ok || refused_on_purpose.count(e.file) != 0) {
      EXPECT_LT(ours.status, 0);
      continue;
    }
    ASSERT_EQ(ours.status, quiltra::ST_OK);
    EXPECT_EQ(count_solid(ours.rows), e.solid_pixels);
  }
}

// And the very pixels of an independent decode by libpng, a dependency of
// this case alone.
TEST(png_corpus, solid_pixels_agree_with_libpng) {
#if !QUILTRA_HAVE_LIBPNG
  GTEST_SKIP() << "libpng not found (Debian libpng-dev): no independent decode to compare with";
#else
  MANIFEST_OR_SKIP(entries);
  int compared = 0;
  for (const entry& e : entries) {
    SCOPED_TRACE(e.file);
    if (!e.libspng_ok || refused_on_purpose.count(e.file) != 0) continue;
    const bytes file = read_bytes(corpus_dir / e.file);
    const rows_read ours = read_with_quiltra(file);
    ASSERT_EQ(ours.status, quiltra::ST_OK);
    const std::vector<bytes> theirs = solid_by_libpng(file);
    if (theirs.empty()) continue;  // libpng refuses it (none of the files above)
    EXPECT_TRUE(ours.rows == theirs);
    ++compared;
  }
  EXPECT_GT(compared, 250);
#endif
}

// Whole conversions of every file, at /S0 in DKB text and at /S1 /N in
// POV-Ray text, hold the fuzzer's invariants: the rectangles cover exactly
// the delivered solid pixels. A file libspng decodes converts, or stops
// only where the limits say so.
TEST(png_corpus, conversions_hold_the_invariants) {
  MANIFEST_OR_SKIP(entries);
  for (const entry& e : entries) {
    SCOPED_TRACE(e.file);
    const bytes file = read_bytes(corpus_dir / e.file);
    for (const scene_language language : {scene_language::dkb, scene_language::pov}) {
      const quiltra::run_settings settings = language == scene_language::dkb
                                                 ? quiltra::run_settings{0, 0}
                                                 : quiltra::run_settings{1, 1};
      const quiltra_check::verdict result =
          quiltra_check::check_conversion(file.data(), file.size(), settings, language);
      EXPECT_EQ(result.failure, "");
      if (!e.libspng_ok || refused_on_purpose.count(e.file) != 0) {
        EXPECT_LT(result.status, 0);
      } else if (result.status < 0) {
        const bool too_wide = language == scene_language::dkb && e.width > 2048;
        EXPECT_TRUE(result.status == quiltra::ST_TOO_COMPLEX ||
                    (too_wide && result.status == quiltra::ST_TOO_LARGE))
            << result.status;
      }
    }
  }
}

// The program on every file that fails: its message, exit status 255, and
// no scene file or temporary file left; an existing scene file is kept.
TEST(png_corpus, failing_files_fail_cleanly) {
  MANIFEST_OR_SKIP(entries);
  quiltra_test::scratch_dir scratch("quiltra-png-corpus");
  ASSERT_FALSE(scratch.dir().empty());
  scratch.write("kept.dat", std::string("old scene\n"));
  int failing = 0;
  for (const entry& e : entries) {
    if (e.libspng_ok && refused_on_purpose.count(e.file) == 0) continue;
    SCOPED_TRACE(e.file);
    const std::string input = (corpus_dir / e.file).string();
    const quiltra_test::outcome result = scratch.run({input, "out.dat"});
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_NE(result.console.find("Error: "), std::string::npos);
    EXPECT_EQ(scratch.entries(), (quiltra_test::names{"kept.dat"}));
    EXPECT_EQ(scratch.run({input, "kept.dat"}).exit_code, 255);
    EXPECT_EQ(scratch.read("kept.dat"), "old scene\n");
    ++failing;
  }
  EXPECT_GT(failing, 40);
}

}  // namespace
