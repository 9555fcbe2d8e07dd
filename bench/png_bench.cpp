// SPDX-License-Identifier: GPL-3.0-or-later
// PNG decoding in memory, one thread: libspng decoding the file in its own
// format (SPNG_FMT_PNG) into one buffer, our PNG reader with the rows going
// nowhere, and the reading phase with the chopper as in a POV-Ray
// conversion; ending with one table of the results.
//
//   quiltra_png_bench file.png... [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <spng.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "common/status.h"
#include "png/png_reader.h"
#include "shapes/chopper.h"

namespace {

// One input file held in memory, so that no disk reading is timed. pixels is width times height
// from the PNG header, the basis of the MP/s figures.
struct png_picture {
  std::string name;
  std::vector<uint8_t> bytes;
  double pixels = 0;
};

// Drops the row and never touches the context, which is why run_read can pass a null one.
int16_t take_nothing(void*, const uint8_t*, int16_t) { return 1; }

// A context is made and freed in every iteration, so its set-up counts in the time. Each libspng
// step runs only if the one before returned 0, and the context is freed before the error is looked
// at, so a failure leaks nothing.
void run_spng(benchmark::State& state, const png_picture& picture) {
  std::vector<uint8_t> image;
  for (auto _ : state) {
    spng_ctx* ctx = spng_ctx_new(0);
    size_t size = 0;
    int error = spng_set_png_buffer(ctx, picture.bytes.data(), picture.bytes.size());
    if (error == 0) error = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size);
    if (error == 0) {
      // The buffer outlives the iterations: only the first one allocates and zero-fills it, later
      // ones find it at the right size.
      image.resize(size);
      error = spng_decode_image(ctx, image.data(), size, SPNG_FMT_PNG, 0);
    }
    spng_ctx_free(ctx);
    if (error != 0) {
      state.SkipWithError("libspng could not decode the picture");
      return;
    }
    benchmark::DoNotOptimize(image.data());
  }
}

// The reader's state is allocated once, outside the timed loop, and opened afresh on the same
// bytes for each iteration.
void run_read(benchmark::State& state, const png_picture& picture) {
  auto input = std::make_unique<quiltra::gif_input>();
  const quiltra::row_consumer rows{nullptr, nullptr, take_nothing};
  for (auto _ : state) {
    quiltra::open_gif_memory(*input, picture.bytes.data(), picture.bytes.size());
    if (quiltra::read_png_stream(*input, 32767, rows) < 0) {
      state.SkipWithError("the picture did not decode");
      return;
    }
  }
}

// The context must be the shape_state that run_chop puts in its row_consumer; the cast is
// unchecked.
void begin_shapes(void* context, int16_t width, int16_t height) {
  quiltra::start_scene_extents(*static_cast<quiltra::shape_state*>(context), width, height);
}

// Hands the chopper's status back unchanged, so that the reader gets it.
int16_t chop_row(void* context, const uint8_t* row, int16_t count) {
  return quiltra::chop_scan_line(*static_cast<quiltra::shape_state*>(context), row, count);
}

// Times decoding and chopping together, not the chopper alone. Each iteration starts with a new
// shape_state, so no shapes carry over from the last; allocating and freeing it is timed too.
void run_chop(benchmark::State& state, const png_picture& picture) {
  auto input = std::make_unique<quiltra::gif_input>();
  for (auto _ : state) {
    auto shapes = std::make_unique<quiltra::shape_state>();
    shapes->limits = quiltra::limits_for(quiltra::scene_language::pov);
    const quiltra::row_consumer rows{shapes.get(), begin_shapes, chop_row};
    quiltra::open_gif_memory(*input, picture.bytes.data(), picture.bytes.size());
    if (quiltra::read_png_stream(*input, 32767, rows) < 0) {
      state.SkipWithError("the picture did not chop");
      return;
    }
  }
}

// The console output as usual, then the table: the fastest run of each
// case when there are repetitions.
class table_reporter : public benchmark::ConsoleReporter {
 public:
  explicit table_reporter(const std::vector<std::unique_ptr<png_picture>>& pictures)
      : pictures_(pictures) {}

  // Stores one time per case. Without repetitions that is the plain run. With them, say 9, 7 and 8
  // ms, each plain run overwrites the one before until the "min" aggregate puts 7 in; after that
  // no plain run may replace it. Failed runs are skipped, leaving the case without a time.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
      if (run.run_type == Run::RT_Aggregate && !fastest) continue;
      // The name as registered, without the aggregate's suffix, so plain runs and aggregates share
      // a key, the one time_of looks up.
      const std::string name = run.run_name.function_name;
      if (!fastest && seconds_.count(name) != 0 && fastest_[name]) continue;
      fastest_[name] = fastest;
      // The adjusted time is in the run's own unit: 12 ms divided by the multiplier 1000 is stored
      // as 0.012 s.
      seconds_[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nMP/s: million pixels a second; read, chop: against libspng's decode\n\n");
    const char* form = "%-32s %9s %9s %7s %9s %7s\n";
    std::printf(form, "picture", "libspng", "read", "/spng", "chop", "/spng");
    for (const auto& picture : pictures_) {
      const double spng = time_of("spng/" + picture->name);
      const double read = time_of("read/" + picture->name);
      const double chop = time_of("chop/" + picture->name);
      std::printf(form, picture->name.c_str(), rate(picture->pixels, spng).c_str(),
                  rate(picture->pixels, read).c_str(), ratio(read, spng).c_str(),
                  rate(picture->pixels, chop).c_str(), ratio(chop, spng).c_str());
    }
  }

 private:
  // A case that failed or was filtered out gives 0, which rate and ratio print as "-".
  double time_of(const std::string& name) const {
    auto it = seconds_.find(name);
    return it == seconds_.end() ? 0.0 : it->second;
  }
  // 6,000,000 pixels in 0.012 s give 500.
  static std::string rate(double pixels, double seconds) {
    if (seconds <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", pixels / seconds / 1e6);
    return text;
  }
  // Above 1 means slower than libspng: 0.018 s against 0.012 s gives 1.50.
  static std::string ratio(double seconds, double base) {
    if (seconds <= 0 || base <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds / base);
    return text;
  }

  // Not a copy: the vector must outlive the reporter, as it does in main, where it is declared
  // first.
  const std::vector<std::unique_ptr<png_picture>>& pictures_;
  std::map<std::string, double> seconds_;
  std::map<std::string, bool> fastest_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  std::vector<std::string> files;
  for (int i = 0; i < argc; ++i) {
    // File names are kept from Google Benchmark, which would report them as unrecognized. A flag's
    // value must therefore be joined to it with "=", or it is taken for a file.
    if (i > 0 && argv[i][0] != '-') {
      files.push_back(argv[i]);
    } else {
      args.push_back(argv[i]);
    }
  }
  int arg_count = static_cast<int>(args.size());
  benchmark::Initialize(&arg_count, args.data());
  if (benchmark::ReportUnrecognizedArguments(arg_count, args.data())) return 1;

  std::vector<std::unique_ptr<png_picture>> pictures;
  // The statistic's name "min" is the one ReportRuns looks for; the two must change together.
  auto add = [](const std::string& name, auto&&... args) {
    benchmark::RegisterBenchmark(name.c_str(), args...)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", [](const std::vector<double>& v) {
          return *std::min_element(v.begin(), v.end());
        });
  };
  for (const std::string& file : files) {
    auto picture = std::make_unique<png_picture>();
    const size_t slash = file.find_last_of('/');
    picture->name = file.substr(slash == std::string::npos ? 0 : slash + 1);
    // Cuts the last four characters, whatever they are: "pics/disc.png" becomes "disc". Names of
    // four characters or fewer stay whole.
    if (picture->name.size() > 4) picture->name.resize(picture->name.size() - 4);
    spng_ihdr header{};
    spng_ctx* ctx = spng_ctx_new(0);
    const bool read = quiltra_bench::read_file(file, picture->bytes) &&
                      spng_set_png_buffer(ctx, picture->bytes.data(), picture->bytes.size()) == 0 &&
                      spng_get_ihdr(ctx, &header) == 0;
    spng_ctx_free(ctx);
    if (!read) {
      std::printf("%s is not a PNG that can be read: skipped\n", file.c_str());
      continue;
    }
    // Widened before multiplying, as a product of two 32-bit sizes could wrap.
    picture->pixels = static_cast<double>(header.width) * header.height;
    pictures.push_back(std::move(picture));
    // Refers to the heap object, not the vector's slot, so it stays valid as the vector grows. The
    // registered cases hold this reference until they run, after the loop.
    const png_picture& p = *pictures.back();
    add("spng/" + p.name, run_spng, std::cref(p));
    add("read/" + p.name, run_read, std::cref(p));
    add("chop/" + p.name, run_chop, std::cref(p));
  }
  table_reporter reporter(pictures);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
