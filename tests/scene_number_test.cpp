// SPDX-License-Identifier: GPL-3.0-or-later
// The scene number format: "%5.1f" of the value taken to 16 significant
// digits first, halves of the tenth rounded away from zero.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "scene/scene_output.h"

namespace {

using quiltra::format_scene_number;
using quiltra::scene_number_capacity;

std::string formatted(double value) {
  char text[scene_number_capacity + 8];
  std::memset(text, '#', sizeof text);
  const size_t length = format_scene_number(value, text);
  EXPECT_LE(length, scene_number_capacity);
  // Nothing is written past the returned length, not even a terminator.
  EXPECT_EQ(text[length], '#') << value;
  return std::string(text, length);
}

// Adds one unit in the last place to a digit string; true when the carry
// runs out of its first digit.
bool increment(std::string& digits, size_t end) {
  for (size_t i = end; i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  return true;
}

// The rule worked on the exact decimal expansion that glibc prints: 16
// significant digits by the 17th, then the tenths by the hundredths.
std::string reference(double value) {
  // A double of 2^-12 or more has at most 64 binary fraction digits, and so
  // as many decimal ones; smaller ones may need up to 1074.
  static char exact[1500];
  const int precision = std::fabs(value) >= 0x1p-12 ? 70 : 1100;
  std::snprintf(exact, sizeof exact, "%.*f", precision, std::fabs(value));
  std::string digits(exact);
  const size_t point = digits.find('.');
  digits.erase(point, 1);
  size_t whole = point;
  const size_t first = digits.find_first_not_of('0');
  if (first != std::string::npos && first + 16 < digits.size()) {
    const bool up = digits[first + 16] >= '5';
    std::fill(digits.begin() + static_cast<long>(first) + 16, digits.end(), '0');
    if (up && increment(digits, first + 16)) {
      digits.insert(digits.begin(), '1');
      ++whole;
    }
  }
  if (digits[whole + 1] >= '5' && increment(digits, whole + 1)) {
    digits.insert(digits.begin(), '1');
    ++whole;
  }
  std::string integer = digits.substr(0, whole);
  integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size() - 1));
  std::string text = (std::signbit(value) ? "-" : "") + integer + "." + digits[whole];
  if (text.size() < 5) text.insert(0, 5 - text.size(), ' ');
  return text;
}

TEST(SceneNumber, FormatsTheTableOfCases) {
  struct scene_case {
    double value;
    const char* text;
  };
  const scene_case cases[] = {
      {0.0, "  0.0"},
      {-0.0, " -0.0"},
      {1.0, "  1.0"},
      {-1.5, " -1.5"},
      {2.25, "  2.3"},
      {-3.75, " -3.8"},
      {0.25, "  0.3"},
      // A double just below 8.85 whose 17th digit rounds it up to 8.85.
      {7.75 + 1.1, "  8.9"},
      {-120.125, "-120.1"},
      {1234.0, "1234.0"},
      {-319.0, "-319.0"},
      {320.0, "320.0"},
      {65.1, " 65.1"},
      // 0.35 and 0.15 lie just below the half as doubles; 16 digits lift them.
      {0.35, "  0.4"},
      {0.15, "  0.2"},
      // 9.949999999999999289...: the 17th digit is 2, so it stays below.
      {9.95, "  9.9"},
      {99.95, "100.0"},
      {-999.95, "-1000.0"},
      // One unit in the last place below 2.25: the 17th digit is 5.
      {std::nextafter(2.25, 0.0), "  2.3"},
      // Two units below: the 17th digit is 1.
      {std::nextafter(std::nextafter(2.25, 0.0), 0.0), "  2.2"},
      // Small values keep the sign bit, as printf does.
      {-0.01, " -0.0"},
      {-0.049, " -0.0"},
      {-0.05, " -0.1"},
      {0.0039, "  0.0"},
      {std::ldexp(1.0, -9), "  0.0"},
      {-DBL_MIN, " -0.0"},
      {-std::numeric_limits<double>::denorm_min(), " -0.0"},
      // Either side of 10^8, where whole and half numbers stop being
      // written from their count of halves, and each count of digits.
      {-0.5, " -0.5"},
      {12345.5, "12345.5"},
      {-123456.0, "-123456.0"},
      {1234567.5, "1234567.5"},
      {99999999.5, "99999999.5"},
      {-99999999.5, "-99999999.5"},
      {100000000.0, "100000000.0"},
      {-100000000.5, "-100000000.5"},
      {999999999999999.5, "999999999999999.5"},
      {999999999999999.875, "999999999999999.9"},
      // From 1e15 on the 16th digit is the last whole one.
      {1e15, "1000000000000000.0"},
      {1e15 + 0.5, "1000000000000001.0"},
      {-4503599627370495.5, "-4503599627370496.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {12345678901234567890.0, "12345678901234570000.0"},
      // 1e23 is held as 99999999999999991611392.
      {1e23, "99999999999999990000000.0"},
      {std::numeric_limits<double>::infinity(), "  inf"},
      {-std::numeric_limits<double>::infinity(), " -inf"},
      {std::numeric_limits<double>::quiet_NaN(), "  nan"},
  };
  for (const scene_case& c : cases) EXPECT_EQ(formatted(c.value), c.text) << c.value;
}

TEST(SceneNumber, LargestMagnitudesFitTheCapacity) {
  const std::string largest = formatted(-DBL_MAX);
  EXPECT_EQ(largest.size(), 312u);
  EXPECT_EQ(largest.substr(0, 17), "-1797693134862316");
  EXPECT_EQ(largest, reference(-DBL_MAX));
  EXPECT_EQ(formatted(1e300), reference(1e300));
}

// The values a scene meets: region edges and centres on 1/64 steps, sizes
// with 1.1 added, grown by 2 * s when smoothing.
TEST(SceneNumber, MatchesTheExactReferenceOnSceneValues) {
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<int64_t> sixty_fourths(-70000 * 64, 70000 * 64);
  std::uniform_int_distribution<int> smooth(0, 79);
  for (int i = 0; i < 40000; ++i) {
    const double step = static_cast<double>(sixty_fourths(random)) / 64;
    const double sized = step + 1.1;
    const double grown = (2 * smooth(random) + std::fabs(step)) + 1.1;
    ASSERT_EQ(formatted(step), reference(step)) << step;
    ASSERT_EQ(formatted(sized), reference(sized)) << sized;
    ASSERT_EQ(formatted(grown), reference(grown)) << grown;
  }
}

// Values a few units in the last place around the halves of the tenths,
// where both roundings decide.
TEST(SceneNumber, MatchesTheExactReferenceNearHalves) {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int64_t> hundredths(-10000000, 10000000);
  for (int i = 0; i < 20000; ++i) {
    double value = (static_cast<double>(hundredths(random)) * 10 + 5) / 100;
    for (int k = 0; k < 4; ++k) value = std::nextafter(value, -HUGE_VAL);
    for (int k = 0; k < 9; ++k) {
      ASSERT_EQ(formatted(value), reference(value)) << value;
      value = std::nextafter(value, HUGE_VAL);
    }
  }
}

// Any bit pattern from 2^-12 to 2^70 and its negation: the digit loop, the
// tiny values and the path from 1e15 on.
TEST(SceneNumber, MatchesTheExactReferenceOnRandomDoubles) {
  std::mt19937_64 random(99);
  std::uniform_int_distribution<uint64_t> exponent(1023 - 12, 1023 + 70);
  for (int i = 0; i < 40000; ++i) {
    const uint64_t bits =
        (random() & ((1ULL << 52) - 1)) | (exponent(random) << 52) | (random() & (1ULL << 63));
    double value;
    std::memcpy(&value, &bits, sizeof value);
    ASSERT_EQ(formatted(value), reference(value)) << value;
  }
}

}  // namespace
