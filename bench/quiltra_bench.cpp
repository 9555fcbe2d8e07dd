// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the decoder and of whole conversions, each next to giflib's
// decode of the same bytes in memory, ending with one table of the results.
//
//   quiltra_bench [--images=DIR] [--corpus=DIR] [Google Benchmark flags]
//
// --images holds photo256.gif, logo16.gif and bw2.gif, --corpus the GIF
// corpus, of which three pictures are decoded; without them only the
// generated pictures are measured. wuffs joins giflib when it is built in.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench_pictures.h"
#include "driver/conversion.h"
#include "giflib_decode.h"
#include "shapes/chopper.h"
#include "wuffs_bench.h"

namespace {

using quiltra_bench::bench_picture;

int16_t take_nothing(void*, const uint8_t*, int16_t) { return 1; }

// The first image's sizes and a hash of its rows, from our reader.
struct image_check {
  int width = 0;
  int height = 0;
  uint64_t hash = quiltra_bench::hash_start;
};

void note_sizes(void* context, int16_t width, int16_t height) {
  auto& check = *static_cast<image_check*>(context);
  check.width = width;
  check.height = height;
}

int16_t hash_row(void* context, const uint8_t* row, int16_t count) {
  auto& check = *static_cast<image_check*>(context);
  check.hash = quiltra_bench::hash_pixels(check.hash, row, static_cast<size_t>(count));
  return 1;
}

// Takes the picture's sizes from a decode of it; false, with the reason,
// when it does not decode or giflib sees other pixels.
bool check_picture(bench_picture& picture, std::string& why) {
  auto input = std::make_unique<quiltra::gif_input>();
  auto reader = std::make_unique<quiltra::gif_reader_state>();
  quiltra::open_gif_memory(*input, picture.gif.data(), picture.gif.size());
  image_check check;
  const quiltra::row_consumer rows{&check, note_sizes, hash_row};
  if (quiltra::read_gif_stream(*reader, *input, rows) < 0 || check.width == 0) {
    why = "does not decode";
    return false;
  }
  if (quiltra_bench::giflib_pixel_hash(picture.gif.data(), picture.gif.size()) != check.hash) {
    why = "decodes to other pixels than giflib gives";
    return false;
  }
  picture.width = check.width;
  picture.height = check.height;
  return quiltra_bench::wuffs_check(picture, check.hash, why);
}

void run_giflib(benchmark::State& state, const bench_picture& picture) {
  std::vector<uint8_t> row;
  for (auto _ : state) {
    const long pixels =
        quiltra_bench::giflib_decode_first_image(picture.gif.data(), picture.gif.size(), row);
    if (pixels != static_cast<long>(picture.width) * picture.height) {
      state.SkipWithError("giflib could not decode the picture");
      return;
    }
    benchmark::DoNotOptimize(row.data());
  }
}

// The reader and the decoder, the rows going nowhere.
void run_decode(benchmark::State& state, const bench_picture& picture) {
  auto input = std::make_unique<quiltra::gif_input>();
  const quiltra::row_consumer rows{nullptr, nullptr, take_nothing};
  for (auto _ : state) {
    auto reader = std::make_unique<quiltra::gif_reader_state>();
    quiltra::open_gif_memory(*input, picture.gif.data(), picture.gif.size());
    if (quiltra::read_gif_stream(*reader, *input, rows) < 0) {
      state.SkipWithError("the picture did not decode");
      return;
    }
  }
}

void begin_shapes(void* context, int16_t width, int16_t height) {
  quiltra::start_scene_extents(*static_cast<quiltra::shape_state*>(context), width, height);
}

int16_t chop_row(void* context, const uint8_t* row, int16_t count) {
  return quiltra::chop_scan_line(*static_cast<quiltra::shape_state*>(context), row, count);
}

// The reading phase alone: the rows go to the chopper, as in a conversion,
// and no scene is written.
void run_chop(benchmark::State& state, const bench_picture& picture) {
  auto input = std::make_unique<quiltra::gif_input>();
  for (auto _ : state) {
    auto reader = std::make_unique<quiltra::gif_reader_state>();
    auto shapes = std::make_unique<quiltra::shape_state>();
    const quiltra::row_consumer rows{shapes.get(), begin_shapes, chop_row};
    quiltra::open_gif_memory(*input, picture.gif.data(), picture.gif.size());
    if (quiltra::read_gif_stream(*reader, *input, rows) < 0) {
      state.SkipWithError("the picture did not chop");
      return;
    }
  }
}

// Everything the program does between opening and closing the files, the
// scene going to a string that keeps its capacity.
void run_convert(benchmark::State& state, const bench_picture& picture,
                 quiltra::run_settings settings) {
  auto input = std::make_unique<quiltra::gif_input>();
  auto out = std::make_unique<quiltra::scene_output>();
  std::string scene;
  size_t scene_size = 0;
  for (auto _ : state) {
    auto run = std::make_unique<quiltra::conversion_run>();
    run->settings = settings;
    scene.clear();
    quiltra::open_gif_memory(*input, picture.gif.data(), picture.gif.size());
    quiltra::open_scene_memory(*out, &scene);
    if (quiltra::run_conversion(*run, *input, *out, quiltra::console{nullptr, nullptr}) < 0) {
      state.SkipWithError("the conversion failed");
      return;
    }
    quiltra::flush_scene_output(*out);
    scene_size = scene.size();
  }
  benchmark::DoNotOptimize(scene_size);
}

// What one table row is made of: the benchmarks it reads, by name (empty
// for none).
struct table_row {
  std::string label;
  const bench_picture* picture;
  std::string giflib, wuffs, decode, chop, convert;
  bool per_row;  // show the conversion's time per row
};

// The console output as usual, then the table.
class table_reporter : public benchmark::ConsoleReporter {
 public:
  explicit table_reporter(std::vector<table_row> rows)
      : ConsoleReporter(OO_Tabular), rows_(std::move(rows)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // With repetitions the fastest stands for the case: on a shared
      // machine the others mostly measure the neighbours.
      const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
      if (run.run_type == Run::RT_Aggregate && !fastest) continue;
      const std::string name = run.run_name.function_name;
      if (!fastest && fastest_.count(name) != 0) continue;
      if (fastest) fastest_.insert(name);
      seconds_[name] =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const char* form = "%-16s %-10s %7s %7s %17s %6s %17s %6s %6s %8s\n";
    std::printf("\nMP/s: million pixels a second; (Nx): against giflib on the same bytes;\n"
                "/wuffs: our decode's speed against wuffs';\n"
                "chop, conv: time of the reading phase with the chopper, and of the whole\n"
                "conversion, against our decode alone.\n\n");
    std::printf(form, "case", "size", "giflib", "wuffs", "decode", "/wuffs", "convert", "chop",
                "conv", "ns/row");
    std::printf(form, "", "", "MP/s", "MP/s", "MP/s (x giflib)", "", "MP/s (x giflib)", "/dec",
                "/dec", "convert");
    for (const table_row& row : rows_) {
      const double pixels = static_cast<double>(row.picture->width) * row.picture->height;
      const double giflib = time_of(row.giflib), wuffs = time_of(row.wuffs),
                   decode = time_of(row.decode),
                   chop = time_of(row.chop), convert = time_of(row.convert);
      const std::string size =
          std::to_string(row.picture->width) + "x" + std::to_string(row.picture->height);
      std::printf(form, row.label.c_str(), size.c_str(), rate(pixels, giflib).c_str(),
                  rate(pixels, wuffs).c_str(), rate_and_ratio(pixels, decode, giflib).c_str(),
                  ratio(wuffs, decode).c_str(),
                  rate_and_ratio(pixels, convert, giflib).c_str(), ratio(chop, decode).c_str(),
                  ratio(convert, decode).c_str(),
                  row.per_row && convert > 0
                      ? format("%.0f", convert * 1e9 / row.picture->height).c_str()
                      : "-");
    }
  }

 private:
  double time_of(const std::string& name) const {
    auto it = seconds_.find(name);
    return name.empty() || it == seconds_.end() ? 0.0 : it->second;
  }
  static std::string format(const char* form, double value) {
    char text[32];
    std::snprintf(text, sizeof text, form, value);
    return text;
  }
  static std::string rate(double pixels, double seconds) {
    return seconds > 0 ? format("%.0f", pixels / seconds / 1e6) : "-";
  }
  static std::string ratio(double seconds, double base) {
    return seconds > 0 && base > 0 ? format("%.2f", seconds / base) : "-";
  }
  static std::string rate_and_ratio(double pixels, double seconds, double giflib) {
    if (seconds <= 0) return "-";
    std::string text = rate(pixels, seconds);
    if (giflib > 0) text += " (" + format("%.1fx", giflib / seconds) + ")";
    return text;
  }

  std::vector<table_row> rows_;
  std::map<std::string, double> seconds_;
  std::set<std::string> fastest_;  // cases with repetitions
};

}  // namespace

int main(int argc, char** argv) {
  std::string images, corpus;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--images=", 9) == 0) {
      images = argv[i] + 9;
    } else if (std::strncmp(argv[i], "--corpus=", 9) == 0) {
      corpus = argv[i] + 9;
    } else {
      args.push_back(argv[i]);
    }
  }
  int arg_count = static_cast<int>(args.size());
  benchmark::Initialize(&arg_count, args.data());
  if (benchmark::ReportUnrecognizedArguments(arg_count, args.data())) return 1;

  // Registered benchmarks keep pointers to these.
  static std::vector<std::unique_ptr<bench_picture>> pictures;
  std::vector<table_row> table;
  auto add = [](const std::string& name, auto&&... args) {
    benchmark::RegisterBenchmark(name.c_str(), args...)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", [](const std::vector<double>& v) {
          return *std::min_element(v.begin(), v.end());
        });
    return name;
  };
  // giflib and our decoder on every picture; the chopper and whole
  // conversions on the generated ones.
  auto add_picture = [&](bench_picture picture, bool convert) {
    std::string why;
    if (!check_picture(picture, why)) {
      std::printf("%s %s: skipped\n", picture.name.c_str(), why.c_str());
      return false;
    }
    pictures.push_back(std::make_unique<bench_picture>(std::move(picture)));
    const bench_picture& p = *pictures.back();
    table_row row{p.name, &p, add("giflib/" + p.name, run_giflib, std::cref(p)),
                  "", add("decode/" + p.name, run_decode, std::cref(p)), "", "", false};
    if (quiltra_bench::wuffs_built) {
      row.wuffs = add("wuffs/" + p.name, quiltra_bench::run_wuffs, std::cref(p));
    }
    if (convert) {
      row.chop = add("chop/" + p.name, run_chop, std::cref(p));
      row.convert = add("convert/" + p.name, run_convert, std::cref(p), quiltra::run_settings{});
    }
    table.push_back(row);
    return true;
  };

  if (images.empty()) {
    std::printf("no --images=DIR: the bench images are skipped\n");
  } else {
    for (const char* file : {"photo256.gif", "logo16.gif", "bw2.gif"}) {
      bench_picture picture{file, 0, 0, {}};
      if (!quiltra_bench::read_file(images + "/" + file, picture.gif)) {
        std::printf("%s/%s is missing: skipped\n", images.c_str(), file);
        continue;
      }
      add_picture(std::move(picture), false);
    }
  }

  // Corpus pictures where strings are of middle length: line art, a phone
  // screenshot, a one-bit picture.
  const std::pair<const char*, const char*> corpus_pictures[] = {
      {"libgd--gif_bug000498.gif", "map"},
      {"image-gif--benches_note.gif", "screenshot"},
      {"qalle2-pygif--wolf1bit.gif", "wolf1bit"}};
  for (const auto& [file, label] : corpus_pictures) {
    bench_picture picture{label, 0, 0, {}};
    if (corpus.empty() || !quiltra_bench::read_file(corpus + "/" + file, picture.gif)) {
      std::printf("corpus picture %s is missing: skipped\n", file);
      continue;
    }
    add_picture(std::move(picture), false);
  }

  if (add_picture(quiltra_bench::line_art_picture(), true)) {
    table_row with_options = table.back();
    with_options.label += " /N /S2";
    with_options.convert = add("convert/line-art /N /S2", run_convert,
                               std::cref(*with_options.picture), quiltra::run_settings{2, 1});
    table.push_back(with_options);
  }
  for (int rows : {2048, 4096, 8192, 32767}) {
    if (add_picture(quiltra_bench::stripes_picture(rows), true)) table.back().per_row = true;
  }

  table_reporter reporter(std::move(table));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
