// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small files of large pictures, for the ceilings: the tests' GIF encoder
// with the pixels coded once and the codes repeated.
#include <cstdint>
#include <vector>

#include "support/gif_builder.h"

namespace quiltra_test {

// Alternating pixels 0 1 0 1 ... over the whole image: with an odd width a
// checkerboard, every solid pixel a rectangle of its own. Encoded in pieces
// of 2^21 pixels, each after a clear code, all alike but the last: a file
// of some 80 KB for 33 million pixels.
inline gif_test::bytes alternating_gif(int width, int height) {
  const auto encode = [](int64_t length) {
    gif_test::bytes pixels(static_cast<size_t>(length));
    for (size_t i = 1; i < pixels.size(); i += 2) pixels[i] = 1;
    return gif_test::lzw_codes(pixels, 2, true, false);
  };
  constexpr int64_t piece = int64_t{1} << 21;
  const std::vector<int> whole_piece = encode(piece);
  std::vector<int> codes;
  int64_t left = static_cast<int64_t>(width) * height;
  for (; left >= piece; left -= piece)
    codes.insert(codes.end(), whole_piece.begin(), whole_piece.end());
  if (left > 0) {
    const std::vector<int> rest = encode(left);
    codes.insert(codes.end(), rest.begin(), rest.end());
  }
  codes.push_back(gif_test::end);
  return gif_test::gif_builder()
      .header("GIF89a", width, height, 0x80)
      .colour_table(2)
      .image_descriptor(width, height)
      .image_data(2, codes)
      .trailer()
      .build();
}

}  // namespace quiltra_test
