// SPDX-License-Identifier: GPL-3.0-or-later
// The files a run writes, in-process: a scene and a second file beside it
// (as an OBJ's material file will be), each named only when it is
// complete, whichever kind of temporary file the file system allows; the
// signals' cleanup while either is open. And when a replaced scene needs no
// fsync: only on ext4 with its defaults, told from the mount table line of
// the scene's own device.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "driver/scene_target.h"
#include "support/program_runner.h"

namespace {

using quiltra_test::names;

// A target with its own output buffer, written through as a run writes.
struct open_file {
  quiltra::scene_target target{};
  std::unique_ptr<quiltra::scene_output> out = std::make_unique<quiltra::scene_output>();

  bool open(const std::string& path, const std::string& text) {
    if (!quiltra::open_scene_target(target, path.c_str())) return false;
    quiltra::open_scene_file(*out, target.file);
    quiltra::write_scene_text(*out, text.data(), text.size());
    return true;
  }
  bool commit() { return quiltra::commit_scene_target(target, *out); }
  void discard() { quiltra::discard_scene_target(target); }
};

// Runs body in a child process, so that refusing unnamed files (which
// cannot be undone) and the signals' dispositions stay out of the test
// process; the child's failures are printed there and fail the test here.
// The wait status of the child.
int in_child(bool unnamed_refused, const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (unnamed_refused && !quiltra_test::refuse_unnamed_files()) ::_exit(125);
    body();
    ::_exit(testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

const char* kind(bool unnamed_refused) { return unnamed_refused ? "named" : "unnamed"; }

// A scene and the file beside it, open at once: neither shows under its
// name until it is committed, an older file stays whole until it is
// replaced, and a discarded one leaves the older file as it was.
TEST(SceneTarget, TwoFilesOpenAtOnceAreEachNamedWhenComplete) {
  for (const bool unnamed_refused : {false, true}) {
    SCOPED_TRACE(kind(unnamed_refused));
    const quiltra_test::scratch_dir dir("quiltra-target");
    ASSERT_FALSE(dir.dir().empty());
    const int status = in_child(unnamed_refused, [&] {
      dir.write("scene.mtl", "old material\n");
      open_file scene;
      open_file material;
      ASSERT_TRUE(scene.open(dir.path("scene.obj"), "new scene\n"));
      ASSERT_TRUE(material.open(dir.path("scene.mtl"), "new material\n"));
      // No name at all, or a temporary one for each.
      EXPECT_EQ(dir.temporary_files().size(), unnamed_refused ? 2u : 0u);
      EXPECT_EQ(dir.entries().size(), unnamed_refused ? 3u : 1u);
      EXPECT_EQ(dir.read("scene.mtl"), "old material\n");

      EXPECT_TRUE(scene.commit());
      EXPECT_EQ(dir.read("scene.obj"), "new scene\n");
      EXPECT_EQ(dir.read("scene.mtl"), "old material\n");
      EXPECT_TRUE(material.commit());
      EXPECT_EQ(dir.entries(), (names{"scene.mtl", "scene.obj"}));
      EXPECT_EQ(dir.read("scene.mtl"), "new material\n");

      // A run that fails after both are open: each goes, the files stay.
      ASSERT_TRUE(scene.open(dir.path("scene.obj"), "third scene\n"));
      ASSERT_TRUE(material.open(dir.path("scene.mtl"), "third material\n"));
      scene.discard();
      material.discard();
      EXPECT_EQ(dir.entries(), (names{"scene.mtl", "scene.obj"}));
      EXPECT_EQ(dir.read("scene.obj"), "new scene\n");
      EXPECT_EQ(dir.read("scene.mtl"), "new material\n");
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

// A signal while a scene and the file beside it are open, or after the
// scene alone is committed: the committed scene stays, older files stay
// whole, and nothing else is left. SIGKILL cannot be caught, so it leaves
// nothing only where files grow without a name.
TEST(SceneTarget, ASignalLeavesOnlyCommittedFiles) {
  const struct {
    bool unnamed_refused;
    int signal_number;
    bool scene_committed;  // before the signal
  } cases[] = {
      {false, SIGKILL, false}, {false, SIGKILL, true}, {false, SIGTERM, false},
      {true, SIGTERM, false},  {true, SIGTERM, true},  {true, SIGINT, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(kind(c.unnamed_refused)) + ", " + strsignal(c.signal_number) +
                 (c.scene_committed ? ", scene committed" : ""));
    const quiltra_test::scratch_dir dir("quiltra-target");
    ASSERT_FALSE(dir.dir().empty());
    dir.write("scene.mtl", "old material\n");
    const int status = in_child(c.unnamed_refused, [&] {
      ::signal(c.signal_number, SIG_DFL);
      open_file scene;
      open_file material;
      if (!scene.open(dir.path("scene.obj"), "new scene\n") ||
          !material.open(dir.path("scene.mtl"), "new material\n") ||
          (c.scene_committed && !scene.commit())) {
        ::_exit(1);
      }
      ::raise(c.signal_number);
      ::_exit(2);  // not reached when the signal ends the child
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;
    EXPECT_EQ(dir.entries(), c.scene_committed ? (names{"scene.mtl", "scene.obj"})
                                               : (names{"scene.mtl"}));
    EXPECT_EQ(dir.read("scene.mtl"), "old material\n");
    if (c.scene_committed) {
      EXPECT_EQ(dir.read("scene.obj"), "new scene\n");
    }
  }
}

// The signals' dispositions are the process's: set while a target is open,
// kept until the last of several closes, then given back as they were.
TEST(SceneTarget, SignalDispositionsComeBackWhenTheLastFileCloses) {
  const quiltra_test::scratch_dir dir("quiltra-target");
  ASSERT_FALSE(dir.dir().empty());
  const int status = in_child(false, [&] {
    const auto handler_of = [](int s) {
      struct sigaction action {};
      ::sigaction(s, nullptr, &action);
      return action.sa_handler;
    };
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    ::signal(SIGHUP, SIG_IGN);  // as nohup leaves it
    open_file scene;
    open_file material;
    ASSERT_TRUE(scene.open(dir.path("scene.obj"), "scene\n"));
    ASSERT_TRUE(material.open(dir.path("scene.mtl"), "material\n"));
    EXPECT_TRUE(scene.commit());
    EXPECT_NE(handler_of(SIGTERM), SIG_DFL);
    EXPECT_EQ(handler_of(SIGXFSZ), SIG_IGN);
    EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
    material.discard();
    EXPECT_EQ(handler_of(SIGTERM), SIG_DFL);
    EXPECT_EQ(handler_of(SIGXFSZ), SIG_DFL);
    EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(SceneTarget, Ext4OrdersReplacementOnlyWithItsDefaults) {
  const std::string other = "22 28 0:21 / /proc rw,relatime - proc proc rw\n";
  const struct {
    const char* line;
    bool ordered;
  } cases[] = {
      {"30 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,errors=remount-ro\n", true},
      {"30 1 254:0 / / rw,relatime - ext4 /dev/vda rw,data=ordered\n", true},
      {"30 1 254:0 / / rw - ext4 /dev/vda rw,data=journal\n", true},
      // A bind mount of the same filesystem: the same device, both lines agree.
      {"30 1 254:0 / / rw - ext4 /dev/vda rw\n31 30 254:0 /srv /mnt rw - ext4 /dev/vda rw\n",
       true},
      {"30 1 254:0 / / rw - ext4 /dev/vda rw,noauto_da_alloc\n", false},
      {"30 1 254:0 / / rw - ext4 /dev/vda rw,data=writeback\n", false},
      {"30 1 254:0 / / rw - xfs /dev/vda rw,attr2\n", false},
      {"30 1 254:0 / / rw - btrfs /dev/vda rw,space_cache=v2\n", false},
      {"30 1 254:1 / / rw - ext4 /dev/vdb rw\n", false},  // another device
      {"30 1 254:0 / / rw - ext4\n", false},               // cut short
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quiltra::ext4_orders_replacement(other + c.line, makedev(254, 0)), c.ordered)
        << c.line;
  }
}

}  // namespace
