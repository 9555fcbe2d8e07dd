// SPDX-License-Identifier: GPL-3.0-or-later
// Large conversions killed by SIGKILL (as the out-of-memory killer kills)
// in the middle of writing their scene, which no handler of the program can
// see: the scene grows without a name, so nothing is left in its
// directory, and an older scene stays byte for byte. In the system's
// temporary folder and on tmpfs, for each kind of large scene, new and
// replacing.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/gif_builder.h"
#include "support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using gif_test::bytes;
using quiltra_test::names;

// 2000 x 2000 pixels of checkerboard: two million boxes, some 100 MB of
// POV-Ray text.
const bytes& checkerboard_gif() {
  static const bytes gif = [] {
    constexpr int side = 2000;
    bytes pixels(static_cast<size_t>(side) * side);
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) pixels[static_cast<size_t>(y) * side + x] = (x + y) % 2;
    }
    return gif_test::simple_gif(side, side, pixels, 2);
  }();
  return gif;
}

// Squares of 2 x 2 pixels a pixel apart over 1200 x 1200 pixels: 160,000
// shells, a mesh built in a fraction of a second, some 100 MB of STL and
// 60 MB of OBJ.
const bytes& squares_gif() {
  static const bytes gif = [] {
    constexpr int side = 1200;
    bytes pixels(static_cast<size_t>(side) * side);
    for (int y = 1; y < side; ++y) {
      for (int x = 1; x < side; ++x) {
        pixels[static_cast<size_t>(y) * side + x] = x % 3 != 0 && y % 3 != 0;
      }
    }
    return gif_test::simple_gif(side, side, pixels, 2);
  }();
  return gif;
}

// Whether files without a name can be made in folder.
bool makes_unnamed_files(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A tmpfs folder the suite may write in, or empty.
std::string tmpfs_folder() {
  struct statfs info {};
  if (::statfs("/dev/shm", &info) != 0 || info.f_type != 0x01021994 ||  // TMPFS_MAGIC
      ::access("/dev/shm", W_OK) != 0) {
    return "";
  }
  return "/dev/shm";
}

bool has_ended(pid_t pid) {
  siginfo_t ended{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
         ended.si_pid != 0;
}

// Runs the program on arguments in dir and kills it with SIGKILL once its
// temporary file holds a mebibyte of scene: well into the writing, with
// tens of megabytes to go. False when the run ended before.
bool kill_while_writing(const quiltra_test::scratch_dir& dir,
                        const std::vector<std::string>& arguments,
                        const quiltra_test::child_options& options) {
  quiltra_test::child_process child(arguments, dir.dir(), options);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline && !has_ended(child.pid())) {
    const std::string temp = quiltra_test::temp_file_of(dir, child.pid());
    struct stat info {};
    if (!temp.empty() && ::stat(temp.c_str(), &info) == 0 && info.st_size >= (1 << 20)) {
      ::kill(child.pid(), SIGKILL);
      return child.finish().signal_number == SIGKILL;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

enum class place { temporary_folder, tmpfs };

TEST(killed_run, leaves_nothing_but_the_older_scene) {
  const std::string tmpfs = tmpfs_folder();
  const struct {
    const char* scene;
    const bytes& (*gif)();
    bool replaces;
    place where;
    bool unnamed_refused;
  } cases[] = {
      {"out.pov", checkerboard_gif, false, place::temporary_folder, false},
      {"out.pov", checkerboard_gif, true, place::temporary_folder, false},
      {"out.stl", squares_gif, true, place::temporary_folder, false},
      {"out.obj", squares_gif, false, place::temporary_folder, false},
      {"out.pov", checkerboard_gif, true, place::tmpfs, false},
      {"out.stl", squares_gif, false, place::tmpfs, false},
      // Where the file system makes no unnamed files, the named temporary
      // file is left (the one thing SIGKILL can leave), and the older scene
      // is kept all the same.
      {"out.pov", checkerboard_gif, true, place::temporary_folder, true},
  };
  std::string skipped;
  const std::string old_scene = "an older scene\n";
  for (const auto& c : cases) {
    const bool on_tmpfs = c.where == place::tmpfs;
    SCOPED_TRACE(std::string(c.scene) + (c.replaces ? " replacing" : " new") +
                 (on_tmpfs ? " on tmpfs" : " in the temporary folder") +
                 (c.unnamed_refused ? ", named" : ""));
    if (on_tmpfs && tmpfs.empty()) {
      skipped += "no writable tmpfs at /dev/shm; ";
      continue;
    }
    const quiltra_test::scratch_dir dir("quiltra-killed", on_tmpfs ? tmpfs : "");
    ASSERT_FALSE(dir.dir().empty());
    if (!c.unnamed_refused && !makes_unnamed_files(dir.dir())) {
      skipped += "the file system of " + dir.dir() + " makes no unnamed files; ";
      continue;
    }
    dir.write("in.gif", c.gif());
    if (c.replaces) dir.write(c.scene, old_scene);
    ASSERT_TRUE(kill_while_writing(dir, {"in.gif", c.scene},
                                   {.unnamed_files_refused = c.unnamed_refused}))
        << "the run ended before it was killed";

    names left;
    for (const std::string& name : dir.entries()) {
      if (!(c.unnamed_refused && name.starts_with(".quiltra-"))) left.push_back(name);
    }
    EXPECT_EQ(left, c.replaces ? (names{"in.gif", c.scene}) : (names{"in.gif"}));
    EXPECT_EQ(dir.temporary_files().size(), c.unnamed_refused ? 1u : 0u);
    if (c.replaces) {
      EXPECT_EQ(dir.read(c.scene), old_scene);
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace
