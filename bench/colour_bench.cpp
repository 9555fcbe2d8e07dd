// SPDX-License-Identifier: GPL-3.0-or-later
// What the options that decide what is solid, and the colours, cost: whole
// POV-Ray conversions from GIF bytes in memory with --colours, --invert,
// --threshold and --despeckle, each against the silhouette conversion of
// the same picture (no long option), and the decode alone for scale; and
// the 3MF package with --colours (a mesh for each part) against the
// silhouette's, at /S0 and /S2.
//
//   quiltra_colour_bench [--images=DIR] [Google Benchmark flags]
//
// --images holds photo256.gif, logo16.gif and bw2.gif; the 2048 x 2048
// line art of the main benchmark is always there.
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

namespace {

using quiltra_bench::bench_picture;

// Times whole conversions, the reading phase and bare decoding of GIFs held in memory, then prints
// two comparison tables after the usual console report. main registers the cases and keeps each
// case's name in a table_row. While the cases run, run_convert files its counts in made_by and the
// reporter files the times in seconds_, both under that name, so the name is what joins them when
// Finalize prints. The cases and rows refer to the pictures without owning them, so the pictures
// must outlive the run.
int16_t take_nothing(void*, const uint8_t*, int16_t) { return 1; }

// The input object is allocated once, outside the timed loop, but the reader is built and the
// memory reopened on each pass, because a pass reads the stream to its end. The reader's
// allocation is therefore part of the time.
void run_decode(benchmark::State& state, const bench_picture& picture) {
  auto input = std::make_unique<quiltra::gif_input>();
  const quiltra::row_consumer rows{nullptr, nullptr, take_nothing};
  for (auto _ : state) {
    auto reader = std::make_unique<quiltra::gif_reader_state>();
    reader->limits = quiltra::modern_limits;
    quiltra::open_gif_memory(*input, picture.gif.data(), picture.gif.size());
    if (quiltra::read_gif_stream(*reader, *input, rows) < 0) {
      state.SkipWithError("the picture did not decode");
      return;
    }
  }
}

// What each conversion made, for the table.
struct made {
  uint32_t shapes = 0;  // the silhouette's, or every part's
  uint32_t parts = 0;
  size_t scene_bytes = 0;
  uint64_t triangles = 0;  // a mesh's
};
// A repeated run of a case overwrites its entry. Finalize looks names up with [], so a case that
// failed or was filtered out shows zero counts.
std::map<std::string, made> made_by;

// name must be the name the case is registered under, or the table finds the time without the
// counts. The settings go into a new run on each pass, so no shapes, parts or mesh counts carry
// over from the pass before.
void run_convert(benchmark::State& state, const bench_picture& picture,
                 quiltra::model_settings model, std::string name,
                 quiltra::scene_language language, int16_t smooth_level) {
  auto input = std::make_unique<quiltra::gif_input>();
  auto out = std::make_unique<quiltra::scene_output>();
  std::string scene;
  made result;
  for (auto _ : state) {
    auto run = std::make_unique<quiltra::conversion_run>();
    run->language = language;
    run->settings.smooth_level = smooth_level;
    run->model = model;
    scene.clear();
    quiltra::open_gif_memory(*input, picture.gif.data(), picture.gif.size());
    quiltra::open_scene_memory(*out, &scene);
    if (quiltra::run_conversion(*run, *input, *out, quiltra::console{nullptr, nullptr}) < 0) {
      state.SkipWithError("the conversion failed");
      return;
    }
    // The flush has to come before scene.size() below, or bytes still held in the output would be
    // missing from the count.
    quiltra::flush_scene_output(*out);
    result.parts = run->parts.count;
    result.shapes = run->shapes.shapes.shape_count;
    // With parts, each holds shapes of its own and the total is their sum: parts of 10, 20 and 5
    // shapes give 35. Without parts the count taken above stands.
    if (run->parts.count > 0) {
      result.shapes = 0;
      for (uint32_t p = 0; p < run->parts.count; ++p) {
        result.shapes += run->parts.part[p].shapes->shape_count;
      }
    }
    result.scene_bytes = scene.size();
    result.triangles = run->mesh_counts.totals.triangles;
  }
  // Reached only when all passes succeeded, since a failure returns from inside the loop.
  made_by[name] = result;
}

// The reading phase alone: the picture read and chopped, no scene written,
// so that what the colours cost shows apart from what their larger scene
// costs to write.
void run_read(benchmark::State& state, const bench_picture& picture,
              quiltra::model_settings model) {
  auto input = std::make_unique<quiltra::gif_input>();
  for (auto _ : state) {
    auto run = std::make_unique<quiltra::conversion_run>();
    run->language = quiltra::scene_language::pov;
    run->model = model;
    quiltra::open_gif_memory(*input, picture.gif.data(), picture.gif.size());
    // No scene output is opened here, so the difference from run_convert on the same settings is
    // what follows the reading.
    if (quiltra::read_phase(*run, *input, quiltra::console{nullptr, nullptr}) < 0) {
      state.SkipWithError("the reading failed");
      return;
    }
  }
}

// The strings are case names, used as keys into seconds_ and, for conversions, made_by. In the
// mesh arrays index 0 is /S0 and index 1 is /S2, and an empty name marks a case left out.
struct table_row {
  const bench_picture* picture;
  std::string decode, silhouette, colours, invert, threshold, despeckle;
  std::string read_silhouette, read_colours;
  // 3MF at /S0 and /S2, silhouette and colours.
  std::string mesh_silhouette[2], mesh_colours[2];
};

class table_reporter : public benchmark::ConsoleReporter {
 public:
  explicit table_reporter(std::vector<table_row> rows)
      : ConsoleReporter(OO_Tabular), rows_(std::move(rows)) {}

  // Keeps one time for each case before passing the runs on to the console. With repetitions of
  // 12, 10 and 11 ms each plain run overwrites the last, then the "min" aggregate settles it at
  // 10; without repetitions the single run stands. Failed runs and other aggregates, such as the
  // mean, are not recorded.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // With repetitions the fastest stands for the case.
      const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
      if (run.run_type == Run::RT_Aggregate && !fastest) continue;
      // The function name is the registered name without suffixes such as /repeats:3, so it
      // matches the names in the rows.
      const std::string name = run.run_name.function_name;
      if (!fastest && fastest_.count(name) != 0) continue;
      if (fastest) fastest_.insert(name);
      // The adjusted time is per iteration in the run's own unit, and the multiplier is that
      // unit's count in a second: 12 ms / 1000 gives 0.012.
      seconds_[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Called by the library once the cases have run, so seconds_ and made_by are complete by now.
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf(
        "\nPOV-Ray conversions in ms, and against the silhouette conversion of the same picture\n"
        "(x); despeckle: its time beyond the silhouette's, against the decode alone (/dec);\n"
        "read: the reading phase alone (no scene), silhouette and colours.\n\n");
    // Header and rows share this form to stay aligned. All columns are strings because most cells
    // join several numbers.
    const char* form = "%-10s %7s %15s %16s %14s %20s %20s %16s %18s\n";
    std::printf(form, "picture", "decode", "silhouette (N)", "colours (x)", "parts/N",
                "invert (x) N", "threshold (x) N", "despeckle (/dec)", "read: sil., col.");
    for (const table_row& row : rows_) {
      const double decode = time_of(row.decode), silhouette = time_of(row.silhouette),
                   colours = time_of(row.colours), invert = time_of(row.invert),
                   threshold = time_of(row.threshold), despeckle = time_of(row.despeckle);
      // These references stay valid although the lookups below may insert entries, as a std::map
      // never moves its elements.
      const made& coloured = made_by[row.colours];
      const made& plain = made_by[row.silhouette];
      const double read_silhouette = time_of(row.read_silhouette),
                   read_colours = time_of(row.read_colours);
      // The temporary strings behind the c_str() calls live until printf returns. The despeckle
      // ratio uses only the added time: 14 ms against a silhouette of 10 and a decode of 2 gives
      // (14 - 10) / 2 = 2.00. Timing noise can make it negative.
      std::printf(form, row.picture->name.c_str(), ms(decode).c_str(),
                  (ms(silhouette) + " (" + std::to_string(plain.shapes) + ")").c_str(),
                  (ms(colours) + " (" + ratio(colours, silhouette) + ")").c_str(),
                  (std::to_string(coloured.parts) + "/" + std::to_string(coloured.shapes)).c_str(),
                  (ms(invert) + " (" + ratio(invert, silhouette) + ") " +
                   std::to_string(made_by[row.invert].shapes))
                      .c_str(),
                  (ms(threshold) + " (" + ratio(threshold, silhouette) + ") " +
                   std::to_string(made_by[row.threshold].shapes))
                      .c_str(),
                  (ms(despeckle) + " (" + ratio(despeckle - silhouette, decode) + ")").c_str(),
                  (ms(read_silhouette) + ", " + ms(read_colours) + " (" +
                   ratio(read_colours, read_silhouette) + ")")
                      .c_str());
    }
    std::printf(
        "\nN: rectangles of the silhouette; parts/N: parts, and rectangles of them all; invert\n"
        "and threshold (0.5) with the rectangles they make.\n");
    std::printf(
        "\n3MF packages in ms with their triangles (T): the silhouette's mesh, and a mesh for\n"
        "each part with --colours=16 against it (x); the photo at /S2 is left out.\n\n");
    const char* mesh_form = "%-10s %22s %26s %22s %26s\n";
    std::printf(mesh_form, "picture", "/S0 silhouette (T)", "/S0 colours (x) T", "/S2 silhouette (T)",
                "/S2 colours (x) T");
    for (const table_row& row : rows_) {
      std::string cells[4];
      for (int level = 0; level < 2; ++level) {
        // Testing the silhouette's name is enough, because mesh leaves out both cases of a level
        // on the same condition.
        if (row.mesh_silhouette[level].empty()) {
          cells[2 * level] = cells[2 * level + 1] = "-";
          continue;
        }
        const double plain = time_of(row.mesh_silhouette[level]);
        const double coloured = time_of(row.mesh_colours[level]);
        cells[2 * level] =
            ms(plain) + " (" + std::to_string(made_by[row.mesh_silhouette[level]].triangles) + ")";
        cells[2 * level + 1] = ms(coloured) + " (" + ratio(coloured, plain) + ") " +
                               std::to_string(made_by[row.mesh_colours[level]].triangles);
      }
      std::printf(mesh_form, row.picture->name.c_str(), cells[0].c_str(), cells[1].c_str(),
                  cells[2].c_str(), cells[3].c_str());
    }
  }

 private:
  // A case that did not run or failed gives 0, which ratio below guards against as a base.
  double time_of(const std::string& name) const {
    auto it = seconds_.find(name);
    return it == seconds_.end() ? 0.0 : it->second;
  }
  static std::string ms(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds * 1e3);
    return text;
  }
  // A base of zero, as from a case filtered out, prints 0.00 instead of dividing by zero.
  static std::string ratio(double seconds, double base) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", base > 0 ? seconds / base : 0.0);
    return text;
  }

  std::vector<table_row> rows_;
  std::map<std::string, double> seconds_;
  std::set<std::string> fastest_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string images;
  std::vector<char*> args;
  // Starts at 0 to keep the program name, which Initialize expects first. --images is taken out
  // here, or ReportUnrecognizedArguments would reject it and end the program.
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--images=", 9) == 0) {
      images = argv[i] + 9;
    } else {
      args.push_back(argv[i]);
    }
  }
  int arg_count = static_cast<int>(args.size());
  benchmark::Initialize(&arg_count, args.data());
  if (benchmark::ReportUnrecognizedArguments(arg_count, args.data())) return 1;

  // Held by pointer so that a picture's address survives the vector's growth; the registered cases
  // and the rows keep that address.
  static std::vector<std::unique_ptr<bench_picture>> pictures;
  if (images.empty()) std::printf("no --images=DIR: the bench images are skipped\n");
  for (const char* file : {"photo256.gif", "logo16.gif", "bw2.gif"}) {
    if (images.empty()) break;
    auto picture = std::make_unique<bench_picture>(bench_picture{file, 0, 0, {}});
    if (!quiltra_bench::read_file(images + "/" + file, picture->gif)) {
      std::printf("%s/%s is missing: skipped\n", images.c_str(), file);
      continue;
    }
    // Drops the four characters of ".gif". The result, such as photo256, is also what mesh
    // compares against.
    picture->name = std::string(file).substr(0, std::strlen(file) - 4);
    pictures.push_back(std::move(picture));
  }
  pictures.push_back(std::make_unique<bench_picture>(quiltra_bench::line_art_picture()));

  std::vector<table_row> table;
  // Registers a case and returns its name for the row. The statistic must be called "min", the
  // name ReportRuns looks for. The library copies the arguments into the case, hence std::cref for
  // pictures and plain values for settings made in the loop below.
  auto add = [](const std::string& name, auto&&... args) {
    benchmark::RegisterBenchmark(name.c_str(), args...)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", [](const std::vector<double>& v) {
          return *std::min_element(v.begin(), v.end());
        });
    return name;
  };
  for (const auto& picture : pictures) {
    const bench_picture& p = *picture;
    // Each of these settings changes one option from the defaults in none, so its time against the
    // silhouette's is the cost of that option.
    quiltra::model_settings none{};
    quiltra::model_settings colours{};
    colours.colours = true;
    quiltra::model_settings invert{};
    invert.invert = true;
    quiltra::model_settings threshold{};
    threshold.has_threshold = true;
    threshold.threshold = 0.5;
    quiltra::model_settings despeckle{};
    despeckle.despeckle = 16;
    auto convert = [&](const std::string& what, const quiltra::model_settings& model) {
      const std::string name = what + "/" + p.name;
      return add(name, run_convert, std::cref(p), model, name, quiltra::scene_language::pov, int16_t{0});
    };
    // The meshes take at most 16 colours, as many as a printer has
    // extruders and more: the photo's 256 make more rectangles than the
    // ceiling allows. At /S2 each part is united whole, so that the parts'
    // overlaps are cut from whole regions; for the photo's noisy parts that
    // takes minutes, and the case is left out.
    quiltra::model_settings mesh_colours = colours;
    // Set on a copy, so the POV-Ray colours case runs without this limit.
    mesh_colours.colour_limit = 16;
    // Gives names such as colours-3mf-s2/logo16, or an empty one with nothing registered.
    auto mesh = [&](const std::string& what, const quiltra::model_settings& model, int16_t level) {
      if (level != 0 && p.name == "photo256") return std::string();
      const std::string name = what + "-3mf-s" + std::to_string(level) + "/" + p.name;
      return add(name, run_convert, std::cref(p), model, name, quiltra::scene_language::threemf,
                 level);
    };
    // The values follow the order of table_row's fields. Braced lists are evaluated left to right,
    // so the cases are also registered in this order.
    table.push_back({&p,
                     add("decode/" + p.name, run_decode, std::cref(p)),
                     convert("silhouette", none),
                     convert("colours", colours),
                     convert("invert", invert),
                     convert("threshold", threshold),
                     convert("despeckle", despeckle),
                     add("read-silhouette/" + p.name, run_read, std::cref(p), none),
                     add("read-colours/" + p.name, run_read, std::cref(p), colours),
                     {mesh("silhouette", none, 0), mesh("silhouette", none, 2)},
                     {mesh("colours", mesh_colours, 0), mesh("colours", mesh_colours, 2)}});
  }

  table_reporter reporter(std::move(table));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
