// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the generated benchmark pictures as GIF files into a folder, for
// the peak-memory runs, which read them as the program does.
//
//   quiltra_bench_pictures DIR
#include <cstdio>
#include <fstream>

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
  if (argc != 2) {
    std::fprintf(stderr, "usage: quiltra_bench_pictures DIR\n");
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
