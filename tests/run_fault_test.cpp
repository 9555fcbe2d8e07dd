// SPDX-License-Identifier: GPL-3.0-or-later
// The built program under faults of its surroundings and under hostile
// input: a full or read-only file system, a scene that cannot be written, a
// GIF that cannot be read or that arrives slowly through a FIFO; and the
// time and memory that crafted files can cost.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/gif_builder.h"
#include "support/console_texts.h"
#include "support/in_process.h"
#include "support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using gif_test::bytes;
using gif_test::clear;
using gif_test::end;
using gif_test::gif_builder;

using quiltra_test::banner;
using quiltra_test::progress;
using quiltra_test::reading;
using quiltra_test::small_gif;
using quiltra_test::success;

// ---------------------------------------------------------------------------
// Running the program

using quiltra_test::child_options;
using quiltra_test::child_process;
using quiltra_test::names;
using quiltra_test::outcome;

class fault_run : public quiltra_test::scratch_test {
 protected:
  fault_run() : scratch_test("quiltra-fault") {}
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);  // a child that dies early must not kill a FIFO writer
    scratch_test::SetUp();
  }
};

// ---------------------------------------------------------------------------
// Pictures


// A checkerboard: every solid pixel is a shape of its own.
bytes checkerboard_pixels(int width, int height) {
  bytes pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = (x + y) % 2;
  }
  return pixels;
}

// 3950 shapes: close to the limit, and a scene of some 400 KB at /S2.
const bytes many_shapes_gif = gif_test::simple_gif(100, 79, checkerboard_pixels(100, 79), 2);
// 4000 shapes, one more than the table holds.
const bytes too_complex_gif = gif_test::simple_gif(100, 80, checkerboard_pixels(100, 80), 2);

// Noise of colours 1 to 255 in a frame of background: over 100 KB of data,
// more than the reader's buffer holds, yet one solid block, one shape.
bytes make_noise_gif() {
  bytes noise(300 * 300, 0);
  uint32_t state = 12345;
  for (int y = 1; y < 300; ++y) {
    for (int x = 1; x < 300; ++x) {
      state = state * 1103515245 + 12345;
      noise[static_cast<size_t>(y) * 300 + x] = static_cast<uint8_t>(1 + (state >> 16) % 255);
    }
  }
  return gif_test::simple_gif(300, 300, noise, 8);
}
const bytes noise_gif = make_noise_gif();

// Codes for a long run of one pixel without going through the general
// encoder: after a clear code, the codes first_free, first_free + 1, ... each
// name the string one pixel longer than the one before. The result is a
// list of codes for pack_codes at code size 2.
void append_run(std::vector<int>& codes, int pixel, int64_t length) {
  constexpr int first_free = 6;
  constexpr int longest = 4000 - first_free;  // stays clear of a full table
  while (length > 0) {
    codes.push_back(clear);
    codes.push_back(pixel);
    int64_t left = length - 1;
    int next_length = 2;
    int code = first_free;
    while (left >= next_length && code - first_free < longest) {
      codes.push_back(code++);
      left -= next_length++;
    }
    // The rest, shorter than the next string, is a string already made.
    if (left == 1) codes.push_back(pixel);
    if (left >= 2 && left < next_length) codes.push_back(first_free + static_cast<int>(left) - 2);
    length = left >= next_length ? left : 0;
  }
}

// A picture given as runs over the whole stored pixel stream, in one image
// of width by height, colour table of 4.
bytes runs_gif(int width, int height, const std::vector<std::pair<int, int64_t>>& runs,
               bool interlaced = false) {
  std::vector<int> codes;
  for (auto [pixel, length] : runs) append_run(codes, pixel, length);
  codes.push_back(end);
  return gif_builder()
      .header("GIF89a", std::min(width, 2048), std::min(height, 2048), 0x81)
      .colour_table(4)
      .image_descriptor(width, height, interlaced ? 0x40 : 0)
      .image_data(2, codes)
      .trailer()
      .build();
}

// A real picture of width by height pixels: a diagonal bar of 64 pixels in
// every row, so that each row is decoded and chopped in full.
bytes large_gif(int width, int height, bool interlaced) {
  std::vector<std::pair<int, int64_t>> runs;
  int64_t background = 1;  // the top-left pixel is background
  for (int y = 0; y < height; ++y) {
    const int start = 1 + y % (width - 65);
    runs.push_back({0, background + start - 1});
    runs.push_back({1, 64});
    background = width - start - 64;
  }
  runs.push_back({0, background});
  return runs_gif(width, height, runs, interlaced);
}

// ---------------------------------------------------------------------------
// The scene file

// A file system of its own, in a mount namespace of the child's own, so
// that a full or read-only disk can be had without touching the machine's.
// The child sets it up, runs the program, and reports back the console,
// the exit status, the directory's names and the contents of old.dat.
struct mounted_outcome {
  bool available = false;
  std::string console;
  int exit_code = -1;
  std::vector<std::string> names;
  std::string old_scene;
};

void send(int fd, const std::string& text) {
  const uint32_t length = static_cast<uint32_t>(text.size());
  (void)!::write(fd, &length, sizeof length);
  for (size_t done = 0; done < text.size();) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

bool receive(int fd, std::string& text) {
  uint32_t length = 0;
  if (::read(fd, &length, sizeof length) != sizeof length) return false;
  text.resize(length);
  for (size_t done = 0; done < length;) {
    const ssize_t got = ::read(fd, text.data() + done, length - done);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

mounted_outcome run_on_own_mount(const std::string& mount_point, const char* mount_options,
                                 bool read_only, const std::vector<std::string>& arguments,
                                 const std::string& directory, const child_options& options = {}) {
  mounted_outcome result;
  int report[2];
  if (::pipe(report) != 0) return result;
  const pid_t helper = ::fork();
  if (helper == 0) {
    ::close(report[0]);
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, mount_options) != 0) {
      ::_exit(125);
    }
    {
      std::ofstream old(mount_point + "/old.dat", std::ios::binary);
      old << "old scene\n";
    }
    if (read_only &&
        ::mount(nullptr, mount_point.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      ::_exit(125);
    }
    outcome ran;
    {
      child_process program(arguments, directory, options);
      ran = program.finish();
    }
    send(report[1], ran.console);
    send(report[1], std::to_string(ran.exit_code));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(mount_point)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string& name : names) listing += name + "\n";
    send(report[1], listing);
    std::ifstream old(mount_point + "/old.dat", std::ios::binary);
    send(report[1], std::string(std::istreambuf_iterator<char>(old), {}));
    ::_exit(0);
  }
  ::close(report[1]);
  std::string exit_code;
  std::string listing;
  result.available = receive(report[0], result.console) && receive(report[0], exit_code) &&
                     receive(report[0], listing) && receive(report[0], result.old_scene);
  ::close(report[0]);
  int status = 0;
  ::waitpid(helper, &status, 0);
  if (!result.available) return result;
  result.exit_code = std::stoi(exit_code);
  for (size_t at = 0, next; (next = listing.find('\n', at)) != std::string::npos; at = next + 1) {
    result.names.push_back(listing.substr(at, next - at));
  }
  return result;
}

// A disk that fills up while the scene is written: the run fails, the
// temporary file goes (with a name or without), and the scene of an
// earlier run stays as it was.
TEST_F(fault_run, a_full_disk_keeps_the_existing_scene) {
  write("in.gif", many_shapes_gif);
  fs::create_directory(path("disk"));
  for (const bool unnamed_refused : {false, true}) {
    for (const char* scene : {"disk/old.dat", "disk/new.dat"}) {
      SCOPED_TRACE(std::string(scene) + (unnamed_refused ? ", named" : ", unnamed"));
      const mounted_outcome result =
          run_on_own_mount(path("disk"), "size=64k", false, {"/S2", "in.gif", scene}, dir_,
                           {.unnamed_files_refused = unnamed_refused});
      if (!result.available) GTEST_SKIP() << "no mount namespace here for a small file system";
      EXPECT_EQ(result.console, banner + progress + "Error: Error writing scene file\n");
      EXPECT_EQ(result.exit_code, 255);
      EXPECT_EQ(result.names, (names{"old.dat"}));
      EXPECT_EQ(result.old_scene, "old scene\n");
    }
  }
}

// As root, permissions refuse nothing: a read-only mount is the one way
// that a directory can refuse the scene file.
TEST_F(fault_run, a_read_only_file_system_refuses_the_scene) {
  write("in.gif", small_gif);
  fs::create_directory(path("disk"));
  for (const char* scene : {"disk/old.dat", "disk/new.dat"}) {
    SCOPED_TRACE(scene);
    const mounted_outcome result =
        run_on_own_mount(path("disk"), "size=64k", true, {"in.gif", scene}, dir_);
    if (!result.available) GTEST_SKIP() << "no mount namespace here for a read-only mount";
    EXPECT_EQ(result.console, banner + "Error opening output file");
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(result.names, (names{"old.dat"}));
    EXPECT_EQ(result.old_scene, "old scene\n");
  }
}

// A scene file that is a mount point, as a container's volume of one file
// gives: a file bind-mounted onto out.dat, in a mount namespace of the
// child's own. rename cannot replace it (EBUSY), so the finished scene is
// copied into it in place; a failed run leaves it as it was.
TEST_F(fault_run, a_bind_mounted_scene_is_written_in_place) {
  write("good.gif", small_gif);
  write("bad.gif", gif_builder().header("GIF8xa").colour_table().build());
  const struct {
    const char* gif;
    bool unnamed_refused;  // the scene grows under a temporary name
    std::string console;
    int exit_code;
    bool replaced;
  } cases[] = {
      {"good.gif", false, success, 0, true},
      {"good.gif", true, success, 0, true},
      {"bad.gif", false, banner + reading + "Error: Error reading gif file\n", 255, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.gif) + (c.unnamed_refused ? ", named" : ", unnamed"));
    write("mounted.dat", "old scene\n");
    write("out.dat", "under the mount\n");
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t helper = ::fork();
    if (helper == 0) {
      ::close(report[0]);
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(path("mounted.dat").c_str(), path("out.dat").c_str(), nullptr, MS_BIND,
                  nullptr) != 0) {
        ::_exit(125);
      }
      const outcome ran = run({c.gif, "out.dat"}, {.unnamed_files_refused = c.unnamed_refused});
      send(report[1], ran.console);
      send(report[1], std::to_string(ran.exit_code));
      std::string listing;
      for (const std::string& name : entries()) listing += name + "\n";
      send(report[1], listing);
      ::_exit(0);
    }
    ::close(report[1]);
    std::string console;
    std::string exit_code;
    std::string listing;
    const bool available =
        receive(report[0], console) && receive(report[0], exit_code) && receive(report[0], listing);
    ::close(report[0]);
    ::waitpid(helper, nullptr, 0);
    if (!available) GTEST_SKIP() << "no mount namespace here for a bind mount";
    EXPECT_EQ(console, c.console);
    EXPECT_EQ(std::stoi(exit_code), c.exit_code);
    EXPECT_EQ(listing, "bad.gif\ngood.gif\nmounted.dat\nout.dat\n");
    EXPECT_EQ(read("mounted.dat"),
              c.replaced ? quiltra_test::scene_of(small_gif, {}) : "old scene\n");
    EXPECT_EQ(read("out.dat"), "under the mount\n");
  }
}

// A scene FIFO whose reader has gone: the write fails (EPIPE, not a
// SIGPIPE that ends the run) and the run says so.
TEST_F(fault_run, a_scene_fifo_without_a_reader_fails_the_write) {
  ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);
  ::alarm(60);
  quiltra_test::paused_run run(*this, "in.gif", {"in.gif", "out.fifo"});
  ASSERT_TRUE(run.started());
  // The program opens the scene after the GIF; its reader goes at once.
  ::close(::open(path("out.fifo").c_str(), O_RDONLY));
  run.feed(small_gif);
  const outcome result = run.finish();
  ::alarm(0);
  EXPECT_EQ(result.signal_number, 0);
  EXPECT_EQ(result.console, banner + progress + "Error: Error writing scene file\n");
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(entries(), (names{"in.gif", "out.fifo"}));
}

// Feeds a FIFO in pieces of the given sizes (the last repeats), pausing
// between them, from a thread of its own.
class slow_writer {
 public:
  slow_writer(const std::string& fifo, const bytes& data, std::vector<size_t> pieces,
              std::chrono::microseconds pause, size_t stop_after = SIZE_MAX)
      : thread_([=, this] {
          const int fd = ::open(fifo.c_str(), O_WRONLY);
          if (fd < 0) return;
          size_t done = 0;
          for (size_t k = 0; done < std::min(data.size(), stop_after); ++k) {
            const size_t piece = std::min(pieces[std::min(k, pieces.size() - 1)],
                                          std::min(data.size(), stop_after) - done);
            if (::write(fd, data.data() + done, piece) <= 0) break;
            done += piece;
            written_ = done;
            std::this_thread::sleep_for(pause);
          }
          // Holding the FIFO open leaves the reader waiting for more.
          while (stop_after != SIZE_MAX && !released_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          ::close(fd);
        }) {}
  ~slow_writer() {
    released_ = true;
    thread_.join();
  }
  size_t written() const { return written_; }

 private:
  std::atomic<size_t> written_{0};
  std::atomic<bool> released_{false};
  std::thread thread_;
};

// Every way a run can fail after the scene file was opened leaves the scene
// of an earlier run byte for byte, with its mode, and no temporary file.
TEST_F(fault_run, an_existing_scene_survives_every_failed_run) {
  const std::string old_scene = "an earlier scene\n\tworth keeping\n";
  const bytes cut = bytes(small_gif.begin(), small_gif.begin() + 40);
  const struct {
    const char* what;
    bytes gif;
    child_options options;
    std::string console;
  } cases[] = {
      {"bad header",
       gif_builder().header("GIF8xa").colour_table().build(),
       {},
       banner + reading + "Error: Error reading gif file\n"},
      {"data cut short", cut, {}, banner + reading + "Error: Error reading gif file\n"},
      {"too complex",
       too_complex_gif,
       {},
       banner + reading + "Error: The gif file is too complex\n"},
      // SIGXFSZ keeps its default action in the child: the program ignores
      // it, so that the write fails with EFBIG instead of killing the run.
      {"a write that fails (file size limit)",
       many_shapes_gif,
       {.file_size_limit = 16384},
       banner + progress + "Error: Error writing scene file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("in.gif", c.gif);
    write("out.dat", old_scene);
    ::chmod(path("out.dat").c_str(), 0640);
    const outcome result = run({"/S2", "in.gif", "out.dat"}, c.options);
    EXPECT_EQ(result.console, c.console);
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(read("out.dat"), old_scene);
    struct stat info {};
    ::stat(path("out.dat").c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(), (names{"in.gif", "out.dat"}));
  }

  // A signal in the middle of a long conversion: the GIF comes slowly
  // through a FIFO and stops two thirds of the way, past the first buffer
  // full, so that the program is decoding when the signal comes. The scene
  // grows without a name, or, where the file system makes no such files,
  // under a temporary one.
  ASSERT_EQ(::mkfifo(path("slow.gif").c_str(), 0600), 0);
  ASSERT_GT(noise_gif.size(), 100000u);
  for (const bool unnamed_refused : {false, true}) {
    for (int signal_number : {SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::to_string(signal_number) + (unnamed_refused ? ", named" : ", unnamed"));
      write("out.dat", old_scene);
      ::alarm(60);
      {
        child_process child({"/N", "slow.gif", "out.dat"}, dir_,
                            {.unnamed_files_refused = unnamed_refused});
        const size_t stop = noise_gif.size() * 2 / 3;
        slow_writer writer(path("slow.gif"), noise_gif, {4096}, std::chrono::microseconds(200),
                           stop);
        // The temporary scene file shows that the run is under way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string temp;
        while ((writer.written() < stop || temp.empty()) &&
               std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          temp = quiltra_test::temp_file_of(*this, child.pid());
        }
        EXPECT_EQ(temp.starts_with("/proc/"), !unnamed_refused) << temp;
        ::kill(child.pid(), signal_number);
        const outcome result = child.finish();
        EXPECT_EQ(result.signal_number, signal_number);
      }
      ::alarm(0);
      EXPECT_EQ(read("out.dat"), old_scene);
      EXPECT_EQ(entries(), (names{"in.gif", "out.dat", "slow.gif"}));
    }
  }
}

// ---------------------------------------------------------------------------
// The GIF file

TEST_F(fault_run, a_gif_that_cannot_be_read) {
  child_options options;
  options.as_nobody = ::geteuid() == 0;  // root reads anything
  fs::permissions(dir_, fs::perms::all);
  if (options.as_nobody && run({}, options).exit_code != 2) {
    GTEST_SKIP() << "nobody cannot run the program where it was built";
  }
  write("locked.gif", small_gif);
  ::chmod(path("locked.gif").c_str(), 0200);
  fs::create_directory(path("dir.gif"));
  for (const char* gif : {"locked.gif", "dir.gif", "dir.gif/"}) {
    SCOPED_TRACE(gif);
    const outcome result = run({gif, "out.dat"}, options);
    EXPECT_EQ(result.console, banner + "Error opening input file");
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(entries(), (names{"dir.gif", "locked.gif"}));
  }
}

// A GIF that arrives through a FIFO in small pieces, with pauses, from
// another process's end, converts exactly as the same file does: byte reads
// and block reads alike wait for the rest.
TEST_F(fault_run, a_gif_from_a_slow_fifo_converts_as_the_file_does) {
  const bytes& gif = noise_gif;
  write("in.gif", gif);
  const outcome from_file = run({"/S1", "in.gif", "file.dat"});
  ASSERT_EQ(from_file.console, success);

  ASSERT_EQ(::mkfifo(path("in.fifo").c_str(), 0600), 0);
  ::alarm(60);
  {
    child_process child({"/S1", "in.fifo", "fifo.dat"}, dir_);
    slow_writer writer(path("in.fifo"), gif, {1, 2, 3, 5, 13, 700, 4093},
                       std::chrono::microseconds(100));
    const outcome from_fifo = child.finish();
    EXPECT_EQ(from_fifo.console, success);
    EXPECT_EQ(from_fifo.exit_code, 0);
  }
  ::alarm(0);
  EXPECT_EQ(read("fifo.dat"), read("file.dat"));
}

// ---------------------------------------------------------------------------
// Resource bounds, measured on runs of the program

constexpr long mib = 1024;  // in the KiB of ru_maxrss

// This process's resident set, in KiB.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Peak memory of conversions of crafted files: huge declared sizes with
// little data, and real large pictures. The row buffer is the only memory
// that grows with a non-interlaced image; an interlaced one also keeps its
// pixels, one bit each.
//
// A forked child's peak counts the pages it shares with its parent up to the
// exec, so the figures are upper bounds: each file is made in a child of its
// own, and this process stays small.
TEST_F(fault_run, peak_memory_stays_bounded) {
  write("in.gif", small_gif);
  const long tiny_peak = run({"in.gif", "out.dat"}).peak_kib;
  if (tiny_peak > 8 * mib) {
    GTEST_SKIP() << "a tiny picture takes " << tiny_peak << " KiB: the program is built with "
                 << "the sanitizers, whose shadow memory makes the resident set meaningless";
  }
  const struct {
    const char* what;
    std::function<bytes()> make;
    long limit_kib;
    bool converts = true;
  } cases[] = {
      {"32767 x 32767 declared, an early end code",
       [] {
         return gif_builder()
             .header("GIF89a", 16, 16, 0x80)
             .colour_table(2)
             .image_descriptor(32767, 32767)
             .image_data(2, {clear, 0, 1, 1, 0, 1, end})
             .build();
       },
       8 * mib},
      {"32767 x 32767 declared, the data cut",
       [] {
         return gif_builder()
             .header("GIF89a", 16, 16, 0x80)
             .colour_table(2)
             .image_descriptor(32767, 32767)
             .byte(2)
             .raw({4, 0x44, 0x44, 0x44, 0x44})
             .build();
       },
       8 * mib, false},
      {"32767 x 32767 interlaced, a few pixels",
       [] {
         return gif_builder()
             .header("GIF89a", 16, 16, 0x80)
             .colour_table(2)
             .image_descriptor(32767, 32767, 0x40)
             .image_data(2, {clear, 0, 1, 0, 1, end})
             .build();
       },
       8 * mib},
      {"32767 x 2048, every pixel", [] { return large_gif(32767, 2048, false); }, 8 * mib},
      {"2048 x 32767, every pixel", [] { return large_gif(2048, 32767, false); }, 8 * mib},
      {"4096 x 4096 interlaced, every pixel", [] { return large_gif(4096, 4096, true); },
       8 * mib + 4096 * 4096 / 8 / 1024},
      {"3950 shapes", [] { return many_shapes_gif; }, 8 * mib},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t maker = ::fork();
    if (maker == 0) {
      write("in.gif", c.make());
      ::_exit(0);
    }
    ASSERT_EQ(::waitpid(maker, nullptr, 0), maker);
    const long own = resident_kib();
    if (own > 6 * mib)
      GTEST_SKIP() << "this process, " << own << " KiB, is too large to measure a child";
    const outcome result = run({"/S9", "/N", "in.gif", "out.dat"});
    EXPECT_EQ(result.exit_code == 0, c.converts) << result.console;
    EXPECT_LT(result.peak_kib, c.limit_kib) << "peak " << result.peak_kib << " KiB, of which up to "
                                            << own << " KiB may be this process's own pages";
  }
}

// Inputs that make the reader do much for little: each must take no more
// than ten times the CPU time of an ordinary file of the same size (or, for
// the tiny ones, of a tiny ordinary file), plus a little for the start-up.
TEST_F(fault_run, crafted_inputs_take_time_in_proportion_to_their_data) {
  constexpr size_t size = 2 << 20;
  // The baseline: an image whose data is size bytes of plain 9-bit codes.
  std::vector<int> literals{clear};
  for (size_t k = 0; literals.size() < size * 8 / 9; ++k) {
    literals.push_back(static_cast<int>(k * 7 % 256));
    if (literals.size() % 250 == 0) literals.push_back(clear);  // keep the width at 9 bits
  }
  literals.push_back(end);
  const bytes ordinary = gif_builder()
                             .header("GIF89a", 2048, 2048, 0x87)
                             .colour_table(256)
                             .image_descriptor(2048, 2048)
                             .image_data(8, literals)
                             .trailer()
                             .build();

  // size zero bytes where the sub-blocks go: each a sub-block of length 0,
  // each giving one stale data byte.
  bytes zero_blocks = gif_builder()
                          .header("GIF89a", 2048, 2048, 0x87)
                          .colour_table(256)
                          .image_descriptor(2048, 2048)
                          .byte(8)
                          .build();
  zero_blocks.insert(zero_blocks.end(), size, 0);
  // Clear codes and nothing else, eight to three bytes.
  const bytes eight_clears = gif_test::pack_codes(std::vector<int>(8, clear), 2);
  bytes clears;
  while (clears.size() < size)
    clears.insert(clears.end(), eight_clears.begin(), eight_clears.end());
  const bytes clear_codes = gif_builder()
                                .header("GIF89a", 64, 64, 0x81)
                                .colour_table(4)
                                .image_descriptor(64, 64)
                                .byte(2)
                                .raw(gif_test::sub_blocks(clears))
                                .trailer()
                                .build();
  // Comment extensions of one byte each, then a small picture.
  gif_builder many_extensions;
  many_extensions.header("GIF89a", 8, 6, 0x81).colour_table(4);
  for (size_t k = 0; k < size / 5; ++k) many_extensions.raw({'!', 0xFE, 1, 'x', 0});
  many_extensions.raw(bytes(small_gif.begin() + 13 + 12, small_gif.end()));

  // The least CPU time of three runs, to steady the figures.
  const auto time_of = [&](const bytes& gif) {
    write("in.gif", gif);
    double best = 1e9;
    for (int k = 0; k < 3; ++k) best = std::min(best, run({"/N", "in.gif", "out.dat"}).cpu_seconds);
    return best;
  };
  constexpr double start_up = 0.05;
  const double baseline = time_of(ordinary);
  for (const auto& [what, gif] : {std::pair{"zero-length sub-blocks", zero_blocks},
                                  {"clear codes", clear_codes},
                                  {"extensions", many_extensions.build()}}) {
    SCOPED_TRACE(what);
    EXPECT_LE(time_of(gif), 10 * baseline + start_up) << "baseline " << baseline << " s";
  }

  // A few bytes that declare a huge image: the work follows the pixels the
  // data supplies, not the size the file claims.
  const double tiny = time_of(small_gif);
  const bytes huge_interlaced = gif_builder()
                                    .header("GIF89a", 16, 16, 0x80)
                                    .colour_table(2)
                                    .image_descriptor(32767, 32767, 0x40)
                                    .image_data(2, {clear, 0, 1, 0, 1, end})
                                    .build();
  const bytes huge_plain = gif_builder()
                               .header("GIF89a", 16, 16, 0x80)
                               .colour_table(2)
                               .image_descriptor(32767, 32767)
                               .image_data(2, {clear, 0, 1, 0, 1, end})
                               .build();
  for (const auto& [what, gif] :
       {std::pair{"huge interlaced", huge_interlaced}, {"huge", huge_plain}}) {
    SCOPED_TRACE(what);
    EXPECT_LE(time_of(gif), 10 * tiny + start_up) << "tiny baseline " << tiny << " s";
  }
}

}  // namespace
