// SPDX-License-Identifier: GPL-3.0-or-later
// Large pictures converted to POV-Ray scenes: time and peak memory at about
// 4,000, 400,000 and 4,000,000 rectangles, to show that both grow in
// proportion to the rectangles.
//
//   quiltra_large_bench [Google Benchmark flags]
//   quiltra_large_bench --peak giffile scenefile   (one conversion; prints its peak RSS in KiB)
//
// The pictures are pages of lettering, made here; the peak memory of each
// is measured first, in a fresh process of this program converting the
// file by the program's own path (the scene going to /dev/null through a
// link named *.pov), then the timings run in memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "driver/conversion.h"
#include "driver/program.h"
#include "shapes/chopper.h"
#include "bench_pictures.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

struct page {
  long target;
  int width;
  int height;
  bytes gif;
  uint32_t rectangles;  // as chopped
};

std::vector<page>& pages() {
  static std::vector<page> made;
  return made;
}

// The reading phase alone, as in a conversion: rows to the chopper.
int16_t chop_page(const page& p, quiltra::conversion_run& run, quiltra::gif_input& input) {
  run.reader.limits = quiltra::modern_limits;
  run.shapes.limits = quiltra::modern_limits;
  quiltra::open_gif_memory(input, p.gif.data(), p.gif.size());
  const quiltra::row_consumer rows{
      &run.shapes,
      [](void* context, int16_t w, int16_t h) {
        quiltra::start_scene_extents(*static_cast<quiltra::shape_state*>(context), w, h);
      },
      [](void* context, const uint8_t* row, int16_t count) {
        return quiltra::chop_scan_line(*static_cast<quiltra::shape_state*>(context), row, count);
      }};
  return quiltra::read_gif_stream(run.reader, input, rows);
}

void set_counters(benchmark::State& state, const page& p) {
  state.counters["rects"] = p.rectangles;
  state.counters["time/rect"] = benchmark::Counter(
      p.rectangles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void run_chop(benchmark::State& state, const page& p) {
  auto input = std::make_unique<quiltra::gif_input>();
  for (auto _ : state) {
    auto run = std::make_unique<quiltra::conversion_run>();
    if (chop_page(p, *run, *input) < 0) {
      state.SkipWithError("the page did not chop");
      return;
    }
  }
  set_counters(state, p);
}

// run_conversion from the first byte to the last scene line, the scene
// going to /dev/null.
void run_convert(benchmark::State& state, const page& p) {
  auto input = std::make_unique<quiltra::gif_input>();
  auto out = std::make_unique<quiltra::scene_output>();
  std::FILE* null = std::fopen("/dev/null", "wb");
  std::string console;
  for (auto _ : state) {
    auto run = std::make_unique<quiltra::conversion_run>();
    run->language = quiltra::scene_language::pov;
    quiltra::open_gif_memory(*input, p.gif.data(), p.gif.size());
    quiltra::open_scene_file(*out, null);
    console.clear();
    const int16_t status =
        quiltra::run_conversion(*run, *input, *out, quiltra::console_memory(&console));
    if (status < 0 || !quiltra::flush_scene_output(*out)) {
      state.SkipWithError("the page did not convert");
      break;
    }
  }
  std::fclose(null);
  set_counters(state, p);
}

// One conversion by the program's path; the peak resident set in KiB.
int measure_peak(const char* gif, const char* scene) {
  char program[] = "quiltra";
  std::vector<char*> args{program, const_cast<char*>(gif), const_cast<char*>(scene)};
  std::string messages;
  const int status = quiltra::quiltra_main(static_cast<int>(args.size()), args.data(),
                                           quiltra::console_memory(&messages));
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%ld\n", usage.ru_maxrss);
  return status;
}

// The peak of a fresh process of this program on the file, or -1.
long peak_of(const std::string& self, const std::string& gif, const std::string& scene) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_ends[1], 1);
    ::close(pipe_ends[0]);
    ::execl(self.c_str(), self.c_str(), "--peak", gif.c_str(), scene.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  char text[64] = {};
  const ssize_t got = ::read(pipe_ends[0], text, sizeof text - 1);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::atol(text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--peak") == 0) return measure_peak(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);

  for (const long target : {4'000L, 400'000L, 4'000'000L}) {
    page p{target, 0, 0, {}, 0};
    const quiltra_bench::bench_picture picture = quiltra_bench::lettering_picture(target);
    p.width = picture.width;
    p.height = picture.height;
    p.gif = picture.gif;
    auto run = std::make_unique<quiltra::conversion_run>();
    auto input = std::make_unique<quiltra::gif_input>();
    if (chop_page(p, *run, *input) < 0) {
      std::fprintf(stderr, "the page of %ld rectangles did not chop\n", target);
      return 1;
    }
    p.rectangles = run->shapes.shapes.shape_count;
    pages().push_back(std::move(p));
  }

  // Peak memory first, each page in a process of its own.
  const fs::path dir =
      fs::temp_directory_path() / ("quiltra-large-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path scene = dir / "null.pov";
  fs::create_symlink("/dev/null", scene);
  std::printf(
      "Peak memory of a whole .pov conversion (the program's own path, scene to /dev/null)\n");
  std::printf("%-10s %-13s %10s %9s %10s %14s\n", "page", "size", "rects", "peak MiB", "bytes/rect",
              "limit MiB");
  for (const page& p : pages()) {
    const fs::path gif = dir / ("page-" + std::to_string(p.target) + ".gif");
    {
      std::ofstream file(gif, std::ios::binary);
      file.write(reinterpret_cast<const char*>(p.gif.data()),
                 static_cast<std::streamsize>(p.gif.size()));
    }
    const long kib = peak_of("/proc/self/exe", gif.string(), scene.string());
    const double limit_mib = (32.0 * p.rectangles + 8.0 * 1024 * 1024) / (1024 * 1024);
    const std::string size = std::to_string(p.width) + "x" + std::to_string(p.height);
    std::printf("%-10ld %-13s %10u %9.1f %10.1f %14.1f\n", p.target, size.c_str(), p.rectangles,
                kib / 1024.0, kib * 1024.0 / p.rectangles, limit_mib);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  std::printf("\n");

  for (const page& p : pages()) {
    const std::string size = std::to_string(p.target);
    benchmark::RegisterBenchmark(("chop/" + size).c_str(), run_chop, p)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("convert_pov/" + size).c_str(), run_convert, p)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
