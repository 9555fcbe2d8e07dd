// SPDX-License-Identifier: GPL-3.0-or-later
// The shared corpus of real and broken GIF files, three ways: the rows our
// decoder delivers against giflib's pixels, whole conversions checked as
// the fuzzer checks them, and the built program run on every file. Also
// the fuzzer's regression inputs in tests/crashers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "conversion_check.h"
#include "driver/messages.h"
#include "gif/gif_reader.h"
#include "support/corpus.h"
#include "support/in_process.h"
#include "support/program_runner.h"

#if QUILTRA_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

bytes read_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(file), {});
}

std::vector<fs::path> files_in(const fs::path& directory, const std::string& extension) {
  std::vector<fs::path> files;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(directory, ignored)) {
    if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension)) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The corpus's files, or a skip when it is not there.
#define CORPUS_OR_SKIP(files) \
  QUILTRA_CORPUS_FILES_OR_SKIP(files, quiltra_test::gif_corpus(), ".gif")

#if QUILTRA_HAVE_GIFLIB

// The rows our reader delivers, through read_gif_stream.
struct our_image {
  int16_t status = 0;
  bool began = false;
  int width = 0;
  int height = 0;
  std::vector<bytes> rows;
};

void begin_image(void* context, int16_t width, int16_t height) {
  auto& image = *static_cast<our_image*>(context);
  image.began = true;
  image.width = width;
  image.height = height;
}

int16_t take_row(void* context, const uint8_t* row, int16_t count) {
  static_cast<our_image*>(context)->rows.emplace_back(row, row + count);
  return 1;
}

our_image read_with_quiltra(const bytes& gif, const quiltra::run_limits& limits) {
  our_image image;
  auto reader = std::make_unique<quiltra::gif_reader_state>();
  reader->limits = limits;
  auto input = std::make_unique<quiltra::gif_input>();
  quiltra::open_gif_memory(*input, gif.data(), gif.size());
  image.status = quiltra::read_gif_stream(*reader, *input, {&image, begin_image, take_row});
  return image;
}

// giflib's first image in display order: DGifOpenFileName, the records up
// to the first image descriptor, DGifGetLine for every row.
struct giflib_image {
  bool decoded = false;  // no error up to the last row (or the trailer)
  std::string error;
  bool has_image = false;
  int width = 0;
  int height = 0;
  std::vector<bytes> rows;
};

giflib_image read_with_giflib(const fs::path& path) {
  giflib_image image;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  // DGifOpenFileName gives no error code for a short screen descriptor.
  auto error_text = [](int code) {
    const char* text = code != 0 ? GifErrorString(code) : nullptr;
    return std::string(text != nullptr ? text : "screen descriptor");
  };
  if (gif == nullptr) {
    image.error = error_text(error);
    return image;
  }
  auto fail = [&] { image.error = error_text(gif->Error); };
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
      fail();
      break;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
        fail();
        break;
      }
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) break;
      }
      if (block != nullptr || gif->Error != 0) {
        fail();
        break;
      }
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) {
        fail();
        break;
      }
      image.has_image = true;
      image.width = gif->Image.Width;
      image.height = gif->Image.Height;
      // Stored order to display order: the passes start at rows 0, 4, 2, 1
      // and step by 8, 8, 4, 2.
      std::vector<int> display;
      if (gif->Image.Interlace) {
        for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
          for (int y = start; y < image.height; y += step) display.push_back(y);
        }
      } else {
        for (int y = 0; y < image.height; ++y) display.push_back(y);
      }
      image.rows.resize(static_cast<size_t>(image.height));
      bytes line(static_cast<size_t>(image.width));
      bool whole = true;
      for (int y : display) {
        if (DGifGetLine(gif, line.data(), image.width) == GIF_ERROR) {
          fail();
          whole = false;
          break;
        }
        image.rows[static_cast<size_t>(y)] = line;
      }
      image.decoded = whole;
      // Our reader delivers an interlaced image as solid (1) and background
      // (0) pixels, against the first pixel.
      if (gif->Image.Interlace && whole && image.width > 0 && image.height > 0) {
        const uint8_t background = image.rows[0][0];
        for (bytes& row : image.rows) {
          for (uint8_t& pixel : row) pixel = pixel != background;
        }
      }
      break;
    } else if (type == TERMINATE_RECORD_TYPE) {
      image.decoded = true;
      break;
    }
  }
  DGifCloseFile(gif, &error);
  return image;
}

// Files on which giflib and our reader part ways on purpose. giflib
// decodes the first kind and we do not, or deliver other rows; giflib
// rejects the second kind and we convert it. Files refused only for the
// DKB scene's limits (a screen wider than 2048, no global colour table)
// are read for the other scene kinds, as giflib reads them.
struct deliberate_difference {
  const char* file;
  int16_t status;      // what read_gif_stream gives with the DKB limits
  int16_t pov_status;  // and with the others' (as_giflib: no difference there)
  const char* reason;
};

constexpr int16_t converts = quiltra::ST_OK;
constexpr int16_t short_row = 1;  // converted, the last row cut short by an end code
constexpr int16_t as_giflib = 2;  // the same rows as giflib's
constexpr int16_t too_large = quiltra::ST_TOO_LARGE;
constexpr int16_t read_error = quiltra::ST_READ_GIF;

const deliberate_difference differences[] = {
    // giflib decodes the first image; we refuse the file.
    {"gen-imagemagick--wide-4096x4.gif", too_large, as_giflib, "logical screen 4096 wide"},
    {"gen-pillow--wide-3000x3.gif", too_large, as_giflib, "logical screen 3000 wide"},
    {"pygif--max-width.gif", too_large, too_large, "logical screen 65535 wide"},
    {"pygif--max-size.gif", too_large, too_large,
     "logical screen 65535 wide (giflib finds no image)"},
    {"pygif--max-height.gif", too_large, too_large, "an image 65535 high, above 32767"},
    {"image-gif--tests_crashtest_issue-96-small-codesize.gif", read_error, read_error,
     "no global colour table (and an image of width and height 0)"},
    {"image-gif--tests_samples_sample_big.gif", read_error, as_giflib,
     "no global colour table, a local one only"},
    {"libgd--gif_gif_nocolormaps.gif", read_error, as_giflib, "no colour table at all"},
    {"libnsgif--ns-afl-gif_id_000373_src_000371_op_havoc_rep_2.gif", read_error, read_error,
     "no global colour table (and an image 0 high)"},
    {"pillow--iss634.gif", read_error, as_giflib, "no global colour table, a local one only"},
    {"pillow--no_palette.gif", read_error, as_giflib, "no colour table at all"},
    {"pillow--no_palette_after_rgb.gif", read_error, as_giflib,
     "no global colour table, a local one only"},
    {"pygif--high-color.gif", read_error, as_giflib, "no global colour table, local ones only"},
    {"pygif--no-global-color-table.gif", read_error, as_giflib,
     "no global colour table, a local one only"},
    {"wuffs--artificial-gif_empty-palette.gif", read_error, as_giflib,
     "no global colour table, an empty local one"},
    {"libgd--gif_gif-conformance_invalid_zero_dimensions.gif", read_error, read_error,
     "an image of width and height 0"},
    {"wuffs--artificial-gif_zero-width-frame.gif", read_error, read_error,
     "an image of width and height 0"},
    {"image-gif--tests_samples_set_hsts.gif", quiltra::ST_BAD_CODE_SIZE, quiltra::ST_BAD_CODE_SIZE,
     "LZW code size 1"},
    {"gdk-pixbuf--circular-table.gif", read_error, read_error,
     "corrupt codes follow table entries left from before a clear code, whose prefixes loop; "
     "giflib empties its table at a clear code and reads on"},
    // Both decode it, to other pixels.
    {"wuffs--muybridge.gif", converts, converts,
     "no clear code before the first code, which then makes a table entry (prefix 0) as the "
     "classic decoder did; giflib makes none, so later strings differ"},
    // giflib rejects the first image; we convert it.
    {"dkbtrace--colortes.gif", short_row, short_row,
     "an end code two pixels early: the last row is short"},
    {"wuffs--artificial-gif_pixel-data-not-enough.gif", short_row, short_row,
     "an end code before the image is complete: the last row is short"},
    {"wuffs--artificial-gif_pixel-data-none.gif", converts, converts,
     "an end code before any pixel: no row at all"},
    {"pygif--invalid-code.gif", converts, converts,
     "a code above the next free one, decoded tolerantly"},
    {"gdk-pixbuf--test-images_fail_invalid.4.gif", short_row, short_row,
     "corrupt codes decoded tolerantly, then an early end code"},
    {"libnsgif--ns-afl-gif_id_000648_src_000642_op_havoc_rep_2.gif", converts, converts,
     "corrupt codes decoded tolerantly"},
};

const deliberate_difference* difference_for(const std::string& name) {
  for (const auto& d : differences) {
    if (name == d.file) return &d;
  }
  return nullptr;
}

// Where the two readers part: empty when they agree on success or failure
// and, on success, on the image's size and every pixel.
std::string compare(const giflib_image& theirs, const our_image& ours) {
  if (!theirs.decoded) {
    return ours.status >= 0 ? "giflib fails (" + theirs.error + "), we convert" : "";
  }
  if (ours.status < 0) return "giflib decodes, we fail";
  if (theirs.has_image != ours.began) return "only one of the two finds an image";
  if (!theirs.has_image) return "";
  if (ours.width != theirs.width || ours.height != theirs.height) return "other image size";
  if (ours.rows.size() != theirs.rows.size()) {
    return "we deliver " + std::to_string(ours.rows.size()) + " rows of " +
           std::to_string(theirs.rows.size());
  }
  for (size_t y = 0; y < ours.rows.size(); ++y) {
    if (ours.rows[y] != theirs.rows[y]) return "row " + std::to_string(y) + " differs";
  }
  return "";
}

TEST(corpus, rows_match_giflib) {
  CORPUS_OR_SKIP(files);
  // The DKB scene's limits, then the other scene kinds'.
  const struct {
    const char* name;
    quiltra::run_limits limits;
    bool pov;
  } sides[] = {{"DKB", quiltra::dkb_limits, false}, {"POV-Ray", quiltra::modern_limits, true}};
  for (const auto& side : sides) {
    SCOPED_TRACE(side.name);
    int giflib_decodes = 0;
    int rows_agree = 0;
    for (const fs::path& path : files) {
      const std::string name = path.filename().string();
      SCOPED_TRACE(name);
      const giflib_image theirs = read_with_giflib(path);
      const our_image ours = read_with_quiltra(read_bytes(path), side.limits);
      const deliberate_difference* listed = difference_for(name);
      const int16_t listed_status =
          listed == nullptr ? as_giflib : side.pov ? listed->pov_status : listed->status;

      const std::string disagreement = compare(theirs, ours);
      if (theirs.decoded) {
        ++giflib_decodes;
        if (disagreement.empty()) ++rows_agree;
      }
      if (listed_status != as_giflib) {
        EXPECT_NE(disagreement, "") << "listed as a difference (" << listed->reason
                                    << ") but agrees";
        EXPECT_EQ(ours.status, listed_status) << listed->reason;
      } else {
        EXPECT_EQ(disagreement, "") << "our status " << ours.status;
      }
    }
    std::printf(
        "%s limits: %zu corpus files; giflib decodes the first image of %d, and our rows equal "
        "its on %d\n",
        side.name, files.size(), giflib_decodes, rows_agree);
  }
}

#else

TEST(corpus, rows_match_giflib) { GTEST_SKIP() << "built without giflib (libgif-dev)"; }

#endif

// Whole conversions in memory under the fuzzer's invariants, with and
// without nesting and smoothing, in both languages: every file converts or
// fails with one of the program's statuses, and never crashes.
TEST(corpus, every_file_converts_or_fails_cleanly) {
  CORPUS_OR_SKIP(files);
  using quiltra::scene_language;
  const quiltra_check::fuzz_options option_sets[] = {
      {{0, 0}, scene_language::dkb}, {{2, 1}, scene_language::dkb}, {{1, 1}, scene_language::pov}};
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    const bytes gif = read_bytes(path);
    for (const auto& [settings, language] : option_sets) {
      const quiltra_check::verdict result =
          quiltra_check::check_conversion(gif.data(), gif.size(), settings, language);
      EXPECT_EQ(result.failure, "")
          << "/S" << settings.smooth_level << (settings.nested_bounds ? " /N" : "")
          << (language == scene_language::pov ? ", POV-Ray" : "");
    }
  }
}

// The fuzzer's regression inputs: the first byte picks the options, as in
// the fuzz target, the rest is the GIF.
TEST(corpus, crashers_stay_fixed) {
  const std::vector<fs::path> files = files_in(fs::path(QUILTRA_SOURCE_DIR) / "tests/crashers", "");
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    const bytes input = read_bytes(path);
    ASSERT_FALSE(input.empty());
    const quiltra_check::fuzz_options options = quiltra_check::options_from_byte(input[0]);
    const quiltra_check::verdict result = quiltra_check::check_conversion(
        input.data() + 1, input.size() - 1, options.settings, options.language,
        quiltra_check::model_from_byte(input[0]));
    EXPECT_EQ(result.failure, "");
  }
}

// The built program on every file: a scene exists exactly when the exit
// status is 0, it is the scene of the in-memory conversion, and no
// temporary file is left either way.
TEST(corpus, the_program_leaves_a_scene_only_after_success) {
  CORPUS_OR_SKIP(files);
  const quiltra_test::scratch_dir scratch("quiltra-corpus");
  ASSERT_FALSE(scratch.dir().empty());
  const fs::path directory = scratch.dir();
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].filename().string());
    const bool nested = i % 2 == 1;  // half of the runs with /S1 /N
    std::vector<std::string> arguments{files[i].string(), "out.dat"};
    if (nested) arguments.insert(arguments.begin(), {"/S1", "/N"});
    // The exit status, or 128 plus the signal that ended the run.
    const quiltra_test::outcome ran = quiltra_test::run_program(arguments, directory.string());
    const int status = ran.exit_code >= 0 ? ran.exit_code : 128 + ran.signal_number;
    ASSERT_TRUE(status == 0 || status == 255) << "exit status " << status;
    const std::vector<fs::path> left = files_in(directory, "");
    if (status == 0) {
      ASSERT_EQ(left, std::vector<fs::path>{directory / "out.dat"});
      const bytes scene = read_bytes(directory / "out.dat");
      EXPECT_EQ(std::string(scene.begin(), scene.end()),
                quiltra_test::scene_of(
                    read_bytes(files[i]),
                    {static_cast<int16_t>(nested), static_cast<int16_t>(nested)}));
      fs::remove(directory / "out.dat");
    } else {
      ASSERT_TRUE(left.empty()) << left.front();
    }
  }
}

}  // namespace
