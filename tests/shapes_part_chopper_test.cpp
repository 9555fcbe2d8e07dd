// SPDX-License-Identifier: GPL-3.0-or-later
// The chopper of parts: each part's table is exactly the one the scan-line
// chopper makes of that part's pixels alone, and the limit counts the
// shapes of every part together.
#include "shapes/part_chopper.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <random>
#include <vector>

#include "common/status.h"
#include "shapes/chopper.h"
#include "support/random_pictures.h"

namespace {

using quiltra::colour_parts;
using quiltra::shape_state;
using quiltra::shape_table;

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// Empty when the tables hold the same shapes, bit for bit, else the first
// difference.
std::string difference(const shape_table& got, const shape_table& want) {
  if (got.shape_count != want.shape_count) {
    return "count " + std::to_string(got.shape_count) + ", want " +
           std::to_string(want.shape_count);
  }
  for (uint32_t i = 0; i < got.shape_count; ++i) {
    if (got.width[i] != want.width[i] || got.height[i] != want.height[i] ||
        bits(got.x[i]) != bits(want.x[i]) || bits(got.y[i]) != bits(want.y[i])) {
      return "shape " + std::to_string(i);
    }
  }
  return "";
}

// The scan-line chopper on the pixels of one part alone: 1 where the
// picture holds part, 0 elsewhere.
std::unique_ptr<shape_state> chopped_alone(const quiltra_test::pixel_picture& p, int part,
                                           int rows, uint32_t limit, std::vector<int16_t>* statuses) {
  auto state = std::make_unique<shape_state>();
  state->limits.max_shapes = limit;
  quiltra::start_scene_extents(*state, static_cast<int16_t>(p.width),
                               static_cast<int16_t>(p.height));
  quiltra::set_chop_rule(*state, 0, false);
  std::vector<uint8_t> row(static_cast<size_t>(p.width));
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < p.width; ++x) row[x] = p.pixels[static_cast<size_t>(y * p.width + x)] == part;
    const int16_t status = quiltra::chop_scan_line(*state, row.data(), static_cast<int16_t>(p.width));
    if (statuses != nullptr) statuses->push_back(status);
    if (status < 0) break;
  }
  quiltra::settle_open_shapes(*state);
  return state;
}

template <typename T>
std::vector<int16_t> chop_parts(const quiltra_test::pixel_picture& p, uint32_t part_count,
                                int rows, uint32_t limit, colour_parts& parts, T offset) {
  std::vector<uint32_t> colours(part_count);
  EXPECT_TRUE(quiltra::make_parts(parts, colours.data(), part_count));
  quiltra::part_chop_state chop{};
  quiltra::start_part_chopping(chop, static_cast<int16_t>(p.height), limit);
  std::vector<int16_t> statuses;
  std::vector<T> row(static_cast<size_t>(p.width));
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const uint8_t v = p.pixels[static_cast<size_t>(y * p.width + x)];
      row[x] = v == 0 ? T{0} : static_cast<T>(v + offset);
    }
    const int16_t status = quiltra::chop_part_row(chop, parts, row.data(), static_cast<int16_t>(p.width));
    statuses.push_back(status);
    if (status < 0) break;
  }
  quiltra::settle_part_shapes(chop, parts);
  return statuses;
}

// Random pictures of up to four values, 0 the background: in byte rows
// values 1 to 3 are parts 1 to 3; in rows of two bytes they are parts 256
// to 258 of 258, the others empty. Some pictures end early.
TEST(PartChopper, EachPartAsIfChoppedAlone) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 400; ++round) {
    const quiltra_test::pixel_picture p = quiltra_test::random_picture(rng);
    const int rows = rng() % 5 == 0 ? static_cast<int>(rng() % static_cast<unsigned>(p.height + 1)) : p.height;
    SCOPED_TRACE(testing::Message() << "round " << round << ", " << p.width << " x " << p.height
                                    << ", " << rows << " rows");
    for (bool wide : {false, true}) {
      colour_parts parts;
      const std::vector<int16_t> statuses =
          wide ? chop_parts<uint16_t>(p, 258, rows, 1u << 24, parts, uint16_t{255})
               : chop_parts<uint8_t>(p, 3, rows, 1u << 24, parts, uint8_t{0});
      for (int16_t status : statuses) ASSERT_EQ(status, 1);
      for (uint32_t k = 0; k < parts.count; ++k) {
        const int value = wide ? static_cast<int>(k) + 1 - 255 : static_cast<int>(k) + 1;
        if (value < 1 || value > 3) {
          EXPECT_EQ(parts.part[k].shapes->shape_count, 0u);
          continue;
        }
        const auto alone = chopped_alone(p, value, rows, 1u << 24, nullptr);
        ASSERT_EQ(difference(*parts.part[k].shapes, alone->shapes), "") << "part " << k;
      }
    }
  }
}

// With one part, the limit fails the same row as the scan-line chopper's,
// and leaves the same complete table; with more, it counts every part's
// shapes together.
TEST(PartChopper, TheLimitCountsEveryPart) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    quiltra_test::pixel_picture p = quiltra_test::random_picture(rng);
    for (uint8_t& v : p.pixels) v = v != 0 ? 1 : 0;
    const uint32_t limit = 1 + rng() % 20;
    SCOPED_TRACE(testing::Message() << "round " << round << ", limit " << limit);
    std::vector<int16_t> alone_statuses;
    const auto alone = chopped_alone(p, 1, p.height, limit, &alone_statuses);
    colour_parts parts;
    const std::vector<int16_t> statuses = chop_parts<uint8_t>(p, 1, p.height, limit, parts, 0);
    EXPECT_EQ(statuses, alone_statuses);
    EXPECT_EQ(difference(*parts.part[0].shapes, alone->shapes), "");
  }
  // Two parts of two shapes each: a limit of 3 fails the second row.
  const quiltra_test::pixel_picture two{3, 2, {1, 0, 2, 2, 0, 1}};
  colour_parts parts;
  EXPECT_EQ(chop_parts<uint8_t>(two, 2, 2, 3, parts, 0),
            (std::vector<int16_t>{1, quiltra::ST_TOO_COMPLEX}));
  EXPECT_EQ(parts.part[0].shapes->shape_count + parts.part[1].shapes->shape_count, 4u);
}

}  // namespace
