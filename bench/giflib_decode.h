// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The reference decoder: giflib reading the same bytes from memory.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quiltra_bench {

// Decodes the first image row by row (DGifGetLine) into row, which it
// resizes; the number of pixels decoded, or -1 when giflib fails.
long giflib_decode_first_image(const uint8_t* data, size_t size, std::vector<uint8_t>& row);

// A hash of the first image's rows as giflib decodes them, to check that
// both decoders see the same pixels; 0 when giflib fails.
uint64_t giflib_pixel_hash(const uint8_t* data, size_t size);

// The hash giflib_pixel_hash takes, row after row.
inline uint64_t hash_pixels(uint64_t hash, const uint8_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) hash = (hash ^ pixels[i]) * 0x100000001b3u;
  return hash;
}
inline constexpr uint64_t hash_start = 0xcbf29ce484222325u;

}  // namespace quiltra_bench
