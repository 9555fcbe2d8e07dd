// SPDX-License-Identifier: GPL-3.0-or-later
#include "giflib_decode.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace quiltra_bench {

namespace {

// Decodes the first image of a GIF in memory through giflib, for its pixel count or for a hash of
// its rows. Both public functions go through decode_first_image, which opens giflib on a
// memory_source, has decode_rows walk the records, and closes the handle whether or not that
// succeeded. A single buffer serves all rows, so take must use a row before it returns.
struct memory_source {
  const uint8_t* pos;
  const uint8_t* end;
};

int read_memory(GifFileType* gif, GifByteType* dest, int count) {
  auto& source = *static_cast<memory_source*>(gif->UserData);
  // Near the end this gives fewer bytes than asked, 10 for a request of 255 with 10 left, and
  // giflib treats the short count as a failed read.
  const size_t take = std::min<size_t>(static_cast<size_t>(count),
                                       static_cast<size_t>(source.end - source.pos));
  std::memcpy(dest, source.pos, take);
  source.pos += take;
  return static_cast<int>(take);
}

// The rows of the first image, each handed to take; the pixel count, or -1.
template <typename Take>
long decode_rows(GifFileType* gif, std::vector<uint8_t>& row, Take take) {
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return -1;
    // A file that ends without an image counts as 0 pixels, not as a failure.
    if (type == TERMINATE_RECORD_TYPE) return 0;
    if (type == EXTENSION_RECORD_TYPE) {
      int label;
      GifByteType* block;
      if (DGifGetExtension(gif, &label, &block) == GIF_ERROR) return -1;
      // An extension's blocks must be read through to the null one before the next record can be
      // read.
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return -1;
      }
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) return -1;
      const int width = gif->Image.Width;
      const int height = gif->Image.Height;
      row.resize(static_cast<size_t>(width));
      for (int y = 0; y < height; ++y) {
        if (DGifGetLine(gif, row.data(), width) == GIF_ERROR) return -1;
        take(row);
      }
      return static_cast<long>(width) * height;
    }
  }
}

template <typename Take>
long decode_first_image(const uint8_t* data, size_t size, std::vector<uint8_t>& row, Take take) {
  memory_source source{data, data + size};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, read_memory, &error);
  if (gif == nullptr) return -1;
  const long pixels = decode_rows(gif, row, take);
  DGifCloseFile(gif, &error);
  return pixels;
}

}  // namespace

long giflib_decode_first_image(const uint8_t* data, size_t size, std::vector<uint8_t>& row) {
  return decode_first_image(data, size, row, [](const std::vector<uint8_t>&) {});
}

uint64_t giflib_pixel_hash(const uint8_t* data, size_t size) {
  std::vector<uint8_t> row;
  uint64_t hash = hash_start;
  const long pixels = decode_first_image(data, size, row, [&](const std::vector<uint8_t>& r) {
    hash = hash_pixels(hash, r.data(), r.size());
  });
  return pixels < 0 ? 0 : hash;
}

}  // namespace quiltra_bench
