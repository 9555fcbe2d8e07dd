// SPDX-License-Identifier: GPL-3.0-or-later
// The PNG whole-process comparison point: one run reads a PNG file and
// decodes its image with libspng, in the file's own format (SPNG_FMT_PNG:
// no expansion to RGBA), into one buffer, then exits, as a program
// converting the file would have to do at the least.
//
//   quiltra_spng_decode pngfile
//
// Prints the number of bytes decoded; exit status 0, or 1 when the file
// cannot be read or libspng refuses it.
#include <spng.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: quiltra_spng_decode pngfile\n");
    return 2;
  }
  FILE* file = fopen(argv[1], "rb");
  if (file == NULL) return 1;
  size_t size = 0, capacity = 1 << 16;
  unsigned char* data = (unsigned char*)malloc(capacity);
  for (;;) {
    if (data == NULL) return 1;
    size += fread(data + size, 1, capacity - size, file);
    if (size < capacity) break;
    capacity *= 2;
    data = (unsigned char*)realloc(data, capacity);
  }
  fclose(file);
  spng_ctx* ctx = spng_ctx_new(0);
  if (ctx == NULL) return 1;
  size_t image_size = 0;
  unsigned char* image = NULL;
  int error = spng_set_png_buffer(ctx, data, size);
  if (error == 0) error = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &image_size);
  if (error == 0) {
    image = (unsigned char*)malloc(image_size);
    error = image == NULL ? SPNG_EMEM : spng_decode_image(ctx, image, image_size, SPNG_FMT_PNG, 0);
  }
  free(image);
  spng_ctx_free(ctx);
  free(data);
  if (error != 0) return 1;
  printf("%zu\n", image_size);
  return 0;
}
