// SPDX-License-Identifier: GPL-3.0-or-later
// A mesh's numbers in millimetres: exact decimals where the value is a
// multiple of 1/65536 mm, the nearest float otherwise, the plate's bottom
// a base below the picture, and 3MF's origin moved to the lowest corner.
// The expected numbers are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mesh/mesh_scale.h"

namespace {

using quiltra::mesh_plate_bottom;
using quiltra::mesh_scale;
using quiltra::model_frame;

model_frame frame(double pixel_x, double pixel_y, double thickness, double base) {
  return model_frame{pixel_x, pixel_y, thickness, base, 0, 0, 0, 0};
}

std::string text(const mesh_scale& scale, char axis, int32_t units) {
  char out[mesh_scale::text_capacity];
  const size_t length = axis == 'x'   ? scale.x_text(units, out)
                        : axis == 'y' ? scale.y_text(units, out)
                                      : scale.z_text(units, out);
  return std::string(out, length);
}

TEST(MeshScale, NumbersInMillimetres) {
  struct number_case {
    const char* what;
    model_frame frame;
    char axis;
    int32_t units;
    const char* text;
    float value;
  };
  const number_case cases[] = {
      {"a unit frame is units over 256", quiltra::unit_frame, 'x', -11392, "-44.5", -44.5f},
      {"the smallest step", quiltra::unit_frame, 'y', 1, "0.00390625", 0.00390625f},
      {"half a millimetre a pixel", frame(0.5, 0.5, 0.5, 0), 'x', 384, "0.75", 0.75f},
      {"3/256 mm a pixel: sixteen places", frame(3.0 / 256, 1, 1, 0), 'x', 1, "0.0000457763671875",
       0.0000457763671875f},
      {"a stretched y", frame(2, 0.25, 2, 0), 'y', -640, "-0.625", -0.625f},
      {"0.1 mm is no binary fraction: the nearest float", frame(0.1, 0.1, 0.1, 0), 'x', 2560, "1",
       1.0f},
      {"a third of a millimetre", frame(1.0 / 3, 1.0 / 3, 1, 0), 'x', 256, "0.33333334",
       0.33333334f},
      {"the thickness along z", frame(1, 1, 2, 0), 'z', 128, "1", 1.0f},
      {"the picture's lower face", frame(1, 1, 2, 0), 'z', -128, "-1", -1.0f},
      {"the plate's bottom: half the thickness and the base", frame(1, 1, 2, 1.5), 'z',
       mesh_plate_bottom, "-2.5", -2.5f},
      {"a base of 0.3 mm", frame(1, 1, 1, 0.3), 'z', mesh_plate_bottom, "-0.8", -0.8f},
      {"no negative zero", frame(0.7, 0.7, 0.7, 0), 'x', 0, "0", 0.0f},
  };
  for (const number_case& c : cases) {
    SCOPED_TRACE(c.what);
    const mesh_scale scale(c.frame);
    EXPECT_EQ(text(scale, c.axis, c.units), c.text);
    const float value = c.axis == 'x'   ? scale.x(c.units)
                        : c.axis == 'y' ? scale.y(c.units)
                                        : scale.z(c.units);
    EXPECT_EQ(value, c.value);
  }
}

// Every number of a third of a millimetre a pixel is the float nearest to
// units / 768, and the text reads back as that float.
TEST(MeshScale, TheNearestFloatOfTheExactValue) {
  const mesh_scale scale(frame(1.0 / 3, 1.0 / 3, 1, 0));
  for (int32_t units = -300000; units <= 300000; units += 997) {
    const long double exact = static_cast<long double>(units) / 768;
    const float got = scale.x(units);
    // No float lies nearer to the value.
    EXPECT_LE(std::fabs(static_cast<long double>(got) - exact),
              std::fabs(static_cast<long double>(std::nextafter(got, 1e30f)) - exact));
    EXPECT_LE(std::fabs(static_cast<long double>(got) - exact),
              std::fabs(static_cast<long double>(std::nextafter(got, -1e30f)) - exact));
    EXPECT_EQ(std::stof(text(scale, 'x', units)), got) << units;
  }
}

// 3MF measures from the mesh's lowest corner: the plate's bottom is 0, the
// picture's faces the base and the base and thickness above it.
TEST(MeshScale, FromTheLowestCorner) {
  const mesh_scale scale(frame(0.5, 0.5, 2, 1), quiltra::mesh_vertex{-512, -256, mesh_plate_bottom});
  EXPECT_EQ(text(scale, 'x', -512), "0");
  EXPECT_EQ(text(scale, 'x', 512), "2");
  EXPECT_EQ(text(scale, 'y', 0), "0.5");
  EXPECT_EQ(text(scale, 'z', mesh_plate_bottom), "0");
  EXPECT_EQ(text(scale, 'z', -128), "1");
  EXPECT_EQ(text(scale, 'z', 128), "3");
  EXPECT_FALSE(scale.unit());
  EXPECT_TRUE(mesh_scale(quiltra::unit_frame).unit());
}

}  // namespace
