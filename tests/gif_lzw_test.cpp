// SPDX-License-Identifier: GPL-3.0-or-later
// The LZW decoder on its own: the bytes from the code-size byte on, fed to
// lzw_decode_image, the rows it hands on recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/status.h"
#include "gif/lzw_decoder.h"
#include "reference/lzw_reference.h"
#include "support/corpus.h"
#include "support/gif_builder.h"

namespace {

using gif_test::bytes;
using gif_test::clear;
using gif_test::end;
using quiltra::row_consumer;

// Keeps every row it is given; the call numbered fail_at (from 0) returns
// ST_TOO_COMPLEX, as a full shape table does.
struct row_recorder {
  std::vector<bytes> rows;
  int fail_at = -1;

  static int16_t take(void* context, const uint8_t* row, int16_t count) {
    auto& self = *static_cast<row_recorder*>(context);
    self.rows.emplace_back(row, row + count);
    return static_cast<int>(self.rows.size()) - 1 == self.fail_at ? quiltra::ST_TOO_COMPLEX : 1;
  }
  row_consumer consumer() { return {this, nullptr, take}; }
};

struct decoded {
  int16_t status;
  std::vector<bytes> rows;
  size_t unread;  // bytes of the input the decoder left alone
};

decoded decode(const bytes& data, int width, int height, bool interlaced = false,
               int fail_at = -1) {
  auto lzw = std::make_unique<quiltra::lzw_state>();
  auto input = std::make_unique<quiltra::gif_input>();
  quiltra::open_gif_memory(*input, data.data(), data.size());
  row_recorder recorder;
  recorder.fail_at = fail_at;
  row_consumer rows = recorder.consumer();
  int16_t status = quiltra::lzw_decode_image(*lzw, *input, static_cast<int16_t>(width),
                                             static_cast<int16_t>(height), interlaced, rows);
  return {status, recorder.rows, static_cast<size_t>(input->end - input->pos)};
}

// Code-size byte, codes in sub-blocks, terminator.
bytes data(int code_size, const std::vector<int>& codes, const std::vector<int>& sizes = {255}) {
  return gif_test::gif_builder().image_data(code_size, codes, sizes).build();
}

// Rows of a picture given as text, each row a string (see gif_test::picture).
std::vector<bytes> rows_of(const std::vector<std::string>& text) {
  std::vector<bytes> out;
  for (const std::string& row : text) out.push_back(gif_test::picture({row}));
  return out;
}

// What an interlaced image delivers for rows: 1 where a pixel differs from
// the first pixel of the first row, else 0.
std::vector<bytes> solid_of(std::vector<bytes> rows) {
  if (rows.empty() || rows[0].empty()) return rows;
  const uint8_t background = rows[0][0];
  for (bytes& row : rows) {
    for (uint8_t& pixel : row) pixel = pixel != background;
  }
  return rows;
}

bytes joined(const std::vector<bytes>& rows) {
  bytes out;
  for (const bytes& row : rows) out.insert(out.end(), row.begin(), row.end());
  return out;
}

// A fixed pseudo-random picture of colours below 2^bits.
bytes noise(int count, int bits, uint32_t seed) {
  bytes out;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    out.push_back(static_cast<uint8_t>((seed >> 16) & ((1u << bits) - 1)));
  }
  return out;
}

TEST(GifLzwCodeSize, OnlyTwoToNineAreAccepted) {
  struct code_size_case {
    const char* what;
    bytes input;
    int16_t status;
  };
  // The valid inputs are a 1x1 image of pixel 1; a refused code size reads
  // nothing after its own byte.
  const code_size_case cases[] = {
      {"end of file at the code-size byte", {}, quiltra::ST_OPEN_GIF},
      {"code size 0", {0, 1, 0x01, 0}, quiltra::ST_BAD_CODE_SIZE},
      {"code size 1", {1, 1, 0x0D, 0}, quiltra::ST_BAD_CODE_SIZE},
      {"code size 10", {10, 3, 0x00, 0x04, 0x10, 0}, quiltra::ST_BAD_CODE_SIZE},
      {"code size 255", {255, 0}, quiltra::ST_BAD_CODE_SIZE},
      {"code size 2", data(2, {clear, 1, end}), quiltra::ST_OK},
      {"code size 9", data(9, {clear, 1, end}), quiltra::ST_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    decoded result = decode(c.input, 1, 1);
    EXPECT_EQ(result.status, c.status);
    if (c.status == quiltra::ST_OK) {
      EXPECT_EQ(result.rows, std::vector<bytes>({{1}}));
    } else {
      EXPECT_TRUE(result.rows.empty());
      EXPECT_EQ(result.unread, c.input.empty() ? 0 : c.input.size() - 1);
    }
  }
}

// Round trips through the tests' own encoder, which restarts with a clear
// code whenever its table fills, so the larger pictures take the decoder
// through several full tables and every code width from 3 to 12 bits.
TEST(GifLzwDecode, RoundTripsPlainEncodings) {
  struct round_trip_case {
    int code_size;
    int width;
    int height;
    std::vector<int> sub_block_sizes;
  };
  const round_trip_case cases[] = {
      {2, 7, 5, {255}},     {2, 200, 120, {255}}, {3, 64, 64, {1}},     {5, 33, 17, {7, 255}},
      {8, 300, 40, {255}},  {8, 1, 1000, {100}},  {8, 1000, 1, {254}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code size " << c.code_size << ", " << c.width << "x"
                                    << c.height);
    bytes pixels = noise(c.width * c.height, c.code_size, 7u * c.width + c.height);
    decoded result = decode(data(c.code_size, gif_test::lzw_codes(pixels, c.code_size),
                                 c.sub_block_sizes),
                            c.width, c.height);
    EXPECT_EQ(result.status, quiltra::ST_OK);
    ASSERT_EQ(result.rows.size(), static_cast<size_t>(c.height));
    EXPECT_EQ(result.rows.front().size(), static_cast<size_t>(c.width));
    EXPECT_EQ(joined(result.rows), pixels);
  }
}

// Hand-written code lists for the decoder's quirks, each on a small image.
TEST(GifLzwDecode, HandWrittenCodeStreams) {
  struct stream_case {
    const char* what;
    int code_size;
    std::vector<int> codes;
    int width;
    int height;
    int16_t status;
    std::vector<bytes> rows;
  };
  const stream_case cases[] = {
      {"pixel count a multiple of the width: no short row", 2, {clear, 1, 2, 3, 1, 2, 3, end}, 3,
       3, quiltra::ST_OK, rows_of({"123", "123"})},
      {"an early end code delivers the short last row with its own count", 2,
       {clear, 1, 2, 3, 1, 2, end}, 3, 2, 1, rows_of({"123", "12"})},
      {"an end code straight away delivers nothing", 2, {clear, end}, 3, 2, quiltra::ST_OK, {}},
      {"an end code after a run of clear codes", 2, {clear, clear, end}, 3, 2, quiltra::ST_OK, {}},
      // Without the reset after the second run, code 6 would be entry (1, 1).
      {"runs of clear codes act as one", 2, {clear, clear, clear, 1, 6, clear, clear, 3, 6, end},
       6, 1, quiltra::ST_OK, rows_of({"111333"})},
      {"a string may span rows", 2, {clear, 2, 6, 7, end}, 2, 3, quiltra::ST_OK,
       rows_of({"22", "22", "22"})},
      {"first code after a clear at first_free_code gives pixel 0", 2, {clear, 6, 1, end}, 2, 1,
       quiltra::ST_OK, rows_of({".1"})},
      {"first code after a clear above first_free_code gives pixel 0", 2, {clear, 7, 6, end}, 3,
       1, quiltra::ST_OK, rows_of({"..."})},
      // Before any clear code the first code adds the entry (0, its pixel),
      // so 6 is the string 0 1.
      {"a stream without a leading clear code", 2, {1, 6, end}, 3, 1, quiltra::ST_OK,
       rows_of({"1.1"})},
      {"no leading clear, first code names the entry about to be made", 2, {6, 6, end}, 4, 1,
       quiltra::ST_OK, rows_of({"...."})},
      {"a code equal to next_free_code repeats the previous string", 2, {clear, 3, 2, 7, end}, 4,
       1, quiltra::ST_OK, rows_of({"3222"})},
      // 7 is above next_free_code (6): decoded as the string of the previous
      // code followed by first_pixel, with no error.
      {"a code above next_free_code", 2, {clear, 1, 7, end}, 3, 1, quiltra::ST_OK,
       rows_of({"111"})},
      // Entry 7 is built with prefix 7 itself (previous_code was the corrupt
      // 7), so the chain of code 7 never ends; the complete rows are out.
      {"a looping prefix chain ends with ST_READ_GIF", 2, {clear, 1, 7, 6, 7, end}, 2, 4,
       quiltra::ST_READ_GIF, rows_of({"11", "11"})},
      // With code size 9 the roots run to 511 and are stored as their low
      // 8 bits; entry 514 is 300 5, and entry 515 takes 300 as its suffix.
      {"code size 9 roots are stored as their low 8 bits", 9,
       {clear, 300, 5, 514, 515, 511, end}, 7, 1, quiltra::ST_OK, {{44, 5, 44, 5, 5, 44, 255}}},
      // The strings are 3, 1, 3 1, 1 3, 3 1 1 and 1 3 3, of which the last
      // fits with its first pixel only.
      {"pixels beyond the last row are ignored", 2, {clear, 3, 1, 6, 7, 8, 9, 2, end}, 2, 5,
       quiltra::ST_OK, rows_of({"31", "31", "13", "31", "11"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    decoded result = decode(data(c.code_size, c.codes), c.width, c.height);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.rows, c.rows);
  }
}

// Once the last row is complete nothing more is read: these streams end
// right after the last code, with no end code and no terminator, which
// would fail if the decoder asked for one more code.
TEST(GifLzwDecode, StopsReadingAtTheLastRow) {
  auto unterminated = [](const bytes& pixels) {
    bytes out = {8};
    bytes blocks = gif_test::sub_blocks(
        gif_test::pack_codes(gif_test::lzw_codes(pixels, 8, true, false), 8), {255}, false);
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
  };
  decoded exact = decode(unterminated(bytes(40, 3)), 4, 10);
  EXPECT_EQ(exact.status, quiltra::ST_OK);
  EXPECT_EQ(exact.rows, std::vector<bytes>(10, bytes(4, 3)));

  // Only height rows go out, however much data follows.
  decoded capped = decode(unterminated(bytes(40, 3)), 4, 3);
  EXPECT_EQ(capped.status, quiltra::ST_OK);
  EXPECT_EQ(capped.rows, std::vector<bytes>(3, bytes(4, 3)));
}

// End of file anywhere in the data before the image is complete is a
// failure; the rows completed before it have been delivered, the partial
// row is dropped. Code size 8 keeps the padding bits shorter than a code,
// and the seven pixels take nine 9-bit codes' worth of bytes, no padding.
TEST(GifLzwDecode, EndOfFileInsideTheDataIsAFailure) {
  const bytes seven = gif_test::pack_codes(
      gif_test::lzw_codes(gif_test::picture({"1234567"}), 8, true, false), 8);
  auto stream = [](const std::vector<bytes>& parts) {
    bytes out = {8};
    for (const bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  bytes first_four(seven.begin(), seven.begin() + 4);
  bytes rest(seven.begin() + 4, seven.end());
  struct truncation_case {
    const char* what;
    bytes input;
    std::vector<bytes> rows;
  };
  const truncation_case cases[] = {
      {"right after the code-size byte", {8}, {}},
      {"at a length byte", stream({gif_test::sub_blocks(seven, {3}, false)}),
       rows_of({"12", "34", "56"})},
      // Four bytes hold clear, 1, 2 and a part of 3.
      {"inside a sub-block",
       stream({gif_test::sub_blocks(first_four, {4}, false),
               {static_cast<uint8_t>(rest.size() + 5)}, rest}),
       rows_of({"12"})},
      {"inside a run of clear codes",
       stream({gif_test::sub_blocks(gif_test::pack_codes({clear, clear, clear}, 8), {255}, false)}),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    decoded result = decode(c.input, 2, 4);
    EXPECT_EQ(result.status, quiltra::ST_READ_GIF);
    EXPECT_EQ(result.rows, c.rows);
  }
}

// After 4096 entries the width stays at 12 bits and no entry is added until
// a clear code, which brings the width back to 3 bits.
TEST(GifLzwDecode, FullTableKeepsTwelveBitCodesUntilAClear) {
  std::vector<int> codes = {clear, 0};
  bytes expected = {0};
  for (int i = 0; i < 4090; ++i) {  // entries 6 to 4095
    codes.push_back(1);
    expected.push_back(1);
  }
  // Entry 6 is 0 1 and entry 4095 is 1 1. A decoder that grew to 13 bits,
  // or kept its 12 bits after the clear code, would misread what follows.
  codes.insert(codes.end(), {6, 4095, 4095, clear, 2, end});
  expected.insert(expected.end(), {0, 1, 1, 1, 1, 1, 2});
  decoded result = decode(data(2, codes), 5000, 1);
  EXPECT_EQ(result.status, 1);
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0], expected);
}

// The code reader at code width 8, one byte per code: a zero-length
// sub-block reads no data yet takes the byte at the start of block_buffer
// (0 before any sub-block), then a new length byte is read.
TEST(GifLzwCodeReader, ZeroLengthSubBlockTakesAStaleByte) {
  const bytes input = {0, 2, 0x11, 0x22, 0, 0, 1, 0x33};
  auto lzw = std::make_unique<quiltra::lzw_state>();
  auto in = std::make_unique<quiltra::gif_input>();
  quiltra::open_gif_memory(*in, input.data(), input.size());
  quiltra::lzw_init_codes(*lzw, 7);
  std::vector<int> codes;
  for (int16_t code; (code = quiltra::lzw_read_code(*lzw, *in)) >= 0;) codes.push_back(code);
  EXPECT_EQ(codes, std::vector<int>({0x00, 0x11, 0x22, 0x11, 0x11, 0x33}));
}

// The same quirk inside a decode: [clear] [5 6] [] [end] reads clear, 5, 6,
// then the stale 5 from the start of block_buffer.
TEST(GifLzwDecode, ZeroLengthSubBlockFeedsAStalePixel) {
  const bytes input = {7, 1, 0x80, 2, 5, 6, 0, 1, 0x81, 0};
  decoded result = decode(input, 4, 1);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.rows, std::vector<bytes>({{5, 6, 5}}));
}

TEST(GifLzwDecode, ConsumerFailureIsPassedOn) {
  const bytes five_rows = data(2, gif_test::lzw_codes(bytes(14, 1), 2));
  struct failure_case {
    const char* what;
    int fail_at;
    bool interlaced;
  };
  const failure_case cases[] = {
      {"a full row", 1, false},
      {"the short last row", 4, false},
      {"an interlaced row", 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    decoded result = decode(five_rows, 3, 5, c.interlaced, c.fail_at);
    EXPECT_EQ(result.status, quiltra::ST_TOO_COMPLEX);
    EXPECT_EQ(result.rows.size(), static_cast<size_t>(c.fail_at + 1));
  }
}

// Rows labelled by their display index, stored in interlace order, come out
// top to bottom for every height through two whole groups of eight.
TEST(GifLzwInterlaced, RowsArriveInDisplayOrder) {
  for (int height = 1; height <= 17; ++height) {
    SCOPED_TRACE(testing::Message() << "height " << height);
    // Each row: the background, then its index in solid (1) and background
    // (0) pixels, lowest bit first.
    bytes pixels;
    for (int row = 0; row < height; ++row) {
      pixels.push_back(0);
      for (int bit = 0; bit < 5; ++bit) pixels.push_back(static_cast<uint8_t>((row >> bit) & 1));
    }
    bytes stored = gif_test::interlace_rows(pixels, 6, height);
    decoded result = decode(data(2, gif_test::lzw_codes(stored, 2)), 6, height, true);
    EXPECT_EQ(result.status, quiltra::ST_OK);
    EXPECT_EQ(joined(result.rows), pixels);
  }
}

// Height 5 is stored as display rows 0, 4, 2, 1, 3. Five pixels fill the
// first two stored rows and half the third; the rest is the first pixel's
// colour, the background (0), and every other colour is solid (1).
TEST(GifLzwInterlaced, MissingPixelsTakeTheFirstPixel) {
  decoded result = decode(data(2, {clear, 2, 3, 1, 1, 3, end}), 2, 5, true);
  EXPECT_EQ(result.status, quiltra::ST_OK);
  EXPECT_EQ(result.rows, solid_of(rows_of({"23", "22", "32", "22", "11"})));

  decoded none = decode(data(2, {clear, end}), 2, 5, true);
  EXPECT_EQ(none.status, quiltra::ST_OK);
  EXPECT_TRUE(none.rows.empty());

  // The same strings as for the non-interlaced image, the last one cut
  // after its first pixel, now stored as display rows 0, 4, 2, 1, 3.
  decoded too_many = decode(data(2, {clear, 3, 1, 6, 7, 8, 9, 2, end}), 2, 5, true);
  EXPECT_EQ(too_many.status, quiltra::ST_OK);
  EXPECT_EQ(too_many.rows, solid_of(rows_of({"31", "31", "13", "11", "31"})));
}

// Rows of an interlaced image go out only after decoding, so a truncation
// is reported even when the consumer would have failed on the first row.
TEST(GifLzwInterlaced, TruncationIsReportedBeforeAnyRow) {
  bytes input = {2};
  bytes blocks = gif_test::sub_blocks(gif_test::pack_codes({clear, 1, 1, 1}, 2), {255}, false);
  input.insert(input.end(), blocks.begin(), blocks.end());
  decoded result = decode(input, 2, 5, true, 0);
  EXPECT_EQ(result.status, quiltra::ST_READ_GIF);
  EXPECT_TRUE(result.rows.empty());
}

// A wide interlaced image that supplies four pixels: the first row is
// padded, and the rows below it, the background alone, are left out.
TEST(GifLzwInterlaced, SparseDataOnAWideImage) {
  decoded result = decode(data(2, {clear, 1, 2, 3, 1, end}), 30000, 40, true);
  EXPECT_EQ(result.status, quiltra::ST_OK);
  ASSERT_EQ(result.rows.size(), 1u);
  bytes first(30000, 0);
  first[1] = 1;
  first[2] = 1;
  EXPECT_EQ(result.rows[0], first);
}

}  // namespace

// The decoder against the reference (tests/reference, the decoder as it was
// before its fast mode) on the same bytes: the same status, the same rows
// (for an interlaced image, the reference's rows as solid and background
// pixels) and the same bytes left unread.
namespace {

decoded decode_reference(const bytes& data, int width, int height, bool interlaced) {
  auto lzw = std::make_unique<quiltra::reference::lzw_state>();
  auto input = std::make_unique<quiltra::gif_input>();
  quiltra::open_gif_memory(*input, data.data(), data.size());
  row_recorder recorder;
  row_consumer rows = recorder.consumer();
  int16_t status = quiltra::reference::lzw_decode_image(
      *lzw, *input, static_cast<int16_t>(width), static_cast<int16_t>(height), interlaced, rows);
  if (interlaced && status >= 0) recorder.rows = solid_of(recorder.rows);
  return {status, recorder.rows, static_cast<size_t>(input->end - input->pos)};
}

// Empty when both decoders agree on data, else what differs.
std::string disagreement(const bytes& data, int width, int height, bool interlaced) {
  const decoded ours = decode(data, width, height, interlaced);
  const decoded reference = decode_reference(data, width, height, interlaced);
  if (ours.status != reference.status) {
    return "status " + std::to_string(ours.status) + ", reference " +
           std::to_string(reference.status);
  }
  if (ours.unread != reference.unread) return "other bytes left unread";
  if (ours.rows.size() != reference.rows.size()) return "another number of rows";
  for (size_t y = 0; y < ours.rows.size(); ++y) {
    if (ours.rows[y] != reference.rows[y]) return "row " + std::to_string(y) + " differs";
  }
  return "";
}

struct random_source {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>(state >> 33);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

// Codes that follow the table as a decoder builds it: mostly codes of
// strings, some of the entry about to be made, and at the given rate (per
// thousand) codes above it, clear codes and, rarely, an early end code.
std::vector<int> random_codes(random_source& random, int code_size, int count, int corrupt) {
  const int clear_code = 1 << code_size;
  int next_free = clear_code + 2;
  int width = code_size + 1;
  bool after_clear = random.below(4) != 0;
  std::vector<int> codes;
  if (after_clear) codes.push_back(clear);
  while (static_cast<int>(codes.size()) < count) {
    const int roll = random.below(1000);
    const int limit = 1 << width;
    int code;
    if (roll < corrupt) {
      code = limit > next_free + 1 ? next_free + 1 + random.below(limit - next_free - 1) : 0;
    } else if (roll < corrupt + 4) {
      code = clear_code;
    } else if (roll == 999 && random.below(4) == 0) {
      code = clear_code + 1;
    } else if (roll < 300) {
      code = random.below(clear_code);
    } else if (roll < 380) {
      code = next_free < limit ? next_free : random.below(clear_code);
    } else {
      code = next_free > clear_code + 2 ? clear_code + 2 + random.below(next_free - clear_code - 2)
                                         : random.below(clear_code);
    }
    codes.push_back(code);
    // As pack_codes sees the table.
    if (code == clear_code) {
      width = code_size + 1;
      next_free = clear_code + 2;
      after_clear = true;
    } else if (code == clear_code + 1) {
      break;
    } else if (after_clear) {
      after_clear = false;
    } else {
      if (next_free < (1 << width)) ++next_free;
      if (next_free >= (1 << width) && width < 12) ++width;
    }
  }
  if (random.below(3) != 0) codes.push_back(end);
  return codes;
}

}  // namespace

// Code streams that follow the table, clean and with corrupt codes at
// several rates, through every code size, several shapes of image, both
// storage orders and sub-blocks of many sizes; some cut short, some with
// random bytes in place of their data.
TEST(GifLzwReference, RandomAndCorruptStreamsDecodeAsBefore) {
  random_source random{12345};
  for (int round = 0; round < 3000; ++round) {
    const int code_size = 2 + random.below(8);
    const int width = 1 + (random.below(4) == 0 ? random.below(3000) : random.below(40));
    const int height = 1 + random.below(40);
    const bool interlaced = random.below(3) == 0;
    const int corrupt = std::vector<int>{0, 0, 1, 10, 100}[static_cast<size_t>(random.below(5))];
    const int count = 1 + random.below(random.below(4) == 0 ? 12000 : 600);
    bytes input;
    if (random.below(10) == 0) {
      input.push_back(static_cast<uint8_t>(code_size));
      for (int i = 0, n = random.below(2000); i < n; ++i) {
        input.push_back(static_cast<uint8_t>(random.below(256)));
      }
    } else {
      const std::vector<int> sizes = {1 + random.below(255), random.below(8), 255};
      input = data(code_size, random_codes(random, code_size, count, corrupt), sizes);
      if (random.below(6) == 0) input.resize(static_cast<size_t>(random.below(
                                    static_cast<int>(input.size()) + 1)));
      // A few bit flips, as a damaged file has.
      if (random.below(6) == 0) {
        for (int flips = 1 + random.below(4); flips > 0 && input.size() > 1; --flips) {
          input[1 + static_cast<size_t>(random.below(static_cast<int>(input.size()) - 1))] ^=
              static_cast<uint8_t>(1 << random.below(8));
        }
      }
    }
    SCOPED_TRACE(testing::Message() << "round " << round << ", code size " << code_size << ", "
                                    << width << " x " << height
                                    << (interlaced ? " interlaced" : ""));
    ASSERT_EQ(disagreement(input, width, height, interlaced), "");
  }
}

// Plain encodings of noise and of flat pictures, whose long strings fill
// the table and cross many rows, decode as before.
TEST(GifLzwReference, LongStringsDecodeAsBefore) {
  for (int bits : {1, 2, 4, 8}) {
    for (auto [width, height] : {std::pair{1, 3000}, {7, 500}, {640, 48}, {3001, 3}}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, " << width << " x " << height);
      bytes pixels = noise(width * height, bits, 7);
      // Flat stretches, so that strings get long.
      for (size_t i = 0; i < pixels.size(); ++i) {
        if ((i / 997) % 2 == 0) pixels[i] = 0;
      }
      const int code_size = std::max(2, bits);
      for (bool interlaced : {false, true}) {
        EXPECT_EQ(disagreement(data(code_size, gif_test::lzw_codes(pixels, code_size)), width,
                               height, interlaced),
                  "");
      }
    }
  }
}

// The first image of every corpus file, from its code-size byte on.
TEST(GifLzwReference, CorpusDecodesAsBefore) {
  QUILTRA_CORPUS_FILES_OR_SKIP(files, quiltra_test::gif_corpus(), ".gif");
  int compared = 0;
  for (const std::filesystem::path& path : files) {
    std::ifstream in(path, std::ios::binary);
    const bytes file((std::istreambuf_iterator<char>(in)), {});
    // Past the header, the tables and the extensions to the first image.
    size_t at = 13;
    if (file.size() < at) continue;
    if (file[10] & 0x80) at += size_t{3} << ((file[10] & 7) + 1);
    while (at < file.size() && file[at] == '!') {
      at += 2;
      while (at < file.size() && file[at] != 0) at += file[at] + size_t{1};
      ++at;
    }
    if (at + 10 > file.size() || file[at] != ',') continue;
    const int width = file[at + 5] | file[at + 6] << 8;
    const int height = file[at + 7] | file[at + 8] << 8;
    const uint8_t flags = file[at + 9];
    at += 10;
    if (flags & 0x80) at += size_t{3} << ((flags & 7) + 1);
    if (width == 0 || height == 0 || width > 32767 || height > 32767 || at > file.size()) continue;
    SCOPED_TRACE(path.filename().string());
    EXPECT_EQ(disagreement(bytes(file.begin() + static_cast<long>(at), file.end()), width, height,
                           (flags & 0x40) != 0),
              "");
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

// What colour runs ask of the decoder: a root map written in place of the
// indices, and an interlaced image kept at its indices. Both against the
// reference's plain decode of the same bytes, taken as the stored pixels.
namespace {

decoded decode_with(const bytes& data, int width, int height, bool interlaced,
                    const quiltra::lzw_output& output) {
  auto lzw = std::make_unique<quiltra::lzw_state>();
  auto input = std::make_unique<quiltra::gif_input>();
  quiltra::open_gif_memory(*input, data.data(), data.size());
  row_recorder recorder;
  row_consumer rows = recorder.consumer();
  int16_t status = quiltra::lzw_decode_image(*lzw, *input, static_cast<int16_t>(width),
                                             static_cast<int16_t>(height), interlaced, rows,
                                             output);
  return {status, recorder.rows, static_cast<size_t>(input->end - input->pos)};
}

// The rows an interlaced image of these stored pixels shows, top to bottom,
// down to the last row that has a pixel supplied, the pixels not supplied
// taking the first one's value: without a map the indices, through a map
// its values.
std::vector<bytes> displayed(const bytes& stored, int width, int height, const uint8_t* map) {
  const int pass1 = (height + 7) / 8;
  const int pass2 = (height + 3) / 8;
  const int pass3 = (height + 1) / 4;
  auto stored_row = [&](int y) {
    if (y % 8 == 0) return y / 8;
    if (y % 8 == 4) return pass1 + y / 8;
    if (y % 4 == 2) return pass1 + pass2 + y / 4;
    return pass1 + pass2 + pass3 + y / 2;
  };
  const auto supplied = static_cast<long>(stored.size());
  std::vector<bytes> rows;
  if (supplied == 0) return rows;
  int last = height - 1;
  while (last > 0 && static_cast<long>(stored_row(last)) * width >= supplied) --last;
  for (int y = 0; y <= last; ++y) {
    const long start = std::min(supplied, static_cast<long>(stored_row(y)) * width);
    const long stop = std::min(supplied, start + width);
    bytes row(stored.begin() + start, stored.begin() + stop);
    if (map != nullptr) {
      for (uint8_t& pixel : row) pixel = map[pixel];
    }
    row.resize(static_cast<size_t>(width), map != nullptr ? map[stored[0]] : stored[0]);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

// Random and corrupt streams: a random map of 0 and 1 gives the reference's
// pixels through the map, and kept indices give an interlaced image's rows
// of indices; in an interlaced image the pixels not supplied take the first
// pixel's value.
TEST(GifLzwOutput, RootMapsAndKeptIndicesFollowTheReference) {
  random_source random{777};
  for (int round = 0; round < 1500; ++round) {
    const int code_size = 2 + random.below(8);
    const int width = 1 + random.below(random.below(4) == 0 ? 700 : 30);
    const int height = 1 + random.below(30);
    const int corrupt = std::vector<int>{0, 0, 1, 10, 100}[static_cast<size_t>(random.below(5))];
    bytes input = data(code_size, random_codes(random, code_size, 1 + random.below(900), corrupt),
                       {1 + random.below(255), 255});
    if (random.below(6) == 0) {
      input.resize(static_cast<size_t>(random.below(static_cast<int>(input.size()) + 1)));
    }
    uint8_t map[256];
    for (uint8_t& value : map) value = static_cast<uint8_t>(random.below(2));
    SCOPED_TRACE(testing::Message() << "round " << round << ", " << width << " x " << height);

    const decoded plain = decode_reference(input, width, height, false);
    const bytes stored = joined(plain.rows);
    std::vector<bytes> mapped = plain.rows;
    for (bytes& row : mapped) {
      for (uint8_t& pixel : row) pixel = map[pixel];
    }
    const decoded through_map = decode_with(input, width, height, false, {map, false});
    ASSERT_EQ(through_map.status, plain.status);
    ASSERT_EQ(through_map.rows, mapped);

    const decoded kept = decode_with(input, width, height, true, {nullptr, true});
    const decoded interlaced_map = decode_with(input, width, height, true, {map, false});
    ASSERT_EQ(kept.status, plain.status < 0 ? plain.status : int16_t{quiltra::ST_OK});
    ASSERT_EQ(interlaced_map.status, kept.status);
    if (plain.status < 0) continue;
    ASSERT_EQ(kept.rows, displayed(stored, width, height, nullptr));
    ASSERT_EQ(interlaced_map.rows, displayed(stored, width, height, map));
  }
}
