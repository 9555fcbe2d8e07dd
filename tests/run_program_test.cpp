// SPDX-License-Identifier: GPL-3.0-or-later
// Whole runs of the built program: what it prints, how it exits, and what
// it leaves in the directory of the scene file, including runs that fail,
// are interrupted or write to something other than a regular file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/gif_builder.h"
#include "support/in_process.h"
#include "support/console_texts.h"
#include "support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using gif_test::bytes;

using quiltra_test::banner;
using quiltra_test::progress;
using quiltra_test::success;
using quiltra_test::usage;
const bytes& good_gif = quiltra_test::small_gif;

using quiltra_test::child_options;
using quiltra_test::child_process;
using quiltra_test::names;
using quiltra_test::outcome;
using quiltra_test::scene_of;  // the scene that the same conversion writes in-process

class program_run : public quiltra_test::scratch_test {
 protected:
  program_run() : scratch_test("quiltra-run") {}
};

TEST_F(program_run, usage_text_opens_nothing) {
  write("a.gif", good_gif);
  write("b.dat", "old scene\n");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"a.gif"},
      {"/N", "a.gif"},
      {"/S", "a.gif", "b.dat"},
      {"/S-", "a.gif", "b.dat"},
      {"/S\xc8", "a.gif", "b.dat"},
      {"/x.gif", "b.dat"},
      {"/", "a.gif", "b.dat"},
      {"/N", "/q", "a.gif", "b.dat"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const outcome result = run(arguments);
    EXPECT_EQ(result.console, banner + usage);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(entries(), (names{"a.gif", "b.dat"}));
    EXPECT_EQ(read("b.dat"), "old scene\n");
  }
}

TEST_F(program_run, files_that_cannot_be_opened) {
  write("a.gif", good_gif);
  write("kept.dat", "old scene\n");
  fs::create_directory(path("sub"));
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"missing.gif", "out.dat"}, "Error opening input file"},
      {{"missing.gif", "kept.dat"}, "Error opening input file"},
      {{"sub", "out.dat"}, "Error opening input file"},
      {{"a.gif", "nowhere/out.dat"}, "Error opening output file"},
      {{"a.gif", "sub"}, "Error opening output file"},
      {{"a.gif", "out.dat/"}, "Error opening output file"},
      {{"a.gif", ""}, "Error opening output file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const outcome result = run(c.arguments);
    // No newline after either message, and nothing read from the GIF.
    EXPECT_EQ(result.console, banner + c.message);
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(entries(), (names{"a.gif", "kept.dat", "sub"}));
    EXPECT_TRUE(entries("sub").empty());
    EXPECT_EQ(read("kept.dat"), "old scene\n");
  }
}

TEST_F(program_run, files_without_write_permission) {
  // Root writes anything, so as root the program runs as nobody here.
  child_options options;
  options.as_nobody = ::geteuid() == 0;
  fs::permissions(dir_, fs::perms::all);
  if (options.as_nobody && run({}, options).exit_code != 2) {
    GTEST_SKIP() << "nobody cannot run the program where it was built";
  }
  write("a.gif", good_gif);
  fs::permissions(path("a.gif"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  write("locked.dat", "old scene\n");
  fs::permissions(path("locked.dat"), fs::perms::owner_read | fs::perms::others_read);
  fs::create_directory(path("closed"));
  fs::permissions(path("closed"), fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::others_read | fs::perms::others_exec);

  for (const char* scene : {"locked.dat", "closed/out.dat"}) {
    SCOPED_TRACE(scene);
    const outcome result = run({"a.gif", scene}, options);
    EXPECT_EQ(result.console, banner + "Error opening output file");
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(entries(), (names{"a.gif", "closed", "locked.dat"}));
    EXPECT_TRUE(entries("closed").empty());
    EXPECT_EQ(read("locked.dat"), "old scene\n");
  }
}

// Checkerboard 100 by 80: every solid pixel is a shape of its own, 4000 in
// all, one more than the table holds.
bytes checkerboard() {
  bytes pixels(100 * 80);
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 100; ++x) pixels[y * 100 + x] = (x + y) % 2;
  }
  return gif_test::simple_gif(100, 80, pixels, 2);
}

TEST_F(program_run, reading_failures_print_their_message_and_leave_nothing) {
  const struct {
    const char* what;
    bytes gif;
    const char* message;
  } cases[] = {
      {"signature in small letters",
       gif_test::gif_builder().header("gif89a").colour_table().build(),
       "Error: Error reading gif file\n"},
      {"a stray 0 where a block should begin",
       gif_test::gif_builder().header().colour_table().byte(0).build(),
       "Error: Error opening gif file\n"},
      {"logical screen one wider than 2048",
       gif_test::gif_builder().header("GIF89a", 2049, 1).colour_table().trailer().build(),
       "Error: gif image to large to process\n"},
      {"code size 10",
       gif_test::gif_builder().header().colour_table().image_descriptor(4, 4).byte(10).build(),
       "Error: Bad code size\n"},
      {"one shape more than the table holds", checkerboard(),
       "Error: The gif file is too complex\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("in.gif", c.gif);
    const outcome result = run({"/N", "in.gif", "out.dat"});
    EXPECT_EQ(result.console, banner + "Reading and chopping gif file...\n" + c.message);
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(entries(), (names{"in.gif"}));
  }
}

TEST_F(program_run, success_writes_the_scene_of_the_conversion) {
  write("in.gif", good_gif);
  const outcome result = run({"/S2", "/N", "in.gif", "out.dat"});
  EXPECT_EQ(result.console, success);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(entries(), (names{"in.gif", "out.dat"}));
  EXPECT_EQ(read("out.dat"), scene_of(good_gif, {2, 1}));
}

TEST_F(program_run, an_absolute_gif_path_is_a_file_name) {
  write("in.gif", good_gif);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{path("in.gif"), path("out.dat")},
        std::vector<std::string>{"/S1", path("in.gif"), "out.dat"}}) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const outcome result = run(arguments);
    EXPECT_EQ(result.console, success);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(read("out.dat"),
              scene_of(good_gif, {static_cast<int16_t>(arguments.size() == 3), 0}));
  }
}

TEST_F(program_run, a_failed_run_keeps_the_existing_scene) {
  write("in.gif", gif_test::gif_builder().header("GIF8xa").colour_table().build());
  write("out.dat", "old scene\n");
  fs::permissions(path("out.dat"), fs::perms::owner_read | fs::perms::owner_write);
  const outcome result = run({"in.gif", "out.dat"});
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(read("out.dat"), "old scene\n");
  EXPECT_EQ(mode_of("out.dat"), 0600u);
  EXPECT_EQ(entries(), (names{"in.gif", "out.dat"}));
}

TEST_F(program_run, a_replaced_scene_keeps_its_mode) {
  write("in.gif", good_gif);
  write("out.dat", "old scene\n");
  ::chmod(path("out.dat").c_str(), 0640);
  const outcome result = run({"in.gif", "out.dat"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(read("out.dat"), scene_of(good_gif, {}));
  EXPECT_EQ(mode_of("out.dat"), 0640u);
  EXPECT_EQ(entries(), (names{"in.gif", "out.dat"}));
}

TEST_F(program_run, a_new_scene_gets_the_permissions_of_a_plain_create) {
  write("in.gif", good_gif);
  const struct {
    mode_t umask_value;
    mode_t mode;
  } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}, {0, 0666}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask_value);
    std::error_code ignored;
    fs::remove(path("out.dat"), ignored);
    child_options options;
    options.umask_value = c.umask_value;
    EXPECT_EQ(run({"in.gif", "out.dat"}, options).exit_code, 0);
    EXPECT_EQ(mode_of("out.dat"), c.mode);
  }
}

TEST_F(program_run, a_symbolic_link_is_written_through) {
  write("in.gif", good_gif);
  write("bad.gif", gif_test::gif_builder().header().colour_table().byte('x').build());
  fs::create_directory(path("real"));
  write("real/target.dat", "old scene\n");
  fs::create_symlink("real/target.dat", path("link.dat"));
  // A dangling link: the plain open would create its target.
  fs::create_symlink("new.dat", path("real/dangling.dat"));
  const std::string scene = scene_of(good_gif, {});

  EXPECT_EQ(run({"bad.gif", "link.dat"}).exit_code, 255);
  EXPECT_EQ(read("real/target.dat"), "old scene\n");

  EXPECT_EQ(run({"in.gif", "link.dat"}).exit_code, 0);
  EXPECT_TRUE(fs::is_symlink(path("link.dat")));
  EXPECT_EQ(fs::read_symlink(path("link.dat")), "real/target.dat");
  EXPECT_EQ(read("real/target.dat"), scene);

  EXPECT_EQ(run({"in.gif", "real/dangling.dat"}).exit_code, 0);
  EXPECT_TRUE(fs::is_symlink(path("real/dangling.dat")));
  EXPECT_EQ(read("real/new.dat"), scene);
  EXPECT_EQ(entries(), (names{"bad.gif", "in.gif", "link.dat", "real"}));
  EXPECT_EQ(entries("real"), (names{"dangling.dat", "new.dat", "target.dat"}));
}

TEST_F(program_run, a_scene_that_cannot_be_written_is_a_failure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  write("in.gif", good_gif);
  fs::create_symlink("/dev/full", path("full.dat"));
  for (const char* scene : {"/dev/full", "full.dat"}) {
    SCOPED_TRACE(scene);
    const outcome result = run({"in.gif", scene});
    EXPECT_EQ(result.console, banner + progress + "Error: Error writing scene file\n");
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_TRUE(fs::is_symlink(path("full.dat")));
    EXPECT_EQ(entries(), (names{"full.dat", "in.gif"}));
  }
}

TEST_F(program_run, a_device_is_written_in_place) {
  write("in.gif", good_gif);
  const outcome result = run({"in.gif", "/dev/null"});
  EXPECT_EQ(result.console, success);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(entries(), (names{"in.gif"}));
}

// Reads a FIFO that a child writes to its end.
std::string drain_fifo(const std::string& fifo) {
  const int fd = ::open(fifo.c_str(), O_RDONLY);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return text;
}

TEST_F(program_run, a_fifo_is_written_in_place_and_never_removed) {
  write("in.gif", good_gif);
  write("bad.gif", gif_test::gif_builder().header().colour_table().byte(0).build());
  ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);
  ::alarm(60);  // a child that never opens the FIFO must not hang the suite

  child_process good({"in.gif", "out.fifo"}, dir_);
  EXPECT_EQ(drain_fifo(path("out.fifo")), scene_of(good_gif, {}));
  const outcome converted = good.finish();
  EXPECT_EQ(converted.console, success);
  EXPECT_EQ(converted.exit_code, 0);

  child_process bad({"bad.gif", "out.fifo"}, dir_);
  drain_fifo(path("out.fifo"));
  const outcome failed = bad.finish();
  EXPECT_EQ(failed.exit_code, 255);
  ::alarm(0);

  EXPECT_TRUE(fs::is_fifo(path("out.fifo")));
  EXPECT_EQ(entries(), (names{"bad.gif", "in.gif", "out.fifo"}));
}

// Every signal whose default action ends the process, caught in the middle
// of a run: the temporary file goes, an existing scene stays, and the run
// still ends by the signal. The scene grows without a name, so that even
// SIGKILL leaves nothing; where the file system makes no such files, it
// grows under a temporary name, which every signal that can be caught
// removes. (SIGXFSZ is ignored, see run_fault_test; SIGKILL in the middle of
// writing, run_killed_test.)
TEST_F(program_run, an_interrupted_run_leaves_nothing_behind) {
  const std::vector<int> fatal = {
      SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,   SIGFPE,
      SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM,   SIGTERM, SIGXCPU,  SIGVTALRM,
      SIGPROF, SIGSYS,  SIGSTKFLT, SIGIO,   SIGPWR,    SIGRTMIN, SIGRTMIN + 1, SIGRTMAX};
  for (const bool unnamed_refused : {false, true}) {
    std::vector<int> signals = fatal;
    if (!unnamed_refused) signals.push_back(SIGKILL);
    for (int signal_number : signals) {
      SCOPED_TRACE(std::string(strsignal(signal_number)) +
                   (unnamed_refused ? ", named" : ", unnamed"));
      write("out.dat", "old scene\n");
      ::alarm(60);
      quiltra_test::paused_run run(*this, "in.gif", {"/N", "in.gif", "out.dat"},
                                   {.unnamed_files_refused = unnamed_refused});
      ASSERT_TRUE(run.started());
      // The header and half the rest, then nothing: the program waits in the
      // middle of the reading, its temporary file open.
      run.feed_part(bytes(good_gif.begin(), good_gif.begin() + good_gif.size() / 2));
      const std::string temp = run.wait_for_temp();
      EXPECT_EQ(temp.starts_with("/proc/"), !unnamed_refused) << temp;
      ::kill(run.pid(), signal_number);
      const outcome result = run.finish();
      ::alarm(0);

      EXPECT_EQ(result.signal_number, signal_number);
      EXPECT_EQ(entries(), (names{"in.gif", "out.dat"}));
      EXPECT_EQ(read("out.dat"), "old scene\n");
      fs::remove(path("in.gif"));
    }
  }
}

TEST_F(program_run, cut_files_leave_a_scene_only_after_success) {
  // After the header (13), the colour table (25), the descriptor (35), the
  // code-size byte (36), inside the image data, and without the trailer.
  for (size_t cut : {size_t{0}, size_t{13}, size_t{25}, size_t{35}, size_t{36}, size_t{40},
                     good_gif.size() - 1}) {
    SCOPED_TRACE(cut);
    const bytes part(good_gif.begin(), good_gif.begin() + static_cast<std::ptrdiff_t>(cut));
    write("in.gif", part);
    std::error_code ignored;
    fs::remove(path("out.dat"), ignored);
    const outcome result = run({"in.gif", "out.dat"});
    if (result.exit_code == 0) {
      EXPECT_EQ(result.console, success);
      EXPECT_EQ(entries(), (names{"in.gif", "out.dat"}));
      EXPECT_EQ(read("out.dat"), scene_of(part, {}));
    } else {
      EXPECT_EQ(result.exit_code, 255);
      EXPECT_EQ(result.console.rfind(banner + "Reading and chopping gif file...\nError: ", 0), 0u)
          << result.console;
      EXPECT_EQ(entries(), (names{"in.gif"}));
    }
  }
  // Without the trailer the first image is still whole.
  EXPECT_EQ(entries(), (names{"in.gif", "out.dat"}));
}

// The scene named over its own GIF, by whatever name, would cost the
// picture: refused before anything is written.
TEST_F(program_run, a_scene_named_over_its_gif_is_refused) {
  write("in.gif", good_gif);
  fs::create_symlink("in.gif", path("link.gif"));
  fs::create_hard_link(path("in.gif"), path("hard.gif"));
  fs::create_directory(path("sub"));
  fs::create_symlink("../link.gif", path("sub/up.dat"));
  const std::vector<std::vector<std::string>> cases = {
      {"in.gif", "in.gif"},     {"/S1", "in.gif", "./in.gif"}, {"in.gif", path("in.gif")},
      {"in.gif", "link.gif"},   {"link.gif", "in.gif"},        {"in.gif", "hard.gif"},
      {"/N", "hard.gif", "sub/up.dat"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const outcome result = run(arguments);
    EXPECT_EQ(result.console, banner + "Error opening output file");
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(read("in.gif"), std::string(good_gif.begin(), good_gif.end()));
    EXPECT_EQ(entries(), (names{"hard.gif", "in.gif", "link.gif", "sub"}));
    EXPECT_EQ(entries("sub"), (names{"up.dat"}));
  }
}

// A picture without a single solid pixel converts; its picture object is
// an empty COMPOSITE, without the BOUNDED_BY block that would bound nothing.
TEST_F(program_run, a_picture_without_a_shape_gives_an_empty_composite) {
  const struct {
    const char* what;
    bytes gif;
  } cases[] = {
      {"a blank picture", gif_test::simple_gif(4, 3, bytes(12, 0), 2)},
      {"a uniform first frame", gif_test::simple_gif(5, 2, bytes(10, 3), 2)},
      {"a trailer before any image",
       gif_test::gif_builder().header().colour_table().trailer().build()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"/N"}, {"/S2", "/N"}}) {
      SCOPED_TRACE(testing::PrintToString(options));
      write("in.gif", c.gif);
      std::vector<std::string> arguments = options;
      arguments.insert(arguments.end(), {"in.gif", "out.dat"});
      const outcome result = run(arguments);
      EXPECT_EQ(result.console, success);
      EXPECT_EQ(result.exit_code, 0);
      const std::string scene = read("out.dat");
      EXPECT_TRUE(scene.ends_with("DECLARE quiltra_object = \nCOMPOSITE\nEND_COMPOSITE\n"))
          << scene;
      EXPECT_EQ(scene.find("BOUNDED_BY"), std::string::npos);
    }
  }
}

// Names of open descriptors (/dev/fd/N, /proc/self/fd/N, /dev/stdout) are
// opened and written as they are, whatever they lead to: a deleted file, a
// file opened for appending, a pipe. Nothing is created or replaced.
TEST_F(program_run, descriptor_names_are_written_in_place) {
  write("in.gif", good_gif);
  const std::string scene = scene_of(good_gif, {});
  const struct {
    const char* name;
    bool deleted;  // else log.txt, opened for appending
  } cases[] = {
      {"/dev/fd/3", true},
      {"/proc/self/fd/3", true},
      {"/dev/fd/3", false},
      {"/proc/self/fd/3", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.deleted ? " to a deleted file" : " to a log"));
    write("log.txt", "earlier log\n");
    const int fd = c.deleted ? ::open(path("gone.dat").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644)
                             : ::open(path("log.txt").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    if (c.deleted) ::unlink(path("gone.dat").c_str());
    struct stat before {};
    ::fstat(fd, &before);
    const outcome result = run({"in.gif", c.name}, {.descriptor_3 = fd});
    EXPECT_EQ(result.console, success);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(entries(), (names{"in.gif", "log.txt"}));
    if (c.deleted) {
      std::string written(scene.size() + 1, '\0');
      const ssize_t got = ::pread(fd, written.data(), written.size(), 0);
      written.resize(static_cast<size_t>(std::max<ssize_t>(0, got)));
      EXPECT_EQ(written, scene);
    } else {
      struct stat after {};
      ::stat(path("log.txt").c_str(), &after);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(read("log.txt"), scene);  // opened for writing, as by any tool
    }
    ::close(fd);
  }

  // The console's own pipe: the scene comes between the progress lines and
  // the last message.
  const outcome result = run({"in.gif", "/dev/stdout"});
  EXPECT_EQ(result.console, banner + progress + scene + "\nSuccessful conversion\n");
  EXPECT_EQ(result.exit_code, 0);
}

// A console whose reader has gone: messages are lost, the conversion is
// not, and the exit status is the conversion's.
TEST_F(program_run, a_closed_console_does_not_change_the_outcome) {
  write("good.gif", good_gif);
  write("bad.gif", gif_test::gif_builder().header("GIF8xa").colour_table().build());
  const struct {
    std::vector<std::string> arguments;
    int exit_code;
    names left;
  } cases[] = {
      {{"good.gif", "out.dat"}, 0, {"bad.gif", "good.gif", "out.dat"}},
      {{"bad.gif", "new.dat"}, 255, {"bad.gif", "good.gif", "out.dat"}},
      {{"good.gif"}, 2, {"bad.gif", "good.gif", "out.dat"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const outcome result = run(c.arguments, {.console_closed = true});
    EXPECT_EQ(result.signal_number, 0);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(entries(), c.left);
  }
  EXPECT_EQ(read("out.dat"), scene_of(good_gif, {}));
}

// While the scene grows, its temporary file (with a name or without) is
// readable and writable by its owner alone; the final mode comes just
// before it gets its name: that of a plain create for a new file, the old
// file's own for an existing one, and never the set-user-ID, set-group-ID
// or sticky bit.
TEST_F(program_run, the_temporary_file_is_private_until_the_scene_is_complete) {
  const struct {
    const char* what;
    mode_t umask_value;
    int old_mode;  // -1: no scene file before the run
    mode_t final_mode;
  } cases[] = {
      {"new, umask 022", 022, -1, 0644},
      {"new, umask 0", 0, -1, 0666},
      {"existing 0640", 022, 0640, 0640},
      {"existing 0606, umask 077", 077, 0606, 0606},
      {"existing set-user-ID 4777", 022, 04777, 0777},
      {"existing set-group-ID 2755", 022, 02755, 0755},
      {"existing sticky 1666", 0, 01666, 0666},
  };
  const std::string scene = scene_of(good_gif, {});
  for (const bool unnamed_refused : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (unnamed_refused ? ", named" : ", unnamed"));
      std::error_code ignored;
      fs::remove(path("out.dat"), ignored);
      if (c.old_mode >= 0) {
        write("out.dat", "old scene\n");
        ::chmod(path("out.dat").c_str(), static_cast<mode_t>(c.old_mode));
      }
      ::alarm(60);
      quiltra_test::paused_run run(
          *this, "in.gif", {"in.gif", "out.dat"},
          {.umask_value = c.umask_value, .unnamed_files_refused = unnamed_refused});
      ASSERT_TRUE(run.started());
      const std::string temp = run.wait_for_temp();
      ASSERT_FALSE(temp.empty());
      struct stat info {};
      EXPECT_EQ(::stat(temp.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0600u);
      run.feed(good_gif);
      const outcome result = run.finish();
      ::alarm(0);
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(read("out.dat"), scene);
      EXPECT_EQ(mode_of("out.dat"), c.final_mode);
      EXPECT_EQ(entries(), (names{"in.gif", "out.dat"}));
      fs::remove(path("in.gif"));
    }
  }
}

// The temporary name cannot be guessed: names that another user made in
// advance, such as .quiltra-<pid>-<n>.tmp for the run's own process id,
// are left alone and do not stop a run, new scene or replacement.
TEST_F(program_run, names_taken_in_advance_do_not_stop_a_run) {
  for (const bool unnamed_refused : {false, true}) {
    for (const bool replaces : {false, true}) {
      SCOPED_TRACE(std::string(replaces ? "replacing" : "new") +
                   (unnamed_refused ? ", named" : ", unnamed"));
      std::error_code ignored;
      fs::remove(path("out.dat"), ignored);
      if (replaces) write("out.dat", "old scene\n");
      names taken;
      ::alarm(60);
      quiltra_test::paused_run run(
          *this, "in.gif", {"in.gif", "out.dat"}, {.unnamed_files_refused = unnamed_refused},
          [&](pid_t pid) {
            for (int n = 0; n < 100; ++n) {
              taken.push_back(".quiltra-" + std::to_string(pid) + "-" + std::to_string(n) +
                              ".tmp");
              write(taken.back(), "taken\n");
            }
          });
      ASSERT_TRUE(run.started());
      run.feed(good_gif);
      const outcome result = run.finish();
      ::alarm(0);
      EXPECT_EQ(result.console, success);
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(read("out.dat"), scene_of(good_gif, {}));
      std::sort(taken.begin(), taken.end());
      EXPECT_EQ(temporary_files(), taken);
      for (const std::string& name : taken) {
        EXPECT_EQ(read(name), "taken\n");
        fs::remove(path(name));
      }
      fs::remove(path("in.gif"));
    }
  }
}

// A scene path of 4091 characters, a few short of the longest a path may
// be: the temporary file beside it is reached through its directory, so
// its longer path does not matter.
TEST_F(program_run, a_scene_path_near_the_longest_works) {
  write("in.gif", good_gif);
  constexpr size_t total = 4091;
  const std::string name = "scene.dat";
  std::string directory = dir_;
  for (size_t left = total - dir_.size() - 1 - name.size(); left > 0;) {
    const size_t take = left > 250 ? 200 : left;  // "/" and a name of take - 1
    directory.append(1, '/').append(take - 1, 'd');
    ASSERT_TRUE(fs::create_directory(directory));
    left -= take;
  }
  const std::string scene = directory + "/" + name;
  ASSERT_EQ(scene.size(), total);
  for (const bool unnamed_refused : {false, true}) {
    for (const bool replaces : {false, true}) {
      SCOPED_TRACE(std::string(replaces ? "replacing" : "new") +
                   (unnamed_refused ? ", named" : ", unnamed"));
      if (!replaces) fs::remove(scene);
      const outcome result = run({"in.gif", scene}, {.unnamed_files_refused = unnamed_refused});
      EXPECT_EQ(result.console, success);
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(quiltra_test::read_file(scene), scene_of(good_gif, {}));
      EXPECT_EQ(entries(fs::relative(directory, dir_).string()), (names{name}));
    }
  }
}

}  // namespace
