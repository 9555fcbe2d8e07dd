// SPDX-License-Identifier: GPL-3.0-or-later
// Meshes of large pictures: a mesh past its ceiling of triangles fails
// before any of it is written, as a picture past the rectangles' ceiling
// does; in memory at the ceiling itself, and from the built program with a
// file of a few KB that would make 1.7 GB of STL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/console_texts.h"
#include "support/gif_builder.h"
#include "support/in_process.h"
#include "support/large_pictures.h"
#include "support/mesh_pictures.h"
#include "support/png_builder.h"
#include "support/program_runner.h"

namespace {

using quiltra::scene_language;

// Lone pixels, a bar, an L and a ring: 12 + 12 + 12 + 20 + 32 triangles.
const quiltra_test::pixel_picture picture = quiltra_test::picture_of({
    ".........",
    ".1.1..11.",
    ".........",
    ".1...111.",
    ".11..1.1.",
    ".....111.",
});

// The ceiling at the mesh's own count lets it through, byte for byte; one
// below fails with nothing written and no progress line past the reading,
// for both formats and both picture formats.
TEST(MeshCeiling, CountedBeforeAnythingIsWritten) {
  const gif_test::bytes gif = gif_test::simple_gif(picture.width, picture.height, picture.pixels, 2);
  const gif_test::bytes png = png_test::palette_png(static_cast<uint32_t>(picture.width),
                                                    static_cast<uint32_t>(picture.height), picture.pixels);
  for (const gif_test::bytes* file : {&gif, &png}) {
    const std::string reading = file == &gif ? "Reading and chopping gif file...\n"
                                             : "Reading and chopping png file...\n";
    for (const scene_language language : {scene_language::stl, scene_language::obj}) {
      SCOPED_TRACE((file == &gif ? "gif, " : "png, ") + std::to_string(static_cast<int>(language)));
      const quiltra_test::converted free_run = quiltra_test::convert(file->data(), file->size(), {}, language);
      ASSERT_EQ(free_run.status, quiltra::ST_OK);
      const uint64_t triangles = free_run.run->mesh.triangles.size();
      EXPECT_EQ(triangles, 88u);

      quiltra::run_limits limits = quiltra::modern_limits;
      limits.max_triangles = triangles;
      const quiltra_test::converted at_ceiling =
          quiltra_test::convert(file->data(), file->size(), {}, language, limits);
      EXPECT_EQ(at_ceiling.status, quiltra::ST_OK);
      EXPECT_EQ(at_ceiling.scene, free_run.scene);

      limits.max_triangles = triangles - 1;
      const quiltra_test::converted past_ceiling =
          quiltra_test::convert(file->data(), file->size(), {}, language, limits);
      EXPECT_EQ(past_ceiling.status, quiltra::ST_TOO_COMPLEX);
      EXPECT_EQ(past_ceiling.scene, "");
      EXPECT_EQ(past_ceiling.console, reading);
    }
  }
}

class MeshCeilingProgram : public quiltra_test::scratch_test {
 protected:
  MeshCeilingProgram() : scratch_test("quiltra-mesh-ceiling") {}
};

// A 2401 x 2400 checkerboard of 2,881,200 lone pixels would need
// 34,574,400 triangles, past 33,554,432: the usual failure, status 255, no
// scene file and no temporary one, and an existing scene kept as it was.
TEST_F(MeshCeilingProgram, ASmallFileCannotAskForGigabytes) {
  const gif_test::bytes gif = quiltra_test::alternating_gif(2401, 2400);
  ASSERT_LT(gif.size(), 40'000u);
  write("in.gif", gif);
  write("old.obj", "old scene\n");
  for (const char* scene : {"new.stl", "old.obj"}) {
    SCOPED_TRACE(scene);
    const quiltra_test::outcome result = run({"in.gif", scene});
    EXPECT_EQ(result.console,
              quiltra_test::banner + quiltra_test::reading + "Error: The gif file is too complex\n");
    EXPECT_EQ(result.exit_code, 255);
  }
  EXPECT_EQ(entries(), (quiltra_test::names{"in.gif", "old.obj"}));
  EXPECT_EQ(read("old.obj"), "old scene\n");
}

}  // namespace
