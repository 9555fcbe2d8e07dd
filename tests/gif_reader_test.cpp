// SPDX-License-Identifier: GPL-3.0-or-later
// The GIF stream reader: header, colour tables, the block loop and the first
// image descriptor, fed whole files built by the tests' own encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/status.h"
#include "gif/gif_reader.h"
#include "support/corpus.h"
#include "support/gif_builder.h"

namespace {

using gif_test::bytes;
using gif_test::clear;
using gif_test::end;
using gif_test::gif_builder;
using quiltra::row_consumer;

// Keeps the begin_image call and every row; the row call numbered fail_at
// returns ST_TOO_COMPLEX.
struct row_recorder {
  // A vector rather than a single pair, so that a second begin_image call would show up; read()
  // checks that no file causes one.
  std::vector<std::pair<int, int>> begins;
  std::vector<bytes> rows;
  bool row_before_begin = false;
  // Row calls are numbered from 0, so the default of -1 matches no row and every call succeeds.
  int fail_at = -1;

  static void begin(void* context, int16_t width, int16_t height) {
    static_cast<row_recorder*>(context)->begins.emplace_back(width, height);
  }
  // The row is copied before the return value is chosen, so a refused row is still in rows. With
  // fail_at 1 the first call returns 1, the second returns ST_TOO_COMPLEX, and rows then holds two
  // entries.
  static int16_t take(void* context, const uint8_t* row, int16_t count) {
    auto& self = *static_cast<row_recorder*>(context);
    if (self.begins.empty()) self.row_before_begin = true;
    self.rows.emplace_back(row, row + count);
    return static_cast<int>(self.rows.size()) - 1 == self.fail_at ? quiltra::ST_TOO_COMPLEX : 1;
  }
  // The consumer carries the address of this recorder, so the recorder must stay where it is until
  // the reading is over. No begin_colours is supplied here; colour_recorder further down covers
  // that callback.
  row_consumer consumer() { return {this, begin, take}; }
};

struct read_result {
  int16_t status;
  row_recorder recorder;
  size_t unread;  // bytes of the file the reader left alone
};

// Reads one file held in memory with fresh reader and input objects, so no state passes from one
// case to the next. The limits have to be in the reader before read_gif_stream runs, because the
// screen width and the missing colour table are judged by them.
read_result read(const bytes& file, int fail_at = -1,
                 const quiltra::run_limits& limits = quiltra::dkb_limits) {
  auto reader = std::make_unique<quiltra::gif_reader_state>();
  reader->limits = limits;
  auto input = std::make_unique<quiltra::gif_input>();
  quiltra::open_gif_memory(*input, file.data(), file.size());
  read_result result{};
  result.recorder.fail_at = fail_at;
  // Taken from the recorder inside result, not from a temporary one, since the callbacks write
  // through that address while the stream is read.
  row_consumer rows = result.recorder.consumer();
  result.status = quiltra::read_gif_stream(*reader, *input, rows);
  // The input was opened over the whole file, so the distance from pos to end is the count of
  // bytes never consumed. The tests use it to prove where the reader stopped.
  result.unread = static_cast<size_t>(input->end - input->pos);
  // These two checks run for every file that goes through here, broken ones included: no row
  // before begin_image, and at most one begin_image.
  EXPECT_FALSE(result.recorder.row_before_begin);
  EXPECT_LE(result.recorder.begins.size(), 1u);
  return result;
}

// The image data of a 2x2 picture: 1 2 / 3 1.
bytes image_2x2() { return gif_builder().image_data(2, {clear, 1, 2, 3, 1, end}).build(); }
// The four pixels of image_2x2 split at width 2. The clear and end codes around them must leave no
// trace in the rows.
const std::vector<bytes> rows_2x2 = {{1, 2}, {3, 1}};

// A file with the given header and a global table of 256 entries, ending in
// the trailer at once.
bytes header_then_trailer(const std::string& signature, int screen_width = 16, int flags = 0x87,
                          int entries = 256) {
  // The entries argument is independent of the size bits in flags, which lets a case write more or
  // fewer colours than the header announces. The default 0x87 has the table flag and size bits 7,
  // so 2^(7+1) = 256 entries, matching the default count.
  return gif_builder()
      .header(signature, screen_width, 16, flags)
      .colour_table(entries)
      .trailer()
      .build();
}

// Works on its own copy of the file. The size must not exceed the file's, as resize would
// otherwise pad it with zeros instead of shortening it.
bytes cut(bytes file, size_t size) {
  file.resize(size);
  return file;
}

// Files with two faults pin the order of the checks: signature and version first, then screen
// width, then the table flag. For example "GIF89{" with width 4000 must report the version's
// ST_READ_GIF and not ST_TOO_LARGE.
TEST(GifReaderHeader, ChecksInOrder) {
  struct header_case {
    const char* what;
    bytes file;
    int16_t status;
  };
  // The cut sizes follow from the layout: 6 signature bytes and 7 screen bytes make a 13-byte
  // header, so 12 is one short. Flags 0x80 announce 2 entries, 6 bytes, so the table ends at 19: a
  // cut at 18 loses its last byte and gives ST_READ_GIF, while a cut at 19 leaves the table whole
  // and fails only when the next block is looked for, with ST_OPEN_GIF.
  const header_case cases[] = {
      {"an empty file", {}, quiltra::ST_READ_GIF},
      {"a header of 12 bytes", cut(header_then_trailer("GIF89a"), 12), quiltra::ST_READ_GIF},
      {"GIF87a", header_then_trailer("GIF87a"), quiltra::ST_OK},
      {"GIF89a", header_then_trailer("GIF89a"), quiltra::ST_OK},
      {"a signature in small letters", header_then_trailer("gif89a"), quiltra::ST_READ_GIF},
      {"a signature with one small letter", header_then_trailer("GiF89a"), quiltra::ST_READ_GIF},
      {"version digits 00", header_then_trailer("GIF00a"), quiltra::ST_OK},
      {"a first version byte that is no digit", header_then_trailer("GIFx9a"),
       quiltra::ST_READ_GIF},
      {"a second version byte just below '0'", header_then_trailer("GIF8/a"),
       quiltra::ST_READ_GIF},
      {"a second version byte just above '9'", header_then_trailer("GIF8:a"),
       quiltra::ST_READ_GIF},
      {"version letter 'A'", header_then_trailer("GIF89A"), quiltra::ST_OK},
      {"version letter 'Z'", header_then_trailer("GIF89Z"), quiltra::ST_OK},
      {"version letter '_' between the capitals and the small letters",
       header_then_trailer("GIF89_"), quiltra::ST_OK},
      {"version letter 'z'", header_then_trailer("GIF89z"), quiltra::ST_OK},
      {"version letter '{' just above 'z'", header_then_trailer("GIF89{"), quiltra::ST_READ_GIF},
      {"version letter '@' just below 'A'", header_then_trailer("GIF89@"), quiltra::ST_READ_GIF},
      {"screen width 2048", header_then_trailer("GIF89a", 2048), quiltra::ST_OK},
      {"screen width 2049", header_then_trailer("GIF89a", 2049), quiltra::ST_TOO_LARGE},
      {"screen width 65535", header_then_trailer("GIF89a", 65535), quiltra::ST_TOO_LARGE},
      {"the version is checked before the width", header_then_trailer("GIF89{", 4000),
       quiltra::ST_READ_GIF},
      {"the width is checked before the table flag", header_then_trailer("GIF89a", 2049, 0x07, 0),
       quiltra::ST_TOO_LARGE},
      {"screen height 65535 is never checked",
       gif_builder().header("GIF89a", 16, 65535).colour_table().trailer().build(),
       quiltra::ST_OK},
      // The bytes of a table follow, yet without the flag they are refused.
      {"no global colour table flag", header_then_trailer("GIF89a", 16, 0x07, 256),
       quiltra::ST_READ_GIF},
      {"no global colour table flag, flags 0x7F", header_then_trailer("GIF89a", 16, 0x7F, 256),
       quiltra::ST_READ_GIF},
      {"flags 0x80: 2 entries", header_then_trailer("GIF89a", 16, 0x80, 2), quiltra::ST_OK},
      {"flags 0x87: 256 entries", header_then_trailer("GIF89a", 16, 0x87, 256), quiltra::ST_OK},
      {"flags 0x8F, sort flag set: 256 entries", header_then_trailer("GIF89a", 16, 0x8F, 256),
       quiltra::ST_OK},
      {"flags 0x83: 16 entries", header_then_trailer("GIF89a", 16, 0x83, 16), quiltra::ST_OK},
      // Past 2 entries the next byte is colour 2's red (2): no block.
      {"flags 0x80 followed by 256 entries", header_then_trailer("GIF89a", 16, 0x80, 256),
       quiltra::ST_OPEN_GIF},
      {"flags 0x87 followed by 2 entries", header_then_trailer("GIF89a", 16, 0x87, 2),
       quiltra::ST_READ_GIF},
      {"a table cut inside its last entry", cut(header_then_trailer("GIF89a", 16, 0x80, 2), 18),
       quiltra::ST_READ_GIF},
      {"end of file right after the table", cut(header_then_trailer("GIF89a", 16, 0x80, 2), 19),
       quiltra::ST_OPEN_GIF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    read_result result = read(c.file);
    EXPECT_EQ(result.status, c.status);
    // None of these files holds an image, so the consumer must stay untouched even where the
    // status is ST_OK.
    EXPECT_TRUE(result.recorder.begins.empty());
    EXPECT_TRUE(result.recorder.rows.empty());
  }
}

// The other scene kinds' limits: screens up to 32767 wide, and no global
// colour table needed; a table flag still means the table's bytes follow.
TEST(GifReaderHeader, LimitsOfTheOtherSceneKinds) {
  // Screen flags 0x00 mean no global table. The descriptor's 0x81 has the table flag and size bits
  // 1, so 2^(1+1) = 4 local entries come before the image data.
  const bytes local_table_image = gif_builder()
                                      .header("GIF89a", 2, 2, 0x00)
                                      .image_descriptor(2, 2, 0x81)
                                      .colour_table(4)
                                      .raw(image_2x2())
                                      .trailer()
                                      .build();
  // Each file carries two expected results, one for dkb_limits and one for modern_limits, so a
  // change that alters either set of limits by mistake shows up next to the other. Width 32767 is
  // the largest an int16_t holds, the type in which begin_image receives sizes.
  const struct {
    const char* what;
    bytes file;
    int16_t dkb_status;
    int16_t status;
  } cases[] = {
      {"screen width 2049", header_then_trailer("GIF89a", 2049), quiltra::ST_TOO_LARGE,
       quiltra::ST_OK},
      {"screen width 32767", header_then_trailer("GIF89a", 32767), quiltra::ST_TOO_LARGE,
       quiltra::ST_OK},
      {"screen width 32768", header_then_trailer("GIF89a", 32768), quiltra::ST_TOO_LARGE,
       quiltra::ST_TOO_LARGE},
      {"screen width 65535", header_then_trailer("GIF89a", 65535), quiltra::ST_TOO_LARGE,
       quiltra::ST_TOO_LARGE},
      {"no global colour table", header_then_trailer("GIF89a", 16, 0x07, 0), quiltra::ST_READ_GIF,
       quiltra::ST_OK},
      // Without the flag the table's bytes are taken as blocks: 0 is none.
      {"no flag, the bytes of a table", header_then_trailer("GIF89a", 16, 0x07, 256),
       quiltra::ST_READ_GIF, quiltra::ST_OPEN_GIF},
      {"no global colour table, a local one", local_table_image, quiltra::ST_READ_GIF,
       quiltra::ST_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read(c.file).status, c.dkb_status);
    const read_result result = read(c.file, -1, quiltra::modern_limits);
    EXPECT_EQ(result.status, c.status);
    // The file is recognised by its bytes. It is the one case here with an image, so it is the one
    // whose rows are worth comparing; the status alone would not show that the local table was
    // stepped over correctly.
    if (c.file == local_table_image) {
      EXPECT_EQ(result.recorder.rows, rows_2x2);
    }
  }
}

// Nothing is read after the trailer.
TEST(GifReaderBlocks, TrailerEndsTheReading) {
  bytes file = header_then_trailer("GIF89a");
  // The four extra bytes come after the trailer, so exactly 4 unread bytes means the trailer was
  // the last byte consumed.
  file.insert(file.end(), {'j', 'u', 'n', 'k'});
  read_result result = read(file);
  EXPECT_EQ(result.status, quiltra::ST_OK);
  EXPECT_EQ(result.unread, 4u);
}

// Extensions of any label are skipped unexamined before the image, whatever
// bytes they hold.
TEST(GifReaderBlocks, ExtensionsAreSkipped) {
  // A sub-block's length is a single byte, so 300 bytes have to be split, as 255 and 45. A reader
  // that searched the data for the next introducer would take the first ';' for the trailer and
  // end without an image.
  const bytes long_data(300, ';');  // two sub-blocks of block introducers
  struct extension_case {
    const char* what;
    bytes blocks;
  };
  // The application extension is put together by hand because its sub-blocks have chosen lengths:
  // 11 bytes, then 3. In the closing bytes 3, 1, 0, 0, 0 the 3 is a length, 1, 0, 0 is data and
  // the last 0 ends the chain, so zeros inside the data must not be taken for the end. The labels
  // ',', ';' and '!' check that a byte after '!' is not read as an introducer.
  const extension_case cases[] = {
      {"none", {}},
      {"a graphic control extension", gif_builder().extension(0xF9, {0, 0, 0, 0}).build()},
      {"a comment of two sub-blocks", gif_builder().extension(0xFE, long_data).build()},
      {"an application extension",
       gif_builder()
           .byte('!')
           .byte(0xFF)
           .raw(gif_test::sub_blocks({'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'}, {11},
                                     false))
           .raw({3, 1, 0, 0, 0})
           .build()},
      {"label 0", gif_builder().extension(0x00, {',', ','}).build()},
      {"label ','", gif_builder().extension(',', {1}).build()},
      {"label ';'", gif_builder().extension(';', {1}).build()},
      {"label '!'", gif_builder().extension('!', {'!'}).build()},
      {"a first length byte of 0", gif_builder().extension(0x01, {}).build()},
      {"several in a row",
       gif_builder()
           .extension(0xFE, {})
           .extension(0xF9, {1, 2, 3, 4})
           .extension(0x42, {0})
           .build()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bytes file = gif_builder()
                           .header()
                           .colour_table()
                           .raw(c.blocks)
                           .image_descriptor(2, 2)
                           .raw(image_2x2())
                           .trailer()
                           .build();
    read_result result = read(file);
    EXPECT_EQ(result.status, quiltra::ST_OK);
    // Correct rows prove more than the status does: the image decodes only if the reader resumed
    // at the byte right after each extension's terminator.
    EXPECT_EQ(result.recorder.rows, rows_2x2);
  }
}

TEST(GifReaderBlocks, BrokenBlocks) {
  const bytes start = gif_builder().header().colour_table().build();
  // Puts the blocks straight after a valid header and table, so a failure can come only from the
  // blocks under test. No trailer is added; where a case breaks off, that is the end of the file.
  auto after_table = [&](const bytes& blocks) {
    return gif_builder().raw(start).raw(blocks).build();
  };
  struct block_case {
    const char* what;
    bytes file;
    int16_t status;
  };
  // The status depends on where the file ends. Running out at an introducer, in an extension or at
  // the code-size byte gives ST_OPEN_GIF; running out in the descriptor or in the image data gives
  // ST_READ_GIF. The last case keeps 10 descriptor bytes (the ',', four two-byte numbers and the
  // flags) plus 2 more, the code size and the first sub-block's length, so the data announced by
  // that length is missing.
  const block_case cases[] = {
      {"a stray 0 between blocks",
       after_table(gif_builder()
                       .extension(0xFE, {1})
                       .byte(0)
                       .image_descriptor(2, 2)
                       .raw(image_2x2())
                       .build()),
       quiltra::ST_OPEN_GIF},
      {"an unknown introducer", after_table({'X'}), quiltra::ST_OPEN_GIF},
      {"end of file after '!'", after_table({'!'}), quiltra::ST_OPEN_GIF},
      {"end of file after the label", after_table({'!', 0xFE}), quiltra::ST_OPEN_GIF},
      {"end of file inside a sub-block", after_table({'!', 0xFE, 10, 'a', 'b'}),
       quiltra::ST_OPEN_GIF},
      {"end of file before the terminator", after_table({'!', 0xFE, 2, 'a', 'b'}),
       quiltra::ST_OPEN_GIF},
      {"end of file after an extension", after_table({'!', 0xFE, 0}), quiltra::ST_OPEN_GIF},
      {"an image descriptor cut short", after_table({',', 0, 0, 0, 0, 2}), quiltra::ST_READ_GIF},
      {"end of file at the code-size byte",
       after_table(gif_builder().image_descriptor(2, 2).build()), quiltra::ST_OPEN_GIF},
      {"a code size of 12",
       after_table(gif_builder().image_descriptor(2, 2).raw({12, 1, 0, 0}).build()),
       quiltra::ST_BAD_CODE_SIZE},
      {"end of file inside the image data",
       cut(after_table(gif_builder().image_descriptor(2, 2).raw(image_2x2()).build()),
           start.size() + 10 + 2),
       quiltra::ST_READ_GIF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    read_result result = read(c.file);
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(result.recorder.rows.empty());
  }
}

// Only the first image is read; the decoder stops at its last row, so the
// second image is never touched.
TEST(GifReaderBlocks, OnlyTheFirstImageIsRead) {
  // Differs from the first image in size and in pixels, so any part of it that leaked into the
  // result would change begins or rows.
  const bytes second = gif_builder().image_descriptor(3, 1).image_pixels(2, {3, 3, 3}).build();
  const bytes file = gif_builder()
                         .header()
                         .colour_table()
                         .image_descriptor(2, 2)
                         .raw(image_2x2())
                         .raw(second)
                         .trailer()
                         .build();
  read_result result = read(file);
  EXPECT_EQ(result.status, quiltra::ST_OK);
  EXPECT_EQ(result.recorder.begins, (std::vector<std::pair<int, int>>{{2, 2}}));
  EXPECT_EQ(result.recorder.rows, rows_2x2);
  // The second image and the trailer after it are already one byte more than second.size(). A
  // strict bound is enough, as the reader may also leave the tail of the first image's data
  // unread.
  EXPECT_GT(result.unread, second.size());
}

// A local colour table after the descriptor is skipped before the
// code-size byte; the descriptor's table size bits count only with its flag.
TEST(GifReaderImage, LocalColourTableIsSkipped) {
  struct local_table_case {
    const char* what;
    int flags;
    int entries;
    int16_t status;
  };
  // The entry count is 2^(size bits + 1) when bit 7 is set. 0xA3 is 0x80, the sort flag 0x20 and
  // size bits 3, hence 16 entries; the sort flag must not disturb the count. With 0x87 the reader
  // wants 768 bytes, and 255 entries supply 765.
  const local_table_case cases[] = {
      {"2 entries", 0x80, 2, quiltra::ST_OK},
      {"16 entries, sort flag set", 0xA3, 16, quiltra::ST_OK},
      {"256 entries", 0x87, 256, quiltra::ST_OK},
      {"size bits without the flag", 0x07, 0, quiltra::ST_OK},
      {"a table cut short by the end of the file", 0x87, 255, quiltra::ST_READ_GIF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gif_builder file;
    file.header().colour_table().image_descriptor(2, 2, c.flags).colour_table(c.entries);
    // The image is added only for the cases meant to succeed. After the short table its bytes
    // would fill the 3 that are missing, and the table would no longer be cut off by the end of
    // the file.
    if (c.status == quiltra::ST_OK) file.raw(image_2x2()).trailer();
    read_result result = read(file.build());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.recorder.rows,
              c.status == quiltra::ST_OK ? rows_2x2 : std::vector<bytes>{});
  }
}

// The image's sizes, checked once the descriptor and its local table are in:
// a zero first, then sizes above 32767. begin_image is called only for an
// accepted image, and a refused one reads no further.
TEST(GifReaderImage, SizeChecks) {
  struct size_case {
    const char* what;
    int width;
    int height;
    int local_flags;
    int local_entries;
    int16_t status;
  };
  // Cases with two bad values fix the order: 0 by 40000 must give the zero's ST_READ_GIF, not
  // ST_TOO_LARGE. The last two sit on the accepted limit, with far fewer pixels than the size
  // calls for. Height 32767 at width 1 ends after three whole rows with ST_OK; width 32767 ends
  // inside its first row, and the expected status is then 1.
  const size_case cases[] = {
      {"width 0", 0, 5, 0, 0, quiltra::ST_READ_GIF},
      {"height 0", 5, 0, 0, 0, quiltra::ST_READ_GIF},
      {"width 0 is found before height 40000", 0, 40000, 0, 0, quiltra::ST_READ_GIF},
      {"height 0 is found before width 40000", 40000, 0, 0, 0, quiltra::ST_READ_GIF},
      {"width 32768", 32768, 1, 0, 0, quiltra::ST_TOO_LARGE},
      {"height 65535", 1, 65535, 0, 0, quiltra::ST_TOO_LARGE},
      {"width 40000 after a local table", 40000, 1, 0x80, 2, quiltra::ST_TOO_LARGE},
      {"a short local table is found before width 40000", 40000, 1, 0x87, 2,
       quiltra::ST_READ_GIF},
      {"width 32767", 32767, 1, 0, 0, 1},
      {"height 32767", 1, 32767, 0, 0, quiltra::ST_OK},
  };
  // Three pixels, then the end code.
  const bytes data = gif_builder().image_data(2, {clear, 1, 2, 3, end}).build();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The second colour_table call writes the local table, and a count of 0 stands for none. Flags
    // 0x87 with 2 entries announce 768 bytes but supply 6, so the reader runs on into the image
    // data and hits the end of the file.
    const bytes file = gif_builder()
                           .header()
                           .colour_table()
                           .image_descriptor(c.width, c.height, c.local_flags)
                           .colour_table(c.local_entries)
                           .raw(data)
                           .build();
    read_result result = read(file);
    EXPECT_EQ(result.status, c.status);
    // Refused images have a negative status. ST_OK and the 1 of the unfinished row are both
    // accepted, which is why the test is on the sign and not on ST_OK.
    if (c.status < 0) {
      EXPECT_TRUE(result.recorder.begins.empty());
      EXPECT_TRUE(result.recorder.rows.empty());
      // A short local table has swallowed the data; otherwise it is all left.
      if (c.local_entries == 0 || c.status == quiltra::ST_TOO_LARGE) {
        // Exactly the image data is left, so the reader took in the descriptor and any local table
        // but not even the code-size byte.
        EXPECT_EQ(result.unread, data.size());
      }
    } else {
      EXPECT_EQ(result.recorder.begins,
                (std::vector<std::pair<int, int>>{{c.width, c.height}}));
      // The same three pixels make three rows of one at width 1. At width 32767 they make one row,
      // handed over with a count of 3 and not padded to the full width.
      const std::vector<bytes> column = {{1}, {2}, {3}};
      const std::vector<bytes> row = {{1, 2, 3}};
      EXPECT_EQ(result.recorder.rows, c.width == 1 ? column : row);
    }
  }
}

// Bit 6 of the descriptor's flags: rows stored in interlace order come out
// top to bottom, the same with a local table, as 0 where a pixel is the
// first pixel's colour and 1 elsewhere.
TEST(GifReaderImage, InterlacedImagesComeOutInDisplayOrder) {
  const bytes pixels = gif_test::picture({"11", "12", "23", "32", "14"});
  // The first pixel is 1, so each 1 in the picture becomes 0 and everything else 1: rows 11, 12,
  // 23, 32, 14 turn into 00, 01, 11, 11, 01.
  const bytes solid = {0, 0, 0, 1, 1, 1, 1, 1, 0, 1};
  // For five rows the interlace passes store rows 0, 4, 2, 1, 3. Delivered in that order the
  // result would be 00, 01, 11, 01, 11, which differs from solid, so a reader that failed to
  // reorder is caught.
  const bytes stored = gif_test::interlace_rows(pixels, 2, 5);
  // 0x40 is the interlace bit alone. 0xC1 adds the table flag and size bits 1, which means 4 local
  // entries; the colour_table call below writes that many.
  for (int flags : {0x40, 0xC1}) {
    SCOPED_TRACE(testing::Message() << "flags " << flags);
    const bytes file = gif_builder()
                           .header()
                           .colour_table()
                           .image_descriptor(2, 5, flags)
                           .colour_table(flags & 0x80 ? 4 : 0)
                           .image_pixels(8, stored)
                           .trailer()
                           .build();
    read_result result = read(file);
    EXPECT_EQ(result.status, quiltra::ST_OK);
    bytes delivered;
    // The rows are joined before comparing, so the check is on the order of the pixels and not on
    // how they were split into calls.
    for (const bytes& row : result.recorder.rows) {
      delivered.insert(delivered.end(), row.begin(), row.end());
    }
    EXPECT_EQ(delivered, solid);
  }
}

TEST(GifReaderImage, ConsumerFailureIsPassedOn) {
  const bytes file = gif_test::simple_gif(2, 3, gif_test::picture({"12", "21", "11"}), 2);
  // The second of three rows is refused. Two recorded rows, the refused one among them, show that
  // the third was never offered, and the consumer's own status must come back unchanged.
  read_result result = read(file, 1);
  EXPECT_EQ(result.status, quiltra::ST_TOO_COMPLEX);
  EXPECT_EQ(result.recorder.rows.size(), 2u);
}

// Every file of the shared corpus, read from disk the way the program reads
// it, so that the sanitizers see real and broken files alike.
TEST(GifReaderCorpus, EveryFileEndsWithAKnownStatus) {
  QUILTRA_CORPUS_FILES_OR_SKIP(files, quiltra_test::gif_corpus(), ".gif");
  // ST_TOO_COMPLEX is left out on purpose: the consumer in this test returns 1 for every row, so
  // that status has no place here.
  const int16_t known[] = {0, 1, quiltra::ST_OPEN_GIF, quiltra::ST_READ_GIF,
                           quiltra::ST_TOO_LARGE, quiltra::ST_NO_MEMORY,
                           quiltra::ST_BAD_CODE_SIZE};

  // Counts rows and checks their sizes without keeping them.
  struct row_checker {
    int width = 0;
    int height = 0;
    int rows = 0;
    bool bad_row = false;
    static void begin(void* context, int16_t width, int16_t height) {
      auto& self = *static_cast<row_checker*>(context);
      self.width = width;
      self.height = height;
    }
    static int16_t take(void* context, const uint8_t*, int16_t count) {
      auto& self = *static_cast<row_checker*>(context);
      // Width and height start at 0, so a row that comes before begin fails the width test as
      // well. The row counter goes up only when the count is in range, but bad_row is set either
      // way and is not cleared again for that file.
      if (count < 1 || count > self.width || ++self.rows > self.height) self.bad_row = true;
      return 1;
    }
  };

  // One reader and one input serve the whole corpus. The reader is reset to a fresh state for each
  // file and the input is opened anew, so what a broken file left behind must not reach the next
  // one. No limits are set, so those of a fresh state apply.
  auto reader = std::make_unique<quiltra::gif_reader_state>();
  auto input = std::make_unique<quiltra::gif_input>();
  for (const std::filesystem::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // An ASSERT, because the reading below needs an open file; the first path that cannot be
    // opened ends the test.
    ASSERT_NE(file, nullptr);
    *reader = {};
    row_checker checker;
    row_consumer rows = {&checker, row_checker::begin, row_checker::take};
    quiltra::open_gif_file(*input, file);
    int16_t status = quiltra::read_gif_stream(*reader, *input, rows);
    // Closed only after read_gif_stream has returned, since the input draws on this handle until
    // then.
    std::fclose(file);
    EXPECT_NE(std::find(std::begin(known), std::end(known), status), std::end(known))
        << "status " << status;
    EXPECT_FALSE(checker.bad_row);
  }
}

}  // namespace

// The colours a run that asks for them is told: the table in force, the
// transparent index, and the root map it hands back.
namespace {

using quiltra::make_rgba;
using quiltra::pixel_rgba;

// Records the calls in order; begin_colours hands back map when set.
struct colour_recorder {
  // One entry per kind of call in the order of arrival; a run of rows counts once, so a picture of
  // any height gives the same short list.
  std::vector<std::string> calls;
  std::vector<pixel_rgba> palette;
  std::vector<bytes> rows;
  const uint8_t* map = nullptr;

  static void begin(void* context, int16_t, int16_t) {
    static_cast<colour_recorder*>(context)->calls.push_back("image");
  }
  static const uint8_t* colours(void* context, const quiltra::picture_colours& colours) {
    auto& self = *static_cast<colour_recorder*>(context);
    // A picture that is not described as indexed with depth 8 gets a different label, so the
    // comparison of calls in the test fails without a check of its own.
    self.calls.push_back(colours.indexed && colours.depth == 8 ? "colours" : "other colours");
    // Copies 256 entries whatever the size of the file's table. The palette is therefore expected
    // to be filled to 256 even for a table of 2 colours, which is what the beyond value in the
    // cases tests.
    self.palette.assign(colours.palette, colours.palette + 256);
    // Null asks for the indices unchanged. Otherwise the map is still the caller's array and must
    // outlive the whole read, as rows are translated after this returns.
    return self.map;
  }
  static int16_t take(void* context, const uint8_t* row, int16_t count) {
    auto& self = *static_cast<colour_recorder*>(context);
    // Adds "row" only when the last entry is something else. It relies on begin having run first,
    // so that calls has a last entry.
    if (self.calls.back() != "row") self.calls.push_back("row");
    self.rows.emplace_back(row, row + count);
    return 1;
  }
};

// The counterpart of read() for a consumer with begin_colours. It uses modern_limits because one
// of the files has no global colour table, which dkb_limits would refuse. The status is copied out
// only when asked for, and a negative one fails the test in any case.
colour_recorder read_colours(const bytes& file, const uint8_t* map = nullptr,
                             int16_t* status = nullptr) {
  auto reader = std::make_unique<quiltra::gif_reader_state>();
  reader->limits = quiltra::modern_limits;
  auto input = std::make_unique<quiltra::gif_input>();
  quiltra::open_gif_memory(*input, file.data(), file.size());
  colour_recorder recorder;
  recorder.map = map;
  row_consumer rows{&recorder, colour_recorder::begin, colour_recorder::take};
  rows.begin_colours = colour_recorder::colours;
  const int16_t result = quiltra::read_gif_stream(*reader, *input, rows);
  if (status != nullptr) *status = result;
  EXPECT_GE(result, 0);
  return recorder;
}

// A table of the given colours, 0xRRGGBB each.
bytes table(const std::vector<uint32_t>& colours) {
  bytes out;
  for (uint32_t c : colours) {
    // Red, green, blue, the order of a GIF colour table: 0xaabbcc becomes the bytes AA, BB, CC.
    out.insert(out.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                           static_cast<uint8_t>(c)});
  }
  return out;
}

// A graphic control extension: flags (bit 0, a transparent index), delay,
// the index.
bytes control(int flags, int index) { return {static_cast<uint8_t>(flags), 0, 0, static_cast<uint8_t>(index)}; }

// The shift binds tighter than the mask, so 0x123456 gives 0x12, 0x34, 0x56 and alpha 255. Red
// needs no mask as long as the colour stays within 0xFFFFFF.
pixel_rgba opaque(uint32_t c) { return make_rgba(c >> 16, c >> 8 & 0xFF, c & 0xFF, 255); }

}  // namespace

TEST(GifReaderColours, TheTableInForceAndTheTransparentIndex) {
  // Four colours to match screen flags 0x81, and two below to match descriptor flags 0x80; a table
  // of another length would shift every block after it.
  const bytes global = table({0xff0000, 0x00ff00, 0x0000ff, 0x123456});
  const bytes local = table({0xaabbcc, 0x010203});
  const pixel_rgba black = opaque(0);
  struct colour_case {
    const char* what;
    bytes file;
    std::vector<pixel_rgba> first;  // the palette's first entries
    pixel_rgba beyond;              // the entries past them
  };
  // Takes and returns the builder by reference so that it fits into a chain. The builder in each
  // case is a temporary, so the chain has to reach build() within the same expression.
  auto image = [](gif_builder& gif, int flags = 0) -> gif_builder& {
    return gif.image_descriptor(2, 2, flags);
  };
  // Transparency changes alpha alone: index 2 keeps its blue and becomes (0, 0, 255, 0). With two
  // control extensions the later one replaces the earlier, so index 2 is opaque again and index 1
  // transparent. For index 9 in a table of four, entries 4 to 8 are opaque black, 9 is transparent
  // black, and opaque black goes on from 10.
  const colour_case cases[] = {
      {"the global table",
       image(gif_builder().header("GIF89a", 2, 2, 0x81).raw(global)).raw(image_2x2()).build(),
       {opaque(0xff0000), opaque(0x00ff00), opaque(0x0000ff), opaque(0x123456)}, black},
      // The local table's two entries; past them black, not the global ones.
      {"a local table over the global one",
       image(gif_builder().header("GIF89a", 2, 2, 0x81).raw(global), 0x80)
           .raw(local)
           .raw(image_2x2())
           .build(),
       {opaque(0xaabbcc), opaque(0x010203)}, black},
      {"no table at all", image(gif_builder().header("GIF89a", 2, 2, 0x00)).raw(image_2x2()).build(),
       {}, black},
      {"a transparent index",
       image(gif_builder().header("GIF89a", 2, 2, 0x81).raw(global).extension(0xF9, control(1, 2)))
           .raw(image_2x2())
           .build(),
       {opaque(0xff0000), opaque(0x00ff00), make_rgba(0, 0, 255, 0), opaque(0x123456)}, black},
      {"a control extension without the transparency flag",
       image(gif_builder().header("GIF89a", 2, 2, 0x81).raw(global).extension(0xF9, control(0, 2)))
           .raw(image_2x2())
           .build(),
       {opaque(0xff0000), opaque(0x00ff00), opaque(0x0000ff), opaque(0x123456)}, black},
      {"the last of two control extensions",
       image(gif_builder()
                 .header("GIF89a", 2, 2, 0x81)
                 .raw(global)
                 .extension(0xF9, control(1, 2))
                 .extension(0xF9, control(1, 1)))
           .raw(image_2x2())
           .build(),
       {opaque(0xff0000), make_rgba(0, 255, 0, 0), opaque(0x0000ff), opaque(0x123456)}, black},
      // Plain text is drawn too: the control extension before it is its own.
      {"a control extension for plain text",
       image(gif_builder()
                 .header("GIF89a", 2, 2, 0x81)
                 .raw(global)
                 .extension(0xF9, control(1, 2))
                 .extension(0x01, bytes(13, 0)))
           .raw(image_2x2())
           .build(),
       {opaque(0xff0000), opaque(0x00ff00), opaque(0x0000ff), opaque(0x123456)}, black},
      // An index past the table is transparent black.
      {"a transparent index past the table",
       image(gif_builder().header("GIF89a", 2, 2, 0x81).raw(global).extension(0xF9, control(1, 9)))
           .raw(image_2x2())
           .build(),
       {opaque(0xff0000), opaque(0x00ff00), opaque(0x0000ff), opaque(0x123456), black, black,
        black, black, black, make_rgba(0, 0, 0, 0)},
       black},
  };
  for (const colour_case& c : cases) {
    SCOPED_TRACE(c.what);
    const colour_recorder got = read_colours(c.file);
    // The exact order matters to a consumer: the size comes first, then the colours, and rows only
    // after both, when a map could already have been handed back.
    EXPECT_EQ(got.calls, (std::vector<std::string>{"image", "colours", "row"}));
    // Must stop the test here if it fails, as the loop below indexes 256 entries and the palette
    // is empty when begin_colours was never called.
    ASSERT_EQ(got.palette.size(), 256u);
    for (size_t i = 0; i < 256; ++i) {
      EXPECT_EQ(got.palette[i], i < c.first.size() ? c.first[i] : c.beyond) << "index " << i;
    }
    // Without a map the rows keep their indices.
    EXPECT_EQ(got.rows, rows_2x2);
  }
}

// A map handed back replaces the indices in the rows, interlaced or not;
// without one an interlaced image keeps its indices.
TEST(GifReaderColours, RowsThroughTheRootMap) {
  const bytes pixels = gif_test::picture({"1203", "3321", "0011"});
  // Indices 1 and 3 map to 1 and all others to 0, so the row 1 2 0 3 comes out as 1 0 0 1.
  uint8_t map[256] = {};
  map[1] = 1;
  map[3] = 1;
  const std::vector<bytes> mapped = {{1, 0, 0, 1}, {1, 1, 0, 1}, {0, 0, 1, 1}};
  // The third row reads the same with and without the map; it is the first two that tell the
  // results apart. These are the picture's own indices, unlike the 0 and 1 that the interlace test
  // above expects from a consumer without begin_colours.
  const std::vector<bytes> indices = {{1, 2, 0, 3}, {3, 3, 2, 1}, {0, 0, 1, 1}};
  // Both storage orders must give the same rows. Three interlaced rows are stored as 0, 2, 1, so a
  // reader that applied the map but skipped the reordering would swap the last two.
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "in order");
    const bytes file = gif_test::simple_gif(4, 3, pixels, 2, interlaced);
    EXPECT_EQ(read_colours(file, map).rows, mapped);
    EXPECT_EQ(read_colours(file).rows, indices);
  }
}
