// SPDX-License-Identifier: GPL-3.0-or-later
// The scan-line chopper: the merge rule on small pictures, the table limit,
// and a cross-check against a plain newest-first search of the whole table.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/status.h"
#include "shapes/chopper.h"
#include "shapes/shape_table.h"

namespace {

using quiltra::chop_scan_line;
using quiltra::max_shapes;
using quiltra::shape_state;
using quiltra::start_scene_extents;

std::unique_ptr<shape_state> new_state() { return std::make_unique<shape_state>(); }

// '.' is colour 0, '#' colour 1, '2'..'9' those colours. A '|' ends the
// pixels the chopper is told to look at; what follows it is still in the
// buffer, as in a short last row.
struct picture_row {
  std::vector<uint8_t> pixels;
  int16_t count;
};

picture_row parse_row(const std::string& text) {
  picture_row row{{}, -1};
  for (char c : text) {
    if (c == '|') {
      row.count = static_cast<int16_t>(row.pixels.size());
      continue;
    }
    row.pixels.push_back(c == '.' ? 0 : c == '#' ? 1 : static_cast<uint8_t>(c - '0'));
  }
  if (row.count < 0) row.count = static_cast<int16_t>(row.pixels.size());
  return row;
}

struct expected_shape {
  int width;
  int height;
  float x;
  float y;
};

struct expected_extents {
  float min_x;
  float max_x;
  float min_y;
  float max_y;
};

void expect_shapes(const shape_state& state, const std::vector<expected_shape>& shapes) {
  ASSERT_EQ(state.shapes.shape_count, shapes.size());
  for (size_t i = 0; i < shapes.size(); ++i) {
    SCOPED_TRACE("shape " + std::to_string(i));
    EXPECT_EQ(state.shapes.width[i], shapes[i].width);
    EXPECT_EQ(state.shapes.height[i], shapes[i].height);
    EXPECT_EQ(state.shapes.x[i], shapes[i].x);
    EXPECT_EQ(state.shapes.y[i], shapes[i].y);
    EXPECT_EQ(state.shapes.node[i], 0);
  }
}

void expect_extents(const shape_state& state, const expected_extents& e) {
  EXPECT_EQ(state.extents.min_x, e.min_x);
  EXPECT_EQ(state.extents.max_x, e.max_x);
  EXPECT_EQ(state.extents.min_y, e.min_y);
  EXPECT_EQ(state.extents.max_y, e.max_y);
}

struct merge_case {
  const char* name;
  std::vector<std::string> rows;  // the image is as wide as the first row
  std::vector<expected_shape> shapes;
  expected_extents extents;
};

// Small pictures, each showing one side of the rule that a run extends only
// the shape with exactly its columns ending on the row above.
const merge_case merge_cases[] = {
    {"only pixel at column 1 of row 0", {".#..", "...."}, {{1, 1, 1.5f, 0.0f}}, {1, 1, 0, 0}},
    {"solid block 3 x 4 at column 2, row 5",
     {"......", "......", "......", "......", "......", "..###.", "..###.", "..###.", "..###.",
      "......"},
     {{3, 4, 3.5f, -8.0f}},
     {2, 4, 5, 8}},
    {"same start, different length stays separate",
     {".##..", ".###.", ".##.."},
     {{2, 1, 2.0f, 0.0f}, {3, 1, 2.5f, -1.0f}, {2, 1, 2.0f, -2.0f}},
     {1, 3, 0, 2}},
    {"a gap row breaks the merge", {".##", "...", ".##"}, {{2, 1, 2.0f, 0.0f}, {2, 1, 2.0f, -2.0f}},
     {1, 2, 0, 2}},
    // The right column grows through three rows while runs beside it change;
    // in row 3 neither run matches (the one-pixel shape at column 1 ended on
    // row 0, and column 3 now runs two wide).
    {"repeated growth beside changing runs",
     {".#.#.", "##.#.", "...#.", ".#.##"},
     {{1, 1, 1.5f, 0.0f}, {1, 3, 3.5f, -2.0f}, {2, 1, 1.0f, -1.0f}, {1, 1, 1.5f, -3.0f},
      {2, 1, 4.0f, -3.0f}},
     {0, 4, 0, 3}},
    {"adjacent solid colours form one run", {".#23#."}, {{4, 1, 3.0f, 0.0f}}, {1, 4, 0, 0}},
    {"a run reaching the row end", {"..###", "..###"}, {{3, 2, 3.5f, -1.0f}}, {2, 4, 0, 1}},
    // The pixels after the count are solid but unseen, so the run stays one
    // wide and still extends the shape above.
    {"a short last row is scanned over its count", {".#..", ".#|##"}, {{1, 2, 1.5f, -1.0f}},
     {1, 1, 0, 1}},
    {"rows without solid pixels", {"....", "....", ".#..", "...."}, {{1, 1, 1.5f, -2.0f}},
     {1, 1, 2, 2}},
    {"no solid pixel at all keeps the start extents", {"2222", "2222", "2222"}, {}, {4, 0, 3, 0}},
    // Colour 1 is the background, so colour 0 is solid and the '#' pixels
    // are empty wherever they are, even after a row that starts with colour 0.
    {"the top-left colour is background everywhere",
     {"#.#", ".##", "#.."},
     {{1, 1, 1.5f, 0.0f}, {1, 1, 0.5f, -1.0f}, {2, 1, 2.0f, -2.0f}},
     {0, 2, 0, 2}},
};

TEST(Chopper, MergeRule) {
  for (const merge_case& c : merge_cases) {
    SCOPED_TRACE(c.name);
    auto state = new_state();
    const int16_t width = static_cast<int16_t>(parse_row(c.rows[0]).pixels.size());
    start_scene_extents(*state, width, static_cast<int16_t>(c.rows.size()));
    for (const std::string& text : c.rows) {
      picture_row row = parse_row(text);
      EXPECT_EQ(chop_scan_line(*state, row.pixels.data(), row.count), 1);
    }
    expect_shapes(*state, c.shapes);
    expect_extents(*state, c.extents);
    EXPECT_EQ(state->chop.row_index, static_cast<int16_t>(c.rows.size()));
    EXPECT_EQ(state->chop.background_index, parse_row(c.rows[0]).pixels[0]);
  }
}

// One-pixel stripes over 2048 columns: every run of every row extends the
// shape above it.
TEST(Chopper, NarrowStripesGrowDownward) {
  auto state = new_state();
  std::vector<uint8_t> row(2048);
  for (size_t c = 1; c < row.size(); c += 2) row[c] = 1;
  start_scene_extents(*state, 2048, 500);
  for (int r = 0; r < 500; ++r) ASSERT_EQ(chop_scan_line(*state, row.data(), 2048), 1);
  ASSERT_EQ(state->shapes.shape_count, 1024);
  for (int i = 0; i < 1024; ++i) {
    ASSERT_EQ(state->shapes.height[i], 500);
    ASSERT_EQ(state->shapes.x[i], 2 * i + 1.5f);
    ASSERT_EQ(state->shapes.y[i], -499.0f);
  }
  expect_extents(*state, {1, 2047, 0, 499});
}

// A row of colour 0 with one-pixel runs of colour 1 at first, first + 2, ...
std::vector<uint8_t> stripes(int width, int first, int runs) {
  std::vector<uint8_t> row(static_cast<size_t>(width));
  for (int k = 0; k < runs; ++k) row[static_cast<size_t>(first + 2 * k)] = 1;
  return row;
}

struct limit_case {
  const char* name;
  std::vector<std::vector<uint8_t>> rows;
  std::vector<int16_t> results;
  int shape_count;
  expected_shape last;       // the highest entry in use
  int16_t height_of_shape_1;  // shows whether the runs after the limit merged
  float min_x;
  float max_x;
};

std::vector<limit_case> limit_cases() {
  std::vector<limit_case> cases;
  // 3999 stripes over columns 1 to 7997, then the same row again.
  const std::vector<uint8_t> full = stripes(8003, 1, 3999);
  cases.push_back({"3999 shapes are accepted and still merge", {full, full, full}, {1, 1, 1}, 3999,
                   {1, 3, 7997.5f, -2.0f}, 3, 1, 7997});

  // The 4000th shape (columns 7999-8000) is closed by a background pixel;
  // the solid pixel at 8002 after it is never looked at.
  std::vector<uint8_t> closed = full;
  closed[7999] = closed[8000] = closed[8002] = 1;
  cases.push_back({"4000th shape ended by background", {full, closed}, {1, quiltra::ST_TOO_COMPLEX},
                   4000, {2, 1, 8000.0f, -1.0f}, 2, 1, 8000});

  std::vector<uint8_t> at_end = full;
  at_end[8001] = at_end[8002] = 1;
  cases.push_back({"4000th shape reaching the row end", {full, at_end},
                   {1, quiltra::ST_TOO_COMPLEX}, 4000, {2, 1, 8002.0f, -1.0f}, 2, 1, 8002});

  // 3998 stripes from column 5; the next row starts two new shapes at
  // columns 1 and 3 before the stripes, so the stripes do not grow.
  const std::vector<uint8_t> late = stripes(8001, 5, 3998);
  std::vector<uint8_t> early = late;
  early[1] = early[3] = 1;
  cases.push_back({"runs after the 4000th shape stay unmerged", {late, early},
                   {1, quiltra::ST_TOO_COMPLEX}, 4000, {1, 1, 3.5f, -1.0f}, 1, 1, 7999});
  return cases;
}

TEST(Chopper, ShapeTableLimit) {
  for (const limit_case& c : limit_cases()) {
    SCOPED_TRACE(c.name);
    auto state = new_state();
    start_scene_extents(*state, static_cast<int16_t>(c.rows[0].size()),
                        static_cast<int16_t>(c.rows.size()));
    for (size_t r = 0; r < c.rows.size(); ++r) {
      EXPECT_EQ(chop_scan_line(*state, c.rows[r].data(), static_cast<int16_t>(c.rows[r].size())),
                c.results[r]);
    }
    const quiltra::shape_table& shapes = state->shapes;
    ASSERT_EQ(shapes.shape_count, c.shape_count);
    const int last = c.shape_count - 1;
    EXPECT_EQ(shapes.width[last], c.last.width);
    EXPECT_EQ(shapes.height[last], c.last.height);
    EXPECT_EQ(shapes.x[last], c.last.x);
    EXPECT_EQ(shapes.y[last], c.last.y);
    EXPECT_EQ(shapes.height[1], c.height_of_shape_1);
    EXPECT_EQ(state->extents.min_x, c.min_x);
    EXPECT_EQ(state->extents.max_x, c.max_x);
    EXPECT_EQ(state->chop.row_index, static_cast<int16_t>(c.rows.size()));
  }
}

// The run's own limit: the row that makes one shape too many stops at that
// shape, as at 3999, and nothing is chopped after it.
TEST(Chopper, SmallerLimit) {
  auto state = new_state();
  state->limits.max_shapes = 5;
  const picture_row first = parse_row(".#.#.#..");
  const picture_row second = parse_row("#.#.#.#.");
  start_scene_extents(*state, 8, 3);
  EXPECT_EQ(chop_scan_line(*state, first.pixels.data(), first.count), 1);
  EXPECT_EQ(chop_scan_line(*state, second.pixels.data(), second.count), quiltra::ST_TOO_COMPLEX);
  expect_shapes(*state, {{1, 1, 1.5f, 0.0f},
                         {1, 1, 3.5f, 0.0f},
                         {1, 1, 5.5f, 0.0f},
                         {1, 1, 0.5f, -1.0f},
                         {1, 1, 2.5f, -1.0f},
                         {1, 1, 4.5f, -1.0f}});
  EXPECT_EQ(chop_scan_line(*state, first.pixels.data(), first.count), quiltra::ST_TOO_COMPLEX);
  // Nor is the failing row taken again as a row like it.
  EXPECT_EQ(quiltra::chop_repeated_line(*state, second.pixels.data(), second.count),
            quiltra::ST_TOO_COMPLEX);
  EXPECT_EQ(state->shapes.shape_count, 6u);
  EXPECT_EQ(state->chop.row_index, 2);
}

// With the other scene kinds' limits the table grows past its first chunk
// (4096 entries), one new chunk at a time, and the run lists follow a row
// wider than those before it without losing the row above.
TEST(Chopper, TableAndRunListsGrow) {
  auto state = new_state();
  state->limits = quiltra::modern_limits;
  constexpr int width = 8193;
  start_scene_extents(*state, width, 4);
  // Runs of one pixel at even columns, then odd, then even again: no run
  // extends the one above, so every run is a new shape.
  std::vector<uint8_t> even(width), odd(width);
  for (int c = 0; c < width; ++c) (c % 2 == 0 ? even : odd)[static_cast<size_t>(c)] = 1;
  even[0] = 0;  // the background is colour 0
  const std::vector<const std::vector<uint8_t>*> rows{&even, &odd, &even};
  for (const auto* row : rows) ASSERT_EQ(chop_scan_line(*state, row->data(), width), 1);
  const quiltra::shape_table& shapes = state->shapes;
  ASSERT_EQ(shapes.shape_count, 4096u + 4096u + 4096u);
  uint32_t i = 0;
  for (int r = 0; r < 3; ++r) {
    for (int c = r % 2 == 0 ? 2 : 1; c < width; c += 2, ++i) {
      ASSERT_EQ(shapes.width[i], 1) << i;
      ASSERT_EQ(shapes.height[i], 1) << i;
      ASSERT_EQ(shapes.x[i], c + 0.5f) << i;
      ASSERT_EQ(shapes.y[i], static_cast<float>(-r)) << i;
      ASSERT_EQ(shapes.node[i], 0) << i;
    }
  }

  // Four pixels wide, then 4000: the second row still extends the first.
  auto narrow_first = new_state();
  start_scene_extents(*narrow_first, 4000, 2);
  const picture_row top = parse_row(".#.#");
  std::vector<uint8_t> wide(4000);
  wide[1] = wide[3] = wide[3000] = 1;
  ASSERT_EQ(chop_scan_line(*narrow_first, top.pixels.data(), top.count), 1);
  ASSERT_EQ(chop_scan_line(*narrow_first, wide.data(), 4000), 1);
  expect_shapes(*narrow_first, {{1, 2, 1.5f, -1.0f}, {1, 2, 3.5f, -1.0f}, {1, 1, 3000.5f, -1.0f}});
}

// The chopper as first written: per pixel, with a newest-first search of
// the whole table for the shape to extend.
int16_t linear_chop(shape_state& state, const uint8_t* row, int16_t count) {
  quiltra::shape_table& t = state.shapes;
  quiltra::scene_extents& e = state.extents;
  quiltra::chop_state& chop = state.chop;
  if (chop.background_captured == 0) {
    chop.background_index = row[0];
    chop.background_captured = 1;
  }
  auto store = [&](int16_t run_start, int16_t run_length) {
    const int n = t.shape_count;
    t.width[n] = run_length;
    t.height[n] = 1;
    t.x[n] = static_cast<float>(run_length * 0.5 + run_start);
    t.y[n] = static_cast<float>(-chop.row_index);
    for (int k = n - 1; k >= 0; --k) {
      if (static_cast<double>(t.y[n]) - t.y[k] == -1.0 && t.x[k] == t.x[n] &&
          t.width[k] == t.width[n]) {
        ++t.height[k];
        t.y[k] = t.y[n];
        --t.shape_count;
        break;
      }
    }
    ++t.shape_count;
    return t.shape_count == max_shapes;
  };
  int16_t result = 1;
  int16_t run_length = 0;
  int16_t run_start = 0;
  bool full = false;
  for (int16_t column = 0; column < count; ++column) {
    if (row[column] != chop.background_index) {
      if (e.min_x > column) e.min_x = column;
      if (e.max_x <= column) e.max_x = column;
      if (chop.row_index < e.min_y) e.min_y = chop.row_index;
      e.max_y = chop.row_index;
      if (run_length == 0) run_start = column;
      ++run_length;
    } else if (run_length > 0) {
      if (store(run_start, run_length)) {
        full = true;
        break;
      }
      run_length = 0;
    }
  }
  if (full || (run_length > 0 && store(run_start, run_length))) result = quiltra::ST_TOO_COMPLEX;
  ++chop.row_index;
  return result;
}

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

void expect_same_state(const shape_state& got, const shape_state& want) {
  ASSERT_EQ(got.shapes.shape_count, want.shapes.shape_count);
  for (uint32_t i = 0; i < want.shapes.shape_count; ++i) {
    ASSERT_EQ(got.shapes.width[i], want.shapes.width[i]) << "shape " << i;
    ASSERT_EQ(got.shapes.height[i], want.shapes.height[i]) << "shape " << i;
    ASSERT_EQ(bits(got.shapes.x[i]), bits(want.shapes.x[i])) << "shape " << i;
    ASSERT_EQ(bits(got.shapes.y[i]), bits(want.shapes.y[i])) << "shape " << i;
    ASSERT_EQ(got.shapes.node[i], want.shapes.node[i]) << "shape " << i;
  }
  ASSERT_EQ(bits(got.extents.min_x), bits(want.extents.min_x));
  ASSERT_EQ(bits(got.extents.max_x), bits(want.extents.max_x));
  ASSERT_EQ(bits(got.extents.min_y), bits(want.extents.min_y));
  ASSERT_EQ(bits(got.extents.max_y), bits(want.extents.max_y));
  ASSERT_EQ(got.chop.row_index, want.chop.row_index);
  ASSERT_EQ(got.chop.background_index, want.chop.background_index);
}

// Random pictures, most of them rows that copy the row above with a few
// changes so that shapes grow, some with a short last row, and a few wide
// noisy ones that overflow the table.
TEST(Chopper, MatchesLinearSearch) {
  std::mt19937 random(20240611);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  int overflowed = 0;
  for (int picture = 0; picture < 600; ++picture) {
    SCOPED_TRACE("picture " + std::to_string(picture));
    const bool noisy = picture % 100 == 99;
    const int width = noisy ? uniform(250, 400) : uniform(1, 48);
    const int height = noisy ? 80 : uniform(1, 24);
    const int colours = uniform(1, 4);
    const int solid_percent = noisy ? 50 : uniform(10, 90);
    const int change_percent = noisy ? 100 : uniform(0, 40);
    auto indexed = new_state();
    auto linear = new_state();
    start_scene_extents(*indexed, static_cast<int16_t>(width), static_cast<int16_t>(height));
    start_scene_extents(*linear, static_cast<int16_t>(width), static_cast<int16_t>(height));
    // Colour 0 mostly serves as the background, but the picture may start
    // with any colour.
    std::vector<uint8_t> row(static_cast<size_t>(width));
    auto random_pixel = [&] {
      return static_cast<uint8_t>(uniform(0, 99) < solid_percent ? uniform(1, colours) : 0);
    };
    for (auto& p : row) p = random_pixel();
    std::vector<uint8_t> previous;
    for (int r = 0; r < height; ++r) {
      if (r > 0) {
        for (auto& p : row) {
          if (uniform(0, 99) < change_percent) p = random_pixel();
        }
      }
      int16_t count = static_cast<int16_t>(width);
      if (r == height - 1 && uniform(0, 3) == 0) count = static_cast<int16_t>(uniform(1, width));
      const int16_t want = linear_chop(*linear, row.data(), count);
      // A row like the one before goes, as the PNG reader gives it, as a
      // repeated row about half the time (also when the last row is
      // short, or after the table filled up).
      const bool repeated = r > 0 && row == previous && uniform(0, 1) == 0;
      previous = row;
      ASSERT_EQ(repeated ? quiltra::chop_repeated_line(*indexed, row.data(), count)
                         : chop_scan_line(*indexed, row.data(), count),
                want)
          << "row " << r << (repeated ? ", repeated" : "");
      // The last row and a failing one leave the table complete; between
      // them the open shapes are written on demand now and then, which
      // chopping survives, and the shapes that close in between are seen.
      if (r < height - 1 && want >= 0) {
        if (uniform(0, 3) != 0) continue;
        quiltra::settle_open_shapes(*indexed);
      }
      expect_same_state(*indexed, *linear);
      if (HasFatalFailure()) return;
      if (want < 0) {
        ++overflowed;
        break;
      }
    }
  }
  EXPECT_GT(overflowed, 0);  // the noisy pictures did reach the limit
}

}  // namespace
