// SPDX-License-Identifier: GPL-3.0-or-later
// Mesh scenes (STL, OBJ, 3MF) against the POV-Ray scene of the same
// pictures, in memory: whole conversions from GIF bytes to the last byte of
// the scene, which goes to /dev/null (a 3MF, whose zip goes back to fill in
// its headers, to a file of its own), with the time per rectangle. The mesh's ceiling of
// triangles is lifted here, so that the growth shows up to 8 million
// rectangles; the program itself refuses meshes past it (bench/mesh_run
// times whole processes). Then the mesh's stages on their own: counting,
// and making it for a sink that keeps nothing. Then STL on a plate
// (--base=1, convert_stl_plate): the plate's top face, the image less the
// picture's footprint, is one region of the whole picture's outline.
//
//   quiltra_mesh_bench [--corpus=DIR] [Google Benchmark flags]
//   quiltra_mesh_bench --count giffile level    (prints rectangles and triangles)
//
// The pictures: one-pixel checkerboards and random 2 x 2 blocks of about
// 1,000 to 8,000,000 rectangles, a page of lettering, the 2048 x 2048 line
// art of the main benchmark, a grid of one-pixel lines around 2 x 2 holes
// (100,489 rectangles in one region with some 99,500 holes), and the
// corpus' line-art map (libgd--gif_bug000498) where the corpus is given.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "driver/conversion.h"
#include "mesh/mesh_builder.h"
#include "support/gif_builder.h"

namespace {

using quiltra::scene_language;
using quiltra_bench::bench_picture;

// Lines one pixel wide around 316 x 317 holes of 2 x 2 pixels; the
// top-left pixel is a hole's, so the lines are the solid.
bench_picture grid_picture() {
  bench_picture picture{"grid-100k", 948, 951, {}};
  gif_test::bytes pixels(static_cast<size_t>(picture.width) * picture.height, 0);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (x % 3 != 2 && y % 3 != 2) pixels[static_cast<size_t>(y) * picture.width + x] = 1;
    }
  }
  picture.gif = gif_test::simple_gif(picture.width, picture.height, pixels, 2);
  return picture;
}

std::string corpus_folder;

// Each picture is made when a case first needs it.
const bench_picture* picture_named(const std::string& name) {
  static std::map<std::string, std::unique_ptr<bench_picture>> made;
  auto& slot = made[name];
  if (slot == nullptr) {
    const auto number = [&](const char* prefix) { return std::atoi(name.c_str() + std::strlen(prefix)); };
    bench_picture picture;
    if (name.rfind("checkerboard-", 0) == 0) {
      picture = quiltra_bench::checkerboard_picture(number("checkerboard-"));
    } else if (name.rfind("random-blocks-", 0) == 0) {
      picture = quiltra_bench::random_blocks_picture(number("random-blocks-"));
    } else if (name.rfind("lettering-", 0) == 0) {
      picture = quiltra_bench::lettering_picture(number("lettering-"));
    } else if (name == "line-art") {
      picture = quiltra_bench::line_art_picture();
    } else if (name == "grid-100k") {
      picture = grid_picture();
    } else if (name == "map") {
      picture.name = name;
      if (corpus_folder.empty() ||
          !quiltra_bench::read_file(corpus_folder + "/libgd--gif_bug000498.gif", picture.gif)) {
        return nullptr;
      }
    }
    slot = std::make_unique<bench_picture>(std::move(picture));
  }
  return slot.get();
}

struct conversion_result {
  int16_t status;
  uint32_t rectangles;
  uint64_t triangles;
};

// One whole conversion, the scene to /dev/null, without the mesh ceiling.
conversion_result convert(const bench_picture& picture, int16_t level, scene_language language,
                          std::FILE* null_file, double base = 0) {
  auto run = std::make_unique<quiltra::conversion_run>();
  run->settings = {level, 0};
  run->model.base = base;
  run->language = language;
  run->limits = quiltra::modern_limits;
  run->limits.max_triangles = UINT64_MAX;
  auto input = std::make_unique<quiltra::gif_input>();
  auto out = std::make_unique<quiltra::scene_output>();
  quiltra::open_gif_memory(*input, picture.gif.data(), picture.gif.size());
  quiltra::open_scene_file(*out, null_file);
  const int16_t status = quiltra::run_conversion(*run, *input, *out, quiltra::console{nullptr, nullptr});
  quiltra::flush_scene_output(*out);
  return {status, run->shapes.shapes.shape_count, run->mesh_counts.totals.triangles};
}

std::FILE* null_file() {
  static std::FILE* file = std::fopen("/dev/null", "w");
  return file;
}

// A file for the 3MF, which must be able to go back: anonymous, in the
// system's folder of temporary files.
std::FILE* zip_file() {
  static std::FILE* file = std::tmpfile();
  std::rewind(file);
  return file;
}

void run_convert(benchmark::State& state, const std::string& name, int16_t level, scene_language language,
                 double base) {
  const bench_picture* picture = picture_named(name);
  if (picture == nullptr) {
    state.SkipWithError("no --corpus=DIR");
    return;
  }
  conversion_result result{};
  for (auto _ : state) {
    result = convert(*picture, level, language,
                     language == scene_language::threemf ? zip_file() : null_file(), base);
    if (result.status < 0) {
      state.SkipWithError(result.status == quiltra::ST_TOO_COMPLEX ? "too complex" : "the conversion failed");
      return;
    }
  }
  state.counters["rects"] = result.rectangles;
  if (language != scene_language::pov) state.counters["triangles"] = static_cast<double>(result.triangles);
  state.counters["time/rect"] = benchmark::Counter(
      result.rectangles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A sink that keeps nothing.
class null_sink final : public quiltra::mesh_sink {
 public:
  void add_vertices(const quiltra::mesh_vertex*, size_t) override {}
  void add_triangles(const quiltra::placed_triangle*, size_t) override {}
};

// The centred shapes of a picture, read once.
std::unique_ptr<quiltra::conversion_run> read_picture(benchmark::State& state, const bench_picture* picture) {
  if (picture == nullptr) {
    state.SkipWithError("no --corpus=DIR");
    return nullptr;
  }
  auto run = std::make_unique<quiltra::conversion_run>();
  run->language = scene_language::pov;
  auto input = std::make_unique<quiltra::gif_input>();
  auto out = std::make_unique<quiltra::scene_output>();
  quiltra::open_gif_memory(*input, picture->gif.data(), picture->gif.size());
  quiltra::open_scene_file(*out, null_file());
  if (quiltra::run_conversion(*run, *input, *out, quiltra::console{nullptr, nullptr}) < 0) {
    state.SkipWithError("the conversion failed");
    return nullptr;
  }
  quiltra::flush_scene_output(*out);
  return run;
}

// The mesh of the read shapes: its count alone, or counted and made.
void mesh_only(benchmark::State& state, const std::string& name, int16_t level, bool make) {
  const auto run = read_picture(state, picture_named(name));
  if (run == nullptr) return;
  quiltra::mesh_totals totals{};
  for (auto _ : state) {
    std::unique_ptr<quiltra::mesh_source> source;
    null_sink sink;
    if (quiltra::make_picture_mesh(run->shapes, {level, 0}, source) < 0 || source->totals(totals) < 0 ||
        (make && source->stream(sink, quiltra::mesh_pass::both) < 0)) {
      state.SkipWithError("the mesh failed");
      return;
    }
  }
  state.counters["rects"] = run->shapes.shapes.shape_count;
  state.counters["triangles"] = static_cast<double>(totals.triangles);
}

void register_all() {
  const std::vector<std::string> growth = {
      "checkerboard-45",     "checkerboard-141",     "checkerboard-447",     "checkerboard-1414",
      "checkerboard-4000",   "random-blocks-132",    "random-blocks-417",    "random-blocks-1319",
      "random-blocks-4170",  "random-blocks-11795",  "lettering-82000",      "line-art",
      "grid-100k",           "map"};
  const std::vector<std::string> smooth = {"checkerboard-141", "checkerboard-447", "random-blocks-417",
                                           "lettering-82000", "line-art", "grid-100k", "map"};
  const auto add = [](const std::string& name, int16_t level) {
    const std::string suffix = name + "/S" + std::to_string(level);
    for (const auto& [kind, language] : {std::pair{"pov", scene_language::pov},
                                         std::pair{"stl", scene_language::stl},
                                         std::pair{"obj", scene_language::obj},
                                         std::pair{"3mf", scene_language::threemf}}) {
      // 3MF of the pictures past a million rectangles would be gigabytes
      // on disk.
      if (language == scene_language::threemf && (name.ends_with("-4000") || name.ends_with("-11795"))) {
        continue;
      }
      benchmark::RegisterBenchmark(("convert_" + std::string(kind) + "/" + suffix).c_str(), run_convert,
                                   name, level, language, 0.0)
          ->Unit(benchmark::kMillisecond);
    }
    // Past a million rectangles the plate's one region takes minutes.
    if (!name.ends_with("-4000") && !name.ends_with("-11795") && !name.ends_with("-1414")) {
      benchmark::RegisterBenchmark(("convert_stl_plate/" + suffix).c_str(), run_convert, name, level,
                                   scene_language::stl, 1.0)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("mesh_count/" + suffix).c_str(), mesh_only, name, level, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("mesh_make/" + suffix).c_str(), mesh_only, name, level, true)
        ->Unit(benchmark::kMillisecond);
  };
  for (const std::string& name : growth) add(name, 0);
  for (const std::string& name : smooth) add(name, 2);
}

// --count: the rectangles and triangles of a picture file at a level.
int count_file(const char* path, const char* level) {
  bench_picture picture{path, 0, 0, {}};
  if (!quiltra_bench::read_file(path, picture.gif)) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return 1;
  }
  std::FILE* null = null_file();
  const conversion_result result =
      convert(picture, static_cast<int16_t>(std::atoi(level)), scene_language::stl, null);
  if (result.status < 0) {
    std::printf("%u -\n", result.rectangles);
    return 0;
  }
  std::printf("%u %llu\n", result.rectangles, static_cast<unsigned long long>(result.triangles));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--count") == 0) return count_file(argv[2], argv[3]);
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--corpus=", 9) == 0) {
      corpus_folder = argv[i] + 9;
    } else {
      args.push_back(argv[i]);
    }
  }
  int arg_count = static_cast<int>(args.size());
  benchmark::Initialize(&arg_count, args.data());
  register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
