// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/png_builder.h"

#include <algorithm>
#include <stdexcept>

namespace png_test {

namespace {

// Builds whole PNG files in memory as byte vectors. Data runs one way: encode has raw_scanlines
// pack the samples, passes the result through zlib_stored, cuts that stream into IDAT chunks and
// lets chunk frame each piece with its length and CRC. No state is kept between calls, and each
// helper appends to or returns a plain vector. Four-byte numbers go through put32, highest byte
// first, as PNG and zlib's trailer both want. zlib_repeated stands apart as a second way to make a
// zlib stream, compressed rather than stored.
void put32(bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Adam7's first column and row of each pass, then its steps. Pass index 1 starts at column 4, so a
// picture 4 pixels wide has nothing in it.
constexpr uint32_t pass_x0[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr uint32_t pass_y0[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr uint32_t pass_dx[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr uint32_t pass_dy[7] = {8, 8, 8, 4, 4, 2, 2};

// One scanline of the pixels at x0, x0 + dx, ... of row y, packed.
void put_scanline(bytes& out, const image& picture, uint32_t y, uint32_t x0, uint32_t dx) {
  const int n = channels(picture.colour_type);
  const int depth = picture.bit_depth;
  out.push_back(0);  // filter: none
  uint32_t acc = 0;
  int bits = 0;
  for (uint32_t x = x0; x < picture.width; x += dx) {
    for (int c = 0; c < n; ++c) {
      // at() throws if samples holds fewer than width * height * channels values.
      const uint16_t value = picture.samples.at((size_t{y} * picture.width + x) * n + c);
      if (depth == 16) {
        out.push_back(static_cast<uint8_t>(value >> 8));
        out.push_back(static_cast<uint8_t>(value));
      } else {
        // The first sample lands in the highest bits: at depth 2 the samples 1, 2, 3, 0 give 0x6C.
        // The smaller depths all divide 8, so bits meets 8 exactly and no sample straddles two
        // bytes.
        acc = acc << depth | (value & ((1u << depth) - 1));
        bits += depth;
        if (bits == 8) {
          out.push_back(static_cast<uint8_t>(acc));
          acc = 0;
          bits = 0;
        }
      }
    }
  }
  // A row ends on a whole byte, its spare low bits zero: three 1-bit samples 1, 0, 1 become 0xA0.
  if (bits > 0) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
}

}  // namespace

// Inverting on entry and exit lets a caller pass an earlier result as crc to go on with the next
// piece of data.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

uint32_t adler32(const bytes& data) {
  uint32_t a = 1;
  uint32_t b = 0;
  for (uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

bytes chunk(const std::string& type, const bytes& data, uint32_t crc_delta) {
  if (type.size() != 4) throw std::invalid_argument("chunk types have four letters");
  bytes out;
  out.reserve(data.size() + 12);
  put32(out, static_cast<uint32_t>(data.size()));
  for (char letter : type) out.push_back(static_cast<uint8_t>(letter));
  for (uint8_t byte : data) out.push_back(byte);
  // The CRC covers type and data but not the length, hence the skip of 4 bytes.
  put32(out, crc32(out.data() + 4, out.size() - 4) + crc_delta);
  return out;
}

// block must lie between 1 and 65535: zero would never advance, and the length field has only 16
// bits. The loop tests at its end so that empty data still gets its one final block.
bytes zlib_stored(const bytes& data, size_t block) {
  bytes out = {0x78, 0x01};
  size_t at = 0;
  do {
    const size_t length = std::min(block, data.size() - at);
    out.push_back(at + length == data.size() ? 1 : 0);  // BFINAL, BTYPE 00
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    // The length goes low byte first, then its complement in the same order, unlike the Adler-32
    // below.
    out.push_back(static_cast<uint8_t>(~length));
    out.push_back(static_cast<uint8_t>(~length >> 8));
    out.insert(out.end(), data.begin() + at, data.begin() + at + length);
    at += length;
  } while (at < data.size());
  put32(out, adler32(data));
  return out;
}

bytes zlib_repeated(uint8_t byte, size_t count) {
  bytes out = {0x78, 0x01};
  uint32_t acc = 0;
  int bits = 0;
  // Deflate's bit order: fields from the lowest bit, Huffman codes from
  // their highest.
  auto field = [&](uint32_t value, int width) {
    acc |= value << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      bits -= 8;
    }
  };
  // Sends the code bit by bit from its top, since field alone would put the lowest bit first.
  auto code = [&](uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) field(value >> i & 1, 1);
  };
  field(1, 1);  // BFINAL
  field(1, 2);  // fixed Huffman codes
  size_t made = 0;
  if (count > 0) {
    // Bytes below 144 have 8-bit codes, the others 9-bit ones: byte 200 is sent as 0x1C8. This
    // first literal gives the matches something to copy from.
    code(byte < 144 ? 0x30 + byte : 0x190 + (byte - 144), byte < 144 ? 8 : 9);
    made = 1;
  }
  // For a count of 600, one literal and two matches make 517 bytes, and the loop below adds the
  // last 83 as literals.
  for (; count - made >= 258; made += 258) {
    code(0xC5, 8);  // length code 285: 258 bytes
    code(0, 5);     // distance code 0: 1 back
  }
  for (; made < count; ++made)
    code(byte < 144 ? 0x30 + byte : 0x190 + (byte - 144), byte < 144 ? 8 : 9);
  code(0, 7);  // end of block
  // The checksum must start on a byte boundary.
  if (bits > 0) field(0, 8 - bits);
  uint32_t a = 1;
  uint32_t b = 0;
  // The Adler-32 is of the inflated bytes, worked out without ever holding them.
  for (size_t i = 0; i < count; ++i) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put32(out, b << 16 | a);
  return out;
}

int channels(int colour_type) {
  switch (colour_type) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

bytes raw_scanlines(const image& picture) {
  bytes out;
  if (!picture.interlaced) {
    for (uint32_t y = 0; y < picture.height; ++y) put_scanline(out, picture, y, 0, 1);
    return out;
  }
  for (int pass = 0; pass < 7; ++pass) {
    // Without this test each row would still emit a lone filter byte. Missing rows need no test,
    // as the row loop then never runs.
    if (pass_x0[pass] >= picture.width) continue;  // an empty pass has no scanlines
    for (uint32_t y = pass_y0[pass]; y < picture.height; y += pass_dy[pass]) {
      put_scanline(out, picture, y, pass_x0[pass], pass_dx[pass]);
    }
  }
  return out;
}

bytes encode(const image& picture, size_t idat_bytes) {
  bytes out(std::begin(signature), std::end(signature));
  bytes header;
  put32(header, picture.width);
  put32(header, picture.height);
  header.push_back(static_cast<uint8_t>(picture.bit_depth));
  header.push_back(static_cast<uint8_t>(picture.colour_type));
  header.push_back(0);
  header.push_back(0);
  header.push_back(picture.interlaced ? 1 : 0);
  auto append = [&out](const bytes& more) { out.insert(out.end(), more.begin(), more.end()); };
  append(chunk("IHDR", header));
  append(picture.before_palette);
  if (!picture.palette.empty()) append(chunk("PLTE", picture.palette));
  if (!picture.trns.empty()) append(chunk("tRNS", picture.trns));
  const bytes data = zlib_stored(raw_scanlines(picture));
  // The cuts may fall anywhere in the zlib stream, since readers join the IDAT data first.
  // idat_bytes must not be zero, or the loop would not advance.
  for (size_t at = 0; at < data.size(); at += idat_bytes) {
    const size_t length = std::min(idat_bytes, data.size() - at);
    append(chunk("IDAT", bytes(data.begin() + at, data.begin() + at + length)));
  }
  append(picture.after_image);
  append(chunk("IEND", {}));
  return out;
}

bytes palette_png(uint32_t width, uint32_t height, const bytes& indices, bool interlaced) {
  image picture;
  picture.width = width;
  picture.height = height;
  picture.colour_type = 3;
  picture.interlaced = interlaced;
  picture.samples.assign(indices.begin(), indices.end());
  // All 256 entries are written whatever the indices use, so no index can fall outside the
  // palette.
  for (int i = 0; i < 256; ++i)
    picture.palette.insert(picture.palette.end(), 3, static_cast<uint8_t>(i));
  return encode(picture);
}

}  // namespace png_test
