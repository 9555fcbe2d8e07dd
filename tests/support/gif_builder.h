// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small GIF encoder of the tests' own, so that every test shows the bytes
// it feeds in: well-formed streams and deliberately broken ones.
#include <cstdint>
#include <string>
#include <vector>

namespace gif_test {

using bytes = std::vector<uint8_t>;

inline constexpr int clear = -1;  // in a code list: the clear code
inline constexpr int end = -2;    // in a code list: the end code

// Codes of a plain LZW encoding of pixels: a clear code first, a clear code
// whenever the table fills, the end code last (each optional).
std::vector<int> lzw_codes(const bytes& pixels, int code_size, bool leading_clear = true,
                           bool trailing_end = true);

// Packs codes least significant bit first. The code width follows the
// decoder's table growth, so any list of codes (clear and end included, as
// the constants above or as their numbers) is read back as written.
bytes pack_codes(const std::vector<int>& codes, int code_size);

// Cuts data into sub-blocks of the given sizes in turn (the last size
// repeats), each after its length byte, and adds the zero terminator if
// asked. A size of 0 writes a zero-length sub-block and takes no data.
bytes sub_blocks(const bytes& data, const std::vector<int>& sizes = {255}, bool terminator = true);

// Writes a stream block by block.
class gif_builder {
 public:
  // Signature and version, then the logical screen descriptor.
  gif_builder& header(const std::string& signature = "GIF89a", int screen_width = 16,
                      int screen_height = 16, int flags = 0x87, int background = 0,
                      int aspect = 0);
  // entries colours of 3 bytes (a grey ramp).
  gif_builder& colour_table(int entries = 256);
  // '!', the label, the data in sub-blocks of up to 255, the terminator.
  gif_builder& extension(int label, const bytes& data);
  // ',' and the 9 descriptor bytes.
  gif_builder& image_descriptor(int width, int height, int flags = 0, int left = 0, int top = 0);
  // Code-size byte, the packed codes in sub-blocks, the terminator.
  gif_builder& image_data(int code_size, const std::vector<int>& codes,
                          const std::vector<int>& sizes = {255});
  // Code-size byte and a plain encoding of pixels.
  gif_builder& image_pixels(int code_size, const bytes& pixels);
  gif_builder& trailer();
  gif_builder& byte(int value);
  gif_builder& raw(const bytes& data);
  const bytes& build() const { return out_; }

 private:
  bytes out_;
};

// A whole well-formed GIF: header (screen as large as the image), a global
// table of 2^code_size entries, one image of the given pixels, trailer.
bytes simple_gif(int width, int height, const bytes& pixels, int code_size = 8,
                 bool interlaced = false);

// Rows of a picture in the order an interlaced image stores them.
bytes interlace_rows(const bytes& pixels, int width, int height);

// A picture drawn as text: one string per row, '.' is colour 0 (the
// background when it is the top-left pixel), any other character c is
// colour (c - '0').
bytes picture(const std::vector<std::string>& rows);

}  // namespace gif_test
