// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the generated benchmark pictures as GIF files into a folder, for
// the peak-memory runs, which read them as the program does; with --mesh,
// the pictures of the mesh scenes' whole-process table (bench/mesh_run).
//
//   quiltra_bench_pictures DIR
//   quiltra_bench_pictures --mesh DIR
#include <cstdio>
#include <fstream>
#include <string>

#include "bench_pictures.h"

namespace {

bool write_picture(const std::string& folder, const quiltra_bench::bench_picture& picture) {
  std::ofstream out(folder + "/" + picture.name + ".gif", std::ios::binary);
  out.write(reinterpret_cast<const char*>(picture.gif.data()),
            static_cast<std::streamsize>(picture.gif.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--mesh") {
    bool written = true;
    for (int side : {45, 141, 447, 1414, 4000}) {
      written = write_picture(argv[2], quiltra_bench::checkerboard_picture(side)) && written;
    }
    for (int side : {132, 417, 1319, 4170, 11795}) {
      written = write_picture(argv[2], quiltra_bench::random_blocks_picture(side)) && written;
    }
    written = write_picture(argv[2], quiltra_bench::lettering_picture(82000)) && written;
    written = write_picture(argv[2], quiltra_bench::line_art_picture()) && written;
    if (!written) std::fprintf(stderr, "could not write the pictures into %s\n", argv[2]);
    return written ? 0 : 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: quiltra_bench_pictures [--mesh] DIR\n");
    return 2;
  }
  bool written = write_picture(argv[1], quiltra_bench::line_art_picture());
  for (int rows : {2048, 4096, 32767}) {
    written = write_picture(argv[1], quiltra_bench::stripes_picture(rows)) && written;
  }
  written = write_picture(argv[1], quiltra_bench::interlaced_worst_case()) && written;
  if (!written) std::fprintf(stderr, "could not write the pictures into %s\n", argv[1]);
  return written ? 0 : 1;
}
