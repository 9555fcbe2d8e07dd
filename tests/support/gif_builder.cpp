// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/gif_builder.h"

#include <map>
#include <stdexcept>
#include <utility>

namespace gif_test {

// Turns pixels into GIF bytes in stages: pixels become LZW codes, the codes are packed into a bit
// stream of growing width, and that stream is cut into length-prefixed sub-blocks. The builder
// appends each part to one buffer in call order and does not check that order, so a test can also
// write blocks that are missing, repeated or misplaced. The encoder and the packer share no state;
// they agree because both number new entries from two above the clear code and stop at 4096.
std::vector<int> lzw_codes(const bytes& pixels, int code_size, bool leading_clear,
                           bool trailing_end) {
  const int clear_code = 1 << code_size;
  const int first_free = clear_code + 2;
  std::vector<int> codes;
  if (leading_clear) codes.push_back(clear_code);
  std::map<std::pair<int, int>, int> table;  // (prefix code, pixel) -> code
  int next_free = first_free;
  int current = -1;
  for (uint8_t pixel : pixels) {
    if (current < 0) {
      current = pixel;
      continue;
    }
    // Extends the current string while it is known. Pixels 1 1 1 1 at code size 2 give 4 1 6 1 5:
    // clear, 1, the new entry 6 for "1 1", the last 1, end.
    auto it = table.find({current, pixel});
    if (it != table.end()) {
      current = it->second;
      continue;
    }
    codes.push_back(current);
    if (next_free < 4096) {
      table[{current, pixel}] = next_free++;
    } else {
      // Full table: start again, as common encoders do.
      codes.push_back(clear_code);
      // The pixel in hand is not lost: it becomes current below and starts the first string after
      // the clear code.
      table.clear();
      next_free = first_free;
    }
    current = pixel;
  }
  // The last string is still pending here; with no pixels there is none, and only the optional
  // clear and end codes remain.
  if (current >= 0) codes.push_back(current);
  if (trailing_end) codes.push_back(clear_code + 1);
  return codes;
}

bytes pack_codes(const std::vector<int>& codes, int code_size) {
  const int clear_code = 1 << code_size;
  const int first_free = clear_code + 2;
  int width = code_size + 1;
  int limit = 1 << width;
  int next_free = first_free;
  bool after_clear = false;
  bytes out;
  uint32_t acc = 0;
  int bits = 0;
  for (int code : codes) {
    if (code == clear) code = clear_code;
    if (code == end) code = clear_code + 1;
    // The limit is the current width, so a code valid later in the stream can still be refused
    // here.
    if (code < 0 || code >= (1 << width)) throw std::invalid_argument("code does not fit");
    acc |= static_cast<uint32_t>(code) << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      bits -= 8;
    }
    // Mirror the decoder: a clear code resets the width, the first code
    // after it adds no entry, every other code adds one while there is room.
    if (code == clear_code) {
      width = code_size + 1;
      limit = 1 << width;
      next_free = first_free;
      after_clear = true;
    } else if (code == clear_code + 1) {
      // the decoder stops here; anything after is packed at the same width
    } else if (after_clear) {
      after_clear = false;
    } else {
      // At code size 2, the codes 4 1 6 1 5 start 3 bits wide; the second 1 brings next_free to 8,
      // so 5 takes 4 bits and the result is 0x8C 0x53. At 12 bits next_free stays at 4096 and the
      // width no longer grows.
      if (next_free < limit) ++next_free;
      if (next_free >= limit && width < 12) {
        limit *= 2;
        ++width;
      }
    }
  }
  // The unused high bits of the last byte are zero.
  if (bits > 0) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

bytes sub_blocks(const bytes& data, const std::vector<int>& sizes, bool terminator) {
  bytes out;
  size_t pos = 0;
  size_t which = 0;
  while (pos < data.size()) {
    // Sizes must not be empty, and its last entry must be above zero if data remains by then,
    // since repeating a zero never advances pos. No size may exceed 255, as the length is one
    // byte. Sizes 3, 0, 2 cut 8 bytes into 3, 0, 2, 2, 1.
    int size = sizes[which < sizes.size() ? which : sizes.size() - 1];
    ++which;
    size_t take = std::min<size_t>(static_cast<size_t>(size), data.size() - pos);
    if (size == 0) {
      out.push_back(0);
      continue;
    }
    out.push_back(static_cast<uint8_t>(take));
    out.insert(out.end(), data.begin() + static_cast<long>(pos),
               data.begin() + static_cast<long>(pos + take));
    pos += take;
  }
  if (terminator) out.push_back(0);
  return out;
}

// GIF stores 16-bit numbers low byte first: 320 becomes 0x40 0x01.
static void put16(bytes& out, int value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

gif_builder& gif_builder::header(const std::string& signature, int screen_width,
                                 int screen_height, int flags, int background, int aspect) {
  out_.insert(out_.end(), signature.begin(), signature.end());
  put16(out_, screen_width);
  put16(out_, screen_height);
  out_.push_back(static_cast<uint8_t>(flags));
  out_.push_back(static_cast<uint8_t>(background));
  out_.push_back(static_cast<uint8_t>(aspect));
  return *this;
}

gif_builder& gif_builder::colour_table(int entries) {
  for (int i = 0; i < entries; ++i) {
    // Four entries give 0, 85, 170, 255; a single entry divides by 1 and is black.
    uint8_t grey = static_cast<uint8_t>(i * 255 / (entries > 1 ? entries - 1 : 1));
    out_.insert(out_.end(), {grey, grey, grey});
  }
  return *this;
}

gif_builder& gif_builder::extension(int label, const bytes& data) {
  out_.push_back('!');
  out_.push_back(static_cast<uint8_t>(label));
  return raw(sub_blocks(data));
}

gif_builder& gif_builder::image_descriptor(int width, int height, int flags, int left, int top) {
  out_.push_back(',');
  put16(out_, left);
  put16(out_, top);
  put16(out_, width);
  put16(out_, height);
  out_.push_back(static_cast<uint8_t>(flags));
  return *this;
}

gif_builder& gif_builder::image_data(int code_size, const std::vector<int>& codes,
                                     const std::vector<int>& sizes) {
  out_.push_back(static_cast<uint8_t>(code_size));
  // The cut falls on packed bytes, so a code may straddle two sub-blocks.
  return raw(sub_blocks(pack_codes(codes, code_size), sizes));
}

// Each pixel must be below 2^code_size, or it would collide with the clear code, the end code or a
// table entry.
gif_builder& gif_builder::image_pixels(int code_size, const bytes& pixels) {
  return image_data(code_size, lzw_codes(pixels, code_size));
}

gif_builder& gif_builder::trailer() { return byte(';'); }

gif_builder& gif_builder::byte(int value) {
  out_.push_back(static_cast<uint8_t>(value));
  return *this;
}

gif_builder& gif_builder::raw(const bytes& data) {
  out_.insert(out_.end(), data.begin(), data.end());
  return *this;
}

bytes interlace_rows(const bytes& pixels, int width, int height) {
  bytes out;
  // Eight rows come out as 0, 4, 2, 6, 1, 3, 5, 7. A pass whose start lies beyond the height adds
  // nothing.
  static const int start[4] = {0, 4, 2, 1};
  static const int step[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int row = start[pass]; row < height; row += step[pass]) {
      out.insert(out.end(), pixels.begin() + static_cast<long>(row) * width,
                 pixels.begin() + static_cast<long>(row + 1) * width);
    }
  }
  return out;
}

bytes simple_gif(int width, int height, const bytes& pixels, int code_size, bool interlaced) {
  // A GIF colour table holds at most 256 entries, so larger code sizes still get 8 bits.
  int table_bits = code_size > 8 ? 8 : code_size;
  gif_builder gif;
  // 0x80 announces the global table, and the low three bits n mean 2^(n+1) entries: code size 2
  // gives 0x81 and four colours.
  gif.header("GIF89a", width, height, 0x80 | (table_bits - 1))
      .colour_table(1 << table_bits)
      .image_descriptor(width, height, interlaced ? 0x40 : 0)
      .image_pixels(code_size, interlaced ? interlace_rows(pixels, width, height) : pixels)
      .trailer();
  return gif.build();
}

bytes picture(const std::vector<std::string>& rows) {
  bytes out;
  for (const std::string& row : rows) {
    // Rows are joined without a mark between them, so they must all be as long as the width given
    // to the encoder.
    for (char c : row) out.push_back(c == '.' ? 0 : static_cast<uint8_t>(c - '0'));
  }
  return out;
}

}  // namespace gif_test
