// SPDX-License-Identifier: GPL-3.0-or-later
// The zip layer under the 3MF scene: entries read back byte for byte by
// minizip's reader, wherever the archive goes (memory, a file) and wherever
// an entry's header stands when minizip goes back to it (still buffered,
// already written, or across the two); the same bytes every time; targets
// that cannot go back refused before a byte; zip64 fields for an entry of
// more than 4 GiB alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "common/status.h"
#include "mesh/zip_writer.h"
#include "support/program_runner.h"
#include "support/threemf_package.h"

namespace {

using quiltra::zip_writer;

struct entry {
  std::string name;
  std::string content;
};

std::string random_bytes(size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

// Lines of numbers, as a model holds them.
std::string text_of(size_t lines) {
  std::string text;
  for (size_t k = 0; k < lines; ++k) text += "     <vertex x=\"" + std::to_string(k * 7 % 1000) + ".5\"/>\n";
  return text;
}

// The archive of entries written through out, deflated on threads (0: as
// the machine allows); false when a call failed.
bool write_archive(quiltra::scene_output& out, const std::vector<entry>& entries, unsigned threads = 0) {
  zip_writer zip;
  if (zip.open(out, threads) != quiltra::ST_OK) return false;
  for (const entry& e : entries) {
    if (!zip.begin_entry(e.name.c_str(), e.content.size()) ||
        !zip.write(e.content.data(), e.content.size()) || !zip.end_entry()) {
      return false;
    }
  }
  return zip.close();
}

// The archive's bytes, written to memory or through a file.
std::string archive_of(const std::vector<entry>& entries, bool through_file, unsigned threads = 0) {
  auto out = std::make_unique<quiltra::scene_output>();
  std::string bytes;
  std::FILE* file = through_file ? std::tmpfile() : nullptr;
  if (through_file) {
    quiltra::open_scene_file(*out, file);
  } else {
    quiltra::open_scene_memory(*out, &bytes);
  }
  EXPECT_TRUE(write_archive(*out, entries, threads));
  EXPECT_TRUE(quiltra::flush_scene_output(*out));
  if (through_file) {
    std::fflush(file);
    std::rewind(file);
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    std::fclose(file);
  }
  return bytes;
}

void expect_entries(const std::string& bytes, const std::vector<entry>& entries) {
  const quiltra_test::zip_archive archive = quiltra_test::read_zip_entries(bytes);
  ASSERT_EQ(archive.fault, "");
  ASSERT_EQ(archive.entries.size(), entries.size());
  const std::vector<quiltra_test::local_header> headers = quiltra_test::local_headers(bytes);
  ASSERT_EQ(headers.size(), entries.size());
  for (size_t k = 0; k < entries.size(); ++k) {
    SCOPED_TRACE(entries[k].name);
    const quiltra_test::zip_entry& read = archive.entries[k];
    EXPECT_EQ(read.name, entries[k].name);
    EXPECT_TRUE(read.content == entries[k].content);
    EXPECT_EQ(read.method, 8u);
    EXPECT_EQ(read.dos_time, 0x00210000u);  // 1980-01-01 00:00
    EXPECT_EQ(read.version_needed, 20u);
    EXPECT_FALSE(read.zip64);
    EXPECT_EQ(headers[k].version_needed, 20u);
    EXPECT_EQ(headers[k].extra, "");
  }
}

// Entries small and large, text and noise: the headers minizip fills in
// last are in the scene's buffer for the small ones and already written
// for those after a large one, in a string and in a file.
TEST(ZipWriter, EntriesReadBackWhereverTheyGo) {
  const std::vector<entry> entries = {{"empty", ""},
                                      {"[Content_Types].xml", "<Types/>\n"},
                                      {"3D/3dmodel.model", text_of(20000)},
                                      {"noise.bin", random_bytes(300000, 1)},
                                      {"Metadata/last.config", "<config/>\n"}};
  const std::string in_memory = archive_of(entries, false);
  expect_entries(in_memory, entries);
  EXPECT_EQ(archive_of(entries, false), in_memory);
  EXPECT_EQ(archive_of(entries, true), in_memory);
}

// An entry is deflated in pieces, as many at once as there are threads,
// each on its own: the entries read back whole, and the bytes are the same
// with one thread or many, for entries of one piece, of some pieces and of
// many, and one that ends just on a piece's end (its last piece empty).
TEST(ZipWriter, PiecesOnAnyNumberOfThreads) {
  const std::vector<entry> entries = {{"one piece", text_of(100)},
                                      {"some pieces", text_of(40000)},
                                      {"many pieces", text_of(400000)},
                                      {"noise", random_bytes(3 * quiltra::deflate_piece + 17, 3)},
                                      {"whole pieces", random_bytes(2 * quiltra::deflate_piece, 4)}};
  // Deflated as one stream at the same level, the text would not
  // take much less: a piece loses little by not looking back (this text
  // repeats every 1,000 lines, which a piece's start cannot use: some 4%;
  // a model's text, 0.1%).
  const std::string& text = entries[2].content;
  z_stream stream{};
  ASSERT_EQ(deflateInit2(&stream, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string whole(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(whole.data());
  stream.avail_out = static_cast<uInt>(whole.size());
  ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  const uint64_t one_stream = stream.total_out;
  deflateEnd(&stream);

  const std::string alone = archive_of(entries, false, 1);
  expect_entries(alone, entries);
  for (unsigned threads : {2u, 3u, 8u, 0u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    EXPECT_TRUE(archive_of(entries, false, threads) == alone);
  }
  const quiltra_test::zip_archive archive = quiltra_test::read_zip_entries(alone);
  ASSERT_EQ(archive.fault, "");
  ASSERT_EQ(archive.entries.size(), entries.size());
  EXPECT_LT(archive.entries[2].compressed_size, one_stream + one_stream / 20);
}

// Text made on the threads (a piece of zip_piece) between bytes written
// as they are: each lands where it was handed on, whichever thread made
// it and in whatever order they finish, with the same bytes on any number
// of threads, and an entry may end on a made piece or begin with one.
class counting_piece final : public quiltra::zip_piece {
 public:
  counting_piece(size_t first, size_t count) : first_(first), count_(count) {}
  static std::string text(size_t first, size_t count) {
    std::string t;
    for (size_t k = first; k < first + count; ++k) t += "<n v=\"" + std::to_string(k * 7919 % 100003) + "\"/>";
    return t;
  }
  size_t capacity() const override { return text(first_, count_).size(); }
  size_t make(char* out) const override {
    const std::string t = text(first_, count_);
    std::copy(t.begin(), t.end(), out);
    return t.size();
  }

 private:
  size_t first_;
  size_t count_;
};

TEST(ZipWriter, PiecesMadeOnTheThreads) {
  // Each step: bytes written (a count of numbers), or a piece made.
  struct step {
    bool made;
    size_t count;
  };
  const std::vector<step> steps = {{true, 10},     {false, 3},   {true, 20000}, {true, 1},
                                   {false, 30000}, {true, 5000}, {false, 0},    {true, 0},
                                   {true, 70000}};
  std::string expected;
  size_t next = 0;
  for (const step& s : steps) {
    expected += counting_piece::text(next, s.count);
    next += s.count;
  }
  const auto archive = [&](unsigned threads) {
    auto out = std::make_unique<quiltra::scene_output>();
    std::string bytes;
    quiltra::open_scene_memory(*out, &bytes);
    zip_writer zip;
    EXPECT_EQ(zip.open(*out, threads), quiltra::ST_OK);
    EXPECT_TRUE(zip.begin_entry("made", expected.size()));
    size_t first = 0;
    for (const step& s : steps) {
      if (s.made) {
        EXPECT_TRUE(zip.write_piece(std::make_unique<counting_piece>(first, s.count)));
      } else {
        const std::string t = counting_piece::text(first, s.count);
        EXPECT_TRUE(zip.write(t.data(), t.size()));
      }
      first += s.count;
    }
    EXPECT_TRUE(zip.end_entry());
    EXPECT_TRUE(zip.begin_entry("after", 5) && zip.write("after", 5) && zip.end_entry());
    EXPECT_TRUE(zip.close());
    EXPECT_TRUE(quiltra::flush_scene_output(*out));
    return bytes;
  };
  const std::string alone = archive(1);
  expect_entries(alone, {{"made", expected}, {"after", "after"}});
  for (unsigned threads : {2u, 8u}) EXPECT_TRUE(archive(threads) == alone) << threads << " threads";
}

// The fields of an entry's header that minizip fills in last can stand
// across the end of what has been written and the start of what is still
// buffered (the buffer goes out 64 KiB at a time). Noise first, of a length
// that puts the next header just before the first 64 KiB end.
TEST(ZipWriter, HeaderAcrossWrittenAndBuffered) {
  const auto second_header_at = [](size_t noise) {
    const std::string bytes = archive_of({{"n", random_bytes(noise, 2)}, {"t", "text"}}, false);
    const std::vector<quiltra_test::local_header> headers = quiltra_test::local_headers(bytes);
    return headers.size() == 2 ? 30 + 1 + headers[0].compressed_size : 0;
  };
  // Its CRC and sizes take [at + 14, at + 26); 65536 must lie inside.
  size_t low = 60000;
  size_t high = 66000;
  while (low + 1 < high) {
    const size_t middle = (low + high) / 2;
    (second_header_at(middle) + 20 < 65536 ? low : high) = middle;
  }
  const size_t at = second_header_at(high);
  ASSERT_GT(at + 26, 65536u);
  ASSERT_LT(at + 14, 65536u);
  const std::vector<entry> entries = {{"n", random_bytes(high, 2)}, {"t", "text"}};
  for (bool through_file : {false, true}) {
    SCOPED_TRACE(through_file ? "file" : "memory");
    expect_entries(archive_of(entries, through_file), entries);
  }
}

// minizip goes back into what it wrote: a pipe cannot, and a file open for
// appending would put the fields at its end. Both are refused at open,
// with nothing written; a full disk fails the writes.
TEST(ZipWriter, TargetsThatCannotGoBack) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
  char appended_name[] = "/tmp/quiltra-zip-append-XXXXXX";
  const int appended_fd = ::mkstemp(appended_name);
  ASSERT_GE(appended_fd, 0);
  ASSERT_EQ(::write(appended_fd, "old", 3), 3);
  ::close(appended_fd);
  const struct {
    const char* what;
    std::FILE* file;
  } cases[] = {{"a pipe", ::fdopen(ends[1], "w")}, {"a file open for appending", std::fopen(appended_name, "a")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.file, nullptr);
    auto out = std::make_unique<quiltra::scene_output>();
    quiltra::open_scene_file(*out, c.file);
    zip_writer zip;
    EXPECT_EQ(zip.open(*out), quiltra::ST_OK);
    EXPECT_TRUE(out->failed);
    EXPECT_TRUE(zip.failed());
    EXPECT_FALSE(zip.begin_entry("a", 1));
    EXPECT_FALSE(zip.close());
    std::fclose(c.file);
  }
  char byte;
  EXPECT_EQ(::read(ends[0], &byte, 1), 0);  // the writer's end is closed, and nothing came
  ::close(ends[0]);
  EXPECT_EQ(quiltra_test::read_file(appended_name), "old");
  ::unlink(appended_name);

  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  auto out = std::make_unique<quiltra::scene_output>();
  quiltra::open_scene_file(*out, full);
  EXPECT_FALSE(write_archive(*out, {{"noise", random_bytes(200000, 3)}}));
  EXPECT_TRUE(out->failed);
  std::fclose(full);
}

// An entry of more than 4 GiB gets its sizes in zip64 fields, in its
// local header and in the central directory; the entries around it keep
// the plain fields. Zeros deflate a thousandfold, so the archive itself
// stays small; reading it back inflates every byte and checks the CRC.
TEST(ZipWriter, Zip64OnlyWhereSizesNeedIt) {
  constexpr uint64_t big = (uint64_t{1} << 32) + (uint64_t{1} << 20) + 7;
  auto out = std::make_unique<quiltra::scene_output>();
  std::string bytes;
  quiltra::open_scene_memory(*out, &bytes);
  {
    zip_writer zip;
    ASSERT_EQ(zip.open(*out), quiltra::ST_OK);
    ASSERT_TRUE(zip.begin_entry("before", 6) && zip.write("before", 6) && zip.end_entry());
    ASSERT_TRUE(zip.begin_entry("big", big));
    const std::string zeros(1 << 20, '\0');
    for (uint64_t left = big; left > 0;) {
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
      ASSERT_TRUE(zip.write(zeros.data(), piece));
      left -= piece;
    }
    ASSERT_TRUE(zip.end_entry());
    ASSERT_TRUE(zip.begin_entry("after", 5) && zip.write("after", 5) && zip.end_entry());
    ASSERT_TRUE(zip.close());
  }
  ASSERT_TRUE(quiltra::flush_scene_output(*out));
  EXPECT_LT(bytes.size(), big / 100);

  std::vector<uint64_t> inflated;
  std::vector<quiltra_test::zip_entry> infos;
  bool only_zeros = true;
  uint64_t count = 0;
  const std::string fault = quiltra_test::read_zip(
      bytes, [&](const quiltra_test::zip_entry& e, const char* data, size_t length) {
        if (data == nullptr) {
          inflated.push_back(count);
          infos.push_back(e);
          count = 0;
          return;
        }
        if (e.name == "big") {
          for (size_t k = 0; k < length; ++k) only_zeros = only_zeros && data[k] == 0;
        }
        count += length;
      });
  ASSERT_EQ(fault, "");
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_EQ(inflated, (std::vector<uint64_t>{6, big, 5}));
  EXPECT_TRUE(only_zeros);
  EXPECT_EQ(infos[1].uncompressed_size, big);
  EXPECT_TRUE(infos[1].zip64);
  EXPECT_EQ(infos[1].version_needed, 45u);
  for (size_t k : {0, 2}) {
    EXPECT_FALSE(infos[k].zip64);
    EXPECT_EQ(infos[k].version_needed, 20u);
  }

  const std::vector<quiltra_test::local_header> headers = quiltra_test::local_headers(bytes);
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers[0].extra, "");
  EXPECT_EQ(headers[2].extra, "");
  EXPECT_EQ(headers[1].version_needed, 45u);
  ASSERT_EQ(headers[1].extra.size(), 20u);
  EXPECT_EQ(quiltra_test::little_endian(headers[1].extra, 0, 2), 1u);  // the zip64 field
  EXPECT_EQ(headers[1].uncompressed_size, big);
  EXPECT_EQ(headers[1].compressed_size, infos[1].compressed_size);
}

}  // namespace
