// SPDX-License-Identifier: GPL-3.0-or-later
// An OBJ with --colours, seen from outside: its material library is
// written beside it, named as the scene with .mtl for its extension, with
// the same care as the scene: after any failure neither file of the run is
// left and older ones are kept; a scene under /dev or /proc, a library
// that would be the picture or the scene, or a library that cannot be
// written refuses the run before anything is written.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/console_texts.h"
#include "support/in_process.h"
#include "support/part_meshes.h"
#include "support/program_runner.h"

namespace {

using quiltra_test::banner;
using quiltra_test::child_options;
using quiltra_test::names;
using quiltra_test::outcome;

const std::string obj_success = banner + quiltra_test::reading +
                                "Determining bound areas with nesting...\n"
                                "Writing OBJ mesh to output file...\n"
                                "\nSuccessful conversion\n";

// The three colours, each pixel drawn 4 x 4: an OBJ of some 2.5 KB beside
// a library of some 300 bytes.
const gif_test::bytes blocks_gif = quiltra_test::colour_gif(quiltra_test::scaled(quiltra_test::colour_blocks, 4),
                                                            quiltra_test::colour_blocks_rgb);

// What an in-process run of the same picture makes, its scene naming the
// library by library_name.
struct expected_files {
  std::string scene;
  std::string materials;
};

expected_files expected(const std::string& library_name, int16_t level = 0) {
  quiltra::model_settings model{};
  model.colours = true;
  quiltra_test::converted run =
      quiltra_test::convert_with(blocks_gif, model, quiltra::scene_language::obj, {level, 0});
  const std::string named = std::string("mtllib ") + quiltra_test::material_library + "\n";
  const size_t at = run.scene.find(named);
  if (at != std::string::npos) run.scene.replace(at, named.size(), "mtllib " + library_name + "\n");
  return {run.scene, run.materials};
}

class colour_run : public quiltra_test::scratch_test {
 protected:
  colour_run() : scratch_test("quiltra-colour") {}
};

TEST_F(colour_run, an_obj_comes_with_its_library_beside_it) {
  const struct {
    const char* scene;
    const char* library;  // the file beside it
    const char* named;    // as the scene names it
    bool unnamed_refused;
  } cases[] = {
      {"blocks.obj", "blocks.mtl", "blocks.mtl", false},
      {"blocks.obj", "blocks.mtl", "blocks.mtl", true},
      {"Blocks.OBJ", "Blocks.mtl", "Blocks.mtl", false},
      {"my.logo.obj", "my.logo.mtl", "my.logo.mtl", false},
      {"out/blocks.obj", "out/blocks.mtl", "blocks.mtl", true},
  };
  write("blocks.gif", blocks_gif);
  ASSERT_EQ(::mkdir(path("out").c_str(), 0755), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.scene) + (c.unnamed_refused ? ", named temporary files" : ""));
    const outcome result = run({"--colours", "blocks.gif", c.scene}, {.unnamed_files_refused = c.unnamed_refused});
    EXPECT_EQ(result.console, obj_success);
    EXPECT_EQ(result.exit_code, 0);
    const expected_files wanted = expected(c.named);
    EXPECT_EQ(read(c.scene), wanted.scene);
    EXPECT_EQ(read(c.library), wanted.materials);
    EXPECT_TRUE(temporary_files().empty());
    EXPECT_TRUE(temporary_files("out").empty());
    ::unlink(path(c.scene).c_str());
    ::unlink(path(c.library).c_str());
  }
  EXPECT_EQ(entries(), (names{"blocks.gif", "out"}));
  EXPECT_TRUE(entries("out").empty());

  // Without colours an OBJ stands alone, naming no library.
  EXPECT_EQ(run({"blocks.gif", "plain.obj"}).exit_code, 0);
  EXPECT_EQ(entries(), (names{"blocks.gif", "out", "plain.obj"}));
  EXPECT_EQ(read("plain.obj").find("mtllib"), std::string::npos);
}

// Every way a run can fail once both files are open leaves the older scene
// and library byte for byte (or none where there were none), and nothing
// else.
TEST_F(colour_run, a_failed_run_leaves_neither_file) {
  const gif_test::bytes cut(blocks_gif.begin(), blocks_gif.begin() + 60);
  const struct {
    const char* what;
    gif_test::bytes gif;
    child_options options;
    std::string console;
  } cases[] = {
      {"a picture cut short", cut, {}, banner + quiltra_test::reading + "Error: Error reading gif file\n"},
      // The library fits under the limit, the scene does not.
      {"a write that fails (file size limit)",
       blocks_gif,
       {.file_size_limit = 1024},
       banner + quiltra_test::reading +
           "Determining bound areas with nesting...\nWriting OBJ mesh to output file...\n"
           "Error: Error writing scene file\n"},
      {"a write that fails, named temporary files",
       blocks_gif,
       {.file_size_limit = 1024, .unnamed_files_refused = true},
       banner + quiltra_test::reading +
           "Determining bound areas with nesting...\nWriting OBJ mesh to output file...\n"
           "Error: Error writing scene file\n"},
  };
  for (const bool older : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (older ? ", older files" : ", no older files"));
      write("in.gif", c.gif);
      ::unlink(path("scene.obj").c_str());
      ::unlink(path("scene.mtl").c_str());
      if (older) {
        write("scene.obj", "an older scene\n");
        write("scene.mtl", "an older library\n");
      }
      const outcome result = run({"--colours", "in.gif", "scene.obj"}, c.options);
      EXPECT_EQ(result.console, c.console);
      EXPECT_EQ(result.exit_code, 255);
      if (older) {
        EXPECT_EQ(entries(), (names{"in.gif", "scene.mtl", "scene.obj"}));
        EXPECT_EQ(read("scene.obj"), "an older scene\n");
        EXPECT_EQ(read("scene.mtl"), "an older library\n");
      } else {
        EXPECT_EQ(entries(), (names{"in.gif"}));
      }
    }
  }
}

// The program's temporary files in the scratch folder: by name, or
// without one among its descriptors.
size_t temporary_files_of(const quiltra_test::scratch_dir& dir, pid_t pid) {
  size_t count = dir.temporary_files().size();
  const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* listing = ::opendir(descriptors.c_str())) {
    while (const dirent* entry = ::readdir(listing)) {
      char target[4096];
      const ssize_t length =
          ::readlink((descriptors + "/" + entry->d_name).c_str(), target, sizeof target - 1);
      if (length <= 0) continue;
      const std::string text(target, static_cast<size_t>(length));
      count += text.starts_with(dir.dir() + "/#") && text.ends_with(" (deleted)");
    }
    ::closedir(listing);
  }
  return count;
}

// A signal while both files grow and the picture is still coming: the
// older files stay, nothing else.
TEST_F(colour_run, a_signal_leaves_the_older_files) {
  for (const bool unnamed_refused : {false, true}) {
    SCOPED_TRACE(unnamed_refused ? "named temporary files" : "files without a name");
    write("scene.obj", "an older scene\n");
    write("scene.mtl", "an older library\n");
    ::unlink(path("in.gif").c_str());
    quiltra_test::paused_run paused(*this, "in.gif", {"--colours", "in.gif", "scene.obj"},
                                    {.unnamed_files_refused = unnamed_refused});
    ASSERT_TRUE(paused.started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (temporary_files_of(*this, paused.pid()) < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(temporary_files_of(*this, paused.pid()), 2u);
    paused.feed_part(gif_test::bytes(blocks_gif.begin(), blocks_gif.begin() + 40));
    ::kill(paused.pid(), SIGTERM);
    const outcome result = paused.finish();
    EXPECT_EQ(result.signal_number, SIGTERM);
    EXPECT_EQ(entries(), (names{"in.gif", "scene.mtl", "scene.obj"}));
    EXPECT_EQ(read("scene.obj"), "an older scene\n");
    EXPECT_EQ(read("scene.mtl"), "an older library\n");
  }
}

// Where the library cannot be: the run is refused before anything is
// written, and what was there stays.
TEST_F(colour_run, a_library_that_cannot_be_written_refuses_the_run) {
  const std::string refused = banner + "Error opening output file";
  write("blocks.gif", blocks_gif);

  // The library's name is a folder.
  ASSERT_EQ(::mkdir(path("folder.mtl").c_str(), 0755), 0);
  outcome result = run({"--colours", "blocks.gif", "folder.obj"});
  EXPECT_EQ(result.console, refused);
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(entries(), (names{"blocks.gif", "folder.mtl"}));

  // The library would be the picture.
  write("picture.mtl", blocks_gif);
  result = run({"--colours", "picture.mtl", "picture.obj"});
  EXPECT_EQ(result.console, refused);
  EXPECT_EQ(read("picture.mtl"), std::string(blocks_gif.begin(), blocks_gif.end()));

  // The library would be the scene, by a link.
  write("linked.obj", "an older scene\n");
  ASSERT_EQ(::symlink("linked.obj", path("linked.mtl").c_str()), 0);
  result = run({"--colours", "blocks.gif", "linked.obj"});
  EXPECT_EQ(result.console, refused);
  EXPECT_EQ(read("linked.obj"), "an older scene\n");
  EXPECT_EQ(entries(), (names{"blocks.gif", "folder.mtl", "linked.mtl", "linked.obj", "picture.mtl"}));

  // A scene under /dev has no library beside it; without colours the
  // same name takes the scene.
  struct stat info {};
  if (::stat("/dev/shm", &info) != 0) GTEST_SKIP() << "no /dev/shm here";
  const std::string scene = "/dev/shm/" + std::to_string(::getpid()) + "-quiltra-colours.obj";
  result = run({"--colours", "blocks.gif", scene});
  EXPECT_EQ(result.console, refused);
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_NE(::access(scene.c_str(), F_OK), 0);
  EXPECT_NE(::access((scene.substr(0, scene.size() - 4) + ".mtl").c_str(), F_OK), 0);
  EXPECT_EQ(run({"blocks.gif", scene}).exit_code, 0);
  EXPECT_EQ(::unlink(scene.c_str()), 0);
}

}  // namespace
