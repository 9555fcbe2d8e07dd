// SPDX-License-Identifier: GPL-3.0-or-later
// Mesh scenes (STL, OBJ, 3MF) against the POV-Ray scene of the same
// pictures: whole conversions from GIF bytes in memory to the last byte of
// the scene, and the mesh's two stages on their own (building from the
// centred shapes, writing the built mesh).
//
//   quiltra_mesh_bench [Google Benchmark flags]
//
// The pictures: the 2048 x 2048 line art of the main benchmark, and a grid
// of one-pixel lines around 2 x 2 holes, 100,489 rectangles in one region
// with some 99,500 holes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_pictures.h"
#include "driver/conversion.h"
#include "mesh/mesh_builder.h"
#include "mesh/mesh_writer.h"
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

const bench_picture& picture_named(const std::string& name) {
  static const bench_picture line_art = quiltra_bench::line_art_picture();
  static const bench_picture grid = grid_picture();
  return name == "grid-100k" ? grid : line_art;
}

// run_conversion into a string that keeps its capacity.
void run_convert(benchmark::State& state, const std::string& name, int16_t level,
                 scene_language language) {
  const bench_picture& picture = picture_named(name);
  auto input = std::make_unique<quiltra::gif_input>();
  auto out = std::make_unique<quiltra::scene_output>();
  std::string scene;
  for (auto _ : state) {
    auto run = std::make_unique<quiltra::conversion_run>();
    run->settings = {level, 0};
    run->language = language;
    scene.clear();
    quiltra::open_gif_memory(*input, picture.gif.data(), picture.gif.size());
    quiltra::open_scene_memory(*out, &scene);
    const int16_t status =
        quiltra::run_conversion(*run, *input, *out, quiltra::console{nullptr, nullptr});
    if (status < 0) {
      state.SkipWithError(status == quiltra::ST_TOO_COMPLEX ? "too complex" : "the conversion failed");
      return;
    }
    quiltra::flush_scene_output(*out);
  }
  state.counters["scene_MB"] = static_cast<double>(scene.size()) / 1e6;
}

// The centred shapes of a picture, read once; nullptr, with the case
// skipped, when the conversion fails.
std::unique_ptr<quiltra::conversion_run> read_picture(benchmark::State& state,
                                                      const bench_picture& picture) {
  auto run = std::make_unique<quiltra::conversion_run>();
  run->language = scene_language::stl;
  auto input = std::make_unique<quiltra::gif_input>();
  auto out = std::make_unique<quiltra::scene_output>();
  std::string scene;
  quiltra::open_gif_memory(*input, picture.gif.data(), picture.gif.size());
  quiltra::open_scene_memory(*out, &scene);
  const int16_t status =
      quiltra::run_conversion(*run, *input, *out, quiltra::console{nullptr, nullptr});
  if (status < 0) {
    state.SkipWithError(status == quiltra::ST_TOO_COMPLEX ? "too complex" : "the conversion failed");
    return nullptr;
  }
  return run;
}

void build_only(benchmark::State& state, const std::string& name, int16_t level) {
  const auto run = read_picture(state, picture_named(name));
  if (run == nullptr) return;
  quiltra::triangle_mesh mesh{};
  for (auto _ : state) {
    if (quiltra::build_mesh(mesh, run->shapes, {level, 0}) < 0) {
      state.SkipWithError("out of memory");
      return;
    }
  }
  state.counters["triangles"] = static_cast<double>(mesh.triangles.size());
  state.counters["shells"] = mesh.shells;
}

void write_only(benchmark::State& state, const std::string& name, int16_t level,
                const quiltra::mesh_format& format) {
  const auto run = read_picture(state, picture_named(name));
  if (run == nullptr) return;
  quiltra::triangle_mesh mesh{};
  quiltra::build_mesh(mesh, run->shapes, {level, 0});
  auto out = std::make_unique<quiltra::scene_output>();
  std::string bytes;
  for (auto _ : state) {
    bytes.clear();
    quiltra::open_scene_memory(*out, &bytes);
    format.write(*out, mesh);
    quiltra::flush_scene_output(*out);
  }
  state.counters["scene_MB"] = static_cast<double>(bytes.size()) / 1e6;
}

void register_all() {
  for (const char* name : {"line-art", "grid-100k"}) {
    for (int16_t level : {0, 2}) {
      const std::string suffix = std::string(name) + "/S" + std::to_string(level);
      benchmark::RegisterBenchmark(("convert_pov/" + suffix).c_str(), run_convert, name, level,
                                   scene_language::pov)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("convert_stl/" + suffix).c_str(), run_convert, name, level,
                                   scene_language::stl)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("convert_obj/" + suffix).c_str(), run_convert, name, level,
                                   scene_language::obj)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("convert_3mf/" + suffix).c_str(), run_convert, name, level,
                                   scene_language::threemf)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("build_mesh/" + suffix).c_str(), build_only, name, level)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("write_stl/" + suffix).c_str(), write_only, name, level,
                                   quiltra::stl_mesh_format)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("write_obj/" + suffix).c_str(), write_only, name, level,
                                   quiltra::obj_mesh_format)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("write_3mf/" + suffix).c_str(), write_only, name, level,
                                   quiltra::threemf_mesh_format)->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
