// SPDX-License-Identifier: GPL-3.0-or-later
// The scene output buffer and the line writer's template walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>

#include "scene/scene_output.h"
#include "support/scene_capture.h"

namespace {

using namespace quiltra;

constexpr size_t buffer_size = sizeof(scene_output::buffer);

// Bytes that do not repeat with the buffer's period, so that a lost or
// doubled piece shows.
std::string pattern(size_t length) {
  std::string text(length, ' ');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

std::string read_back(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char block[4096];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
  return text;
}

TEST(SceneOutput, MemoryReceivesTheBytesOnFlush) {
  auto out = std::make_unique<scene_output>();
  std::string text = "kept ";
  open_scene_memory(*out, &text);
  write_scene_text(*out, "abc", 3);
  write_scene_text(*out, "", 0);
  write_scene_text(*out, "de\n", 3);
  EXPECT_EQ(text, "kept ");
  EXPECT_TRUE(flush_scene_output(*out));
  EXPECT_EQ(text, "kept abcde\n");
  EXPECT_TRUE(flush_scene_output(*out));
  EXPECT_EQ(text, "kept abcde\n");
}

// Pieces of every size around the buffer's, one of them longer than the
// whole buffer, to a string and to a file.
TEST(SceneOutput, PiecesAcrossTheBufferBoundaryArriveInOrder) {
  const std::string source = pattern(5 * buffer_size + 123);
  const size_t sizes[] = {1, 4095, buffer_size - 4096, buffer_size, 2 * buffer_size + 7, 17};
  for (const bool to_file : {false, true}) {
    auto out = std::make_unique<scene_output>();
    std::string text;
    std::FILE* file = to_file ? std::tmpfile() : nullptr;
    if (to_file) {
      ASSERT_NE(file, nullptr);
      open_scene_file(*out, file);
    } else {
      open_scene_memory(*out, &text);
    }
    size_t at = 0;
    for (size_t k = 0; at < source.size(); ++k) {
      const size_t length = std::min(sizes[k % std::size(sizes)], source.size() - at);
      write_scene_text(*out, source.data() + at, length);
      at += length;
    }
    EXPECT_TRUE(flush_scene_output(*out));
    if (to_file) {
      text = read_back(file);
      std::fclose(file);
    }
    EXPECT_EQ(text.size(), source.size()) << "to file: " << to_file;
    EXPECT_TRUE(text == source) << "to file: " << to_file;
  }
}

// A stream opened for reading takes no bytes, so every write comes up short.
TEST(SceneOutput, AShortWriteFailsEveryLaterFlush) {
  const std::string path = ::testing::TempDir() + "scene_output_read_only.txt";
  std::FILE* created = std::fopen(path.c_str(), "wb");
  ASSERT_NE(created, nullptr);
  std::fclose(created);
  std::FILE* read_only = std::fopen(path.c_str(), "rb");
  ASSERT_NE(read_only, nullptr);
  auto out = std::make_unique<scene_output>();
  open_scene_file(*out, read_only);
  write_scene_text(*out, "lost\n", 5);
  EXPECT_FALSE(flush_scene_output(*out));
  EXPECT_TRUE(out->failed);
  EXPECT_FALSE(flush_scene_output(*out));
  std::fclose(read_only);
  std::remove(path.c_str());
}

std::string line(const char* line_template, std::initializer_list<double> values) {
  auto out = std::make_unique<scene_output>();
  std::string text;
  open_scene_memory(*out, &text);
  write_scene_line(*out, line_template, values);
  flush_scene_output(*out);
  return text;
}

TEST(SceneLine, FormatsTheTemplates) {
  struct line_case {
    const char* line_template;
    std::initializer_list<double> values;
    const char* text;
  };
  const line_case cases[] = {
      {"END_COMPOSITE\n", {}, "END_COMPOSITE\n"},
      {"", {}, ""},
      {"%d", {0}, "0"},
      {"<%d.0 %d.0 1.0>", {3, 65535}, "<3.0 65535.0 1.0>"},
      {"<%d.1 %d.1 1.1>", {-12, 49}, "<-12.1 49.1 1.1>"},
      {"%d|%d", {2147483648.0, -9007199254740992.0}, "2147483648|-9007199254740992"},
      {"\t\t\tTRANSLATE <%5.1f %5.1f 0.0>\n", {-3.75, 2.25}, "\t\t\tTRANSLATE < -3.8   2.3 0.0>\n"},
      {"<%5.1f %5.1f>", {-120.125, 1234.0}, "<-120.1 1234.0>"},
      {"%d %5.1f %d", {7, 0.5, -1}, "7   0.5 -1"},
      // Conversions at the very start and end of the template.
      {"%5.1f", {320}, "320.0"},
      // Only "%d" and "%5.1f" convert; "%%" is one '%'.
      {"100%% %d", {5}, "100% 5"},
      {"%x %5.2f %", {4}, "%x %5.2f %"},
      // A conversion without its value takes 0; extra values are left over.
      {"%d %5.1f", {1}, "1   0.0"},
      {"none", {1, 2}, "none"},
  };
  for (const line_case& c : cases)
    EXPECT_EQ(line(c.line_template, c.values), c.text) << c.line_template;
}

using quiltra_test::written;

// A form split at compile time writes what the template walk writes.
#define EXPECT_FORM_MATCHES(line_template, ...)                                              \
  do {                                                                                       \
    constexpr scene_line_form form = make_scene_line_form(line_template);                    \
    EXPECT_EQ(written([&](scene_output& out) { write_scene_form(out, form, __VA_ARGS__); }), \
              line(line_template, __VA_ARGS__))                                              \
        << line_template;                                                                    \
  } while (false)

TEST(SceneLine, CompiledFormsWriteWhatTheTemplateWalkWrites) {
  EXPECT_FORM_MATCHES(
      "\t\t\t\tINTERSECTION quiltra_square SCALE <%d.1 %d.1 1.1> TRANSLATE <%5.1f %5.1f 0.0> "
      "INVERSE "
      "END_INTERSECTION\n",
      {49, 12, -25.5, 1234.25});
  EXPECT_FORM_MATCHES("\t\t\tSCALE <%5.1f %5.1f 1.1> {BS1}\n", {7.75 + 1.1, 2.1});
  EXPECT_FORM_MATCHES("%d", {-7});
  EXPECT_FORM_MATCHES("no conversion at all, just a piece longer than sixteen bytes\n", {});
  EXPECT_FORM_MATCHES("100%% %d %x %5.2f %", {5});
  EXPECT_FORM_MATCHES("%d %5.1f", {1});
  EXPECT_FORM_MATCHES("%5.1f%5.1f%d%d", {-1e300, 1e300, 9.5, -0.0});
}

// Corners given in halves write what the same values as doubles write,
// across the counts of digits and both signs; a zero has no sign.
TEST(SceneLine, HalvesFormsWriteWhatDoublesWrite) {
  constexpr scene_line_form form =
      make_scene_line_form("\tbox { <%5.1f, %5.1f, -0.5>, <%5.1f, %5.1f, 0.5> }\n");
  const int32_t halves[] = {0,       1,         -1,        19,        -20,      199,
                            -1999,   20001,     -200001,   2000001,   19999999, -20000000,
                            1999999, 199999999, -199999999};
  for (const int32_t h : halves) {
    const int32_t values[4] = {h, -h, h / 3, 7 - h % 1000};
    const std::string expected = written([&](scene_output& out) {
      write_scene_form(out, form, {values[0] * 0.5, values[1] * 0.5, values[2] * 0.5,
                                   values[3] * 0.5});
    });
    EXPECT_EQ(written([&](scene_output& out) {
                write_scene_halves_form(out, form, {values[0], values[1], values[2], values[3]});
              }),
              expected)
        << h;
  }
  // Zero as a double keeps the sign a negative zero has; in halves it has none.
  EXPECT_EQ(written([&](scene_output& out) { write_scene_halves_form(out, form, {0, 0, 0, 0}); }),
            "\tbox { <  0.0,   0.0, -0.5>, <  0.0,   0.0, 0.5> }\n");
}

// Numbers that straddle the buffer's end, by both ways of writing a line:
// halves print the same by printf.
TEST(SceneLine, NumbersAcrossTheBufferBoundary) {
  for (const bool use_form : {false, true}) {
    auto out = std::make_unique<scene_output>();
    std::string text;
    open_scene_memory(*out, &text);
    std::string expected;
    char printed[64];
    constexpr scene_line_form form = make_scene_line_form("\t\t\tTRANSLATE <%5.1f %5.1f 0.0> %d\n");
    for (int i = 0; i < 6000; ++i) {
      const double x = i * 0.5 - 1000;
      const double y = -i * 3.0;
      if (use_form) {
        write_scene_form(*out, form, {x, y, double(i)});
      } else {
        write_scene_line(*out, "\t\t\tTRANSLATE <%5.1f %5.1f 0.0> %d\n", {x, y, double(i)});
      }
      std::snprintf(printed, sizeof printed, "\t\t\tTRANSLATE <%5.1f %5.1f 0.0> %d\n", x, y, i);
      expected += printed;
    }
    EXPECT_TRUE(flush_scene_output(*out));
    ASSERT_GT(expected.size(), 2 * buffer_size);
    EXPECT_TRUE(text == expected) << "form: " << use_form;
  }
}

}  // namespace
