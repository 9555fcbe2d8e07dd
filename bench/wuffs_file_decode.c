// SPDX-License-Identifier: GPL-3.0-or-later
// The whole-process comparison point: one run reads a GIF file and decodes
// its first frame with wuffs into a frame buffer of palette indices, then
// exits, as a program converting the file would have to do at the least.
//
//   quiltra_wuffs_decode giffile
//
// Prints the number of pixels decoded; exit status 0, or 1 when the file
// cannot be read or wuffs refuses it.
#include <stdio.h>
#include <stdlib.h>

#include "wuffs_decode.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: quiltra_wuffs_decode giffile\n");
    return 2;
  }
  FILE* file = fopen(argv[1], "rb");
  if (file == NULL) return 1;
  size_t size = 0, capacity = 1 << 16;
  uint8_t* data = (uint8_t*)malloc(capacity);
  for (;;) {
    if (data == NULL) return 1;
    size += fread(data + size, 1, capacity - size, file);
    if (size < capacity) break;
    capacity *= 2;
    data = (uint8_t*)realloc(data, capacity);
  }
  fclose(file);
  struct wuffs_frame frame = {0};
  const long pixels = wuffs_decode_first_frame(&frame, data, size, 0);
  wuffs_frame_free(&frame);
  free(data);
  if (pixels < 0) return 1;
  printf("%ld\n", pixels);
  return 0;
}
