// SPDX-License-Identifier: GPL-3.0-or-later
// The mesh invariants on every file of the GIF corpus (QUILTRA_CORPUS_DIR,
// skipped where the default folder is missing), at /S0, /S2 and --trace,
// also on a plate: each conversion that succeeds gives a mesh that passes
// check_mesh and has the counts made before it was written, at /S0 with
// the volume of its rectangles exactly (the fuzzer and the corpus test
// check that the rectangles are the solid pixels) and of its plate, traced
// with the volume of its flattened outline exactly, and a 3MF scene whose
// package holds that mesh. Files of more than 20,000 rectangles are left
// out, as too complex, to keep the test short.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mesh/mesh_check.h"
#include "support/corpus.h"
#include "support/in_process.h"
#include "support/threemf_package.h"
#include "support/traced_volume.h"

namespace {

namespace fs = std::filesystem;

// Photos chop into up to millions of rectangles; the meshes of the files
// below this many keep the test to seconds.
constexpr uint32_t max_shapes = 20000;

void check_corpus(int16_t level, quiltra::scene_language language, const quiltra::model_settings& model = {}) {
  QUILTRA_CORPUS_FILES_OR_SKIP(files, quiltra_test::gif_corpus(), ".gif")
  int meshes = 0;
  for (const fs::path& path : files) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> gif(std::istreambuf_iterator<char>(file), {});
    quiltra::run_limits limits = quiltra::limits_for(language);
    limits.max_shapes = max_shapes;
    const quiltra_test::converted run =
        quiltra_test::convert(gif.data(), gif.size(), {level, 0}, language, limits, model);
    // Only the reading may fail: a picture within the limits always has
    // its mesh, and the mesh the counts its header was made from.
    if (run.status == quiltra::ST_TOO_COMPLEX) {
      EXPECT_GT(run.run->shapes.shapes.shape_count, max_shapes) << path.filename();
    }
    if (run.status < 0) continue;
    ++meshes;
    EXPECT_TRUE(run.run->mesh_counts.kept_to_count) << path.filename();
    quiltra::mesh_facts facts{};
    ASSERT_EQ(quiltra::check_mesh(run.run->mesh, &facts), "") << path.filename();
    if (language == quiltra::scene_language::threemf) {
      ASSERT_EQ(quiltra_test::check_threemf(run.scene, run.run->mesh), "") << path.filename();
    }
    if (model.trace) {
      EXPECT_TRUE(facts.six_volume == quiltra_test::traced_six_volume(run.run->shapes.shapes))
          << path.filename() << ": volume " << facts.volume();
    } else if (level == 0) {
      const quiltra::shape_table& shapes = run.run->shapes.shapes;
      int64_t pixels = 0;
      for (uint32_t i = 0; i < shapes.shape_count; ++i) pixels += int64_t{shapes.width[i]} * shapes.height[i];
      // A plate one pixel deep in mesh units, under the whole image.
      if (model.base > 0) pixels += int64_t{run.run->shapes.image_width} * run.run->shapes.image_height;
      EXPECT_TRUE(facts.six_volume ==
                  pixels * 6 * static_cast<__int128>(quiltra::mesh_units) * quiltra::mesh_units * quiltra::mesh_units)
          << path.filename() << ": volume " << facts.volume() << " for " << pixels << " pixels";
    }
  }
  EXPECT_GT(meshes, 0);
}

TEST(MeshCorpus, Level0Stl) { check_corpus(0, quiltra::scene_language::stl); }
TEST(MeshCorpus, Level2Obj) { check_corpus(2, quiltra::scene_language::obj); }
TEST(MeshCorpus, Level0ThreeMf) { check_corpus(0, quiltra::scene_language::threemf); }

// A plate one pixel deep (a unit frame's pixel thickness), so that the
// 3MF's numbers are the mesh's units.
quiltra::model_settings on_a_plate(bool trace = false) {
  quiltra::model_settings model{};
  model.base = 1;
  model.trace = trace;
  return model;
}

TEST(MeshCorpus, Level0OnAPlate) { check_corpus(0, quiltra::scene_language::stl, on_a_plate()); }
TEST(MeshCorpus, Level2OnAPlateThreeMf) {
  check_corpus(2, quiltra::scene_language::threemf, on_a_plate());
}

TEST(MeshCorpus, TracedStl) {
  quiltra::model_settings model{};
  model.trace = true;
  check_corpus(0, quiltra::scene_language::stl, model);
}

}  // namespace
