// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The built program as a child process, in a scratch directory of the
// test's own: what it prints, how it ends, and what it leaves behind.
#include <sys/resource.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/gif_builder.h"

namespace quiltra_test {

using gif_test::bytes;
using names = std::vector<std::string>;

// The child starts with every signal at its default action, unblocked, and
// no core files.
struct child_options {
  mode_t umask_value = 022;
  rlim_t file_size_limit = RLIM_INFINITY;  // RLIMIT_FSIZE; SIGXFSZ keeps its default action
  rlim_t address_space_limit = RLIM_INFINITY;  // RLIMIT_AS: allocations past it are refused
  bool as_nobody = false;                  // drop root's rights, so permissions count
  bool console_closed = false;             // nobody reads the console: writes to it fail
  int descriptor_3 = -1;                   // open as the child's descriptor 3
  bool unnamed_files_refused = false;      // as on a file system without O_TMPFILE
  const char* program = QUILTRA_BINARY;    // the program file to run: the built one unless named
};

struct outcome {
  std::string console;
  int exit_code = -1;  // -1 when killed by a signal
  int signal_number = 0;
  double cpu_seconds = 0;  // user and system time of the run
  long peak_kib = 0;       // its peak resident set
};

// Makes every later open of a file without a name (O_TMPFILE) fail as on a
// file system that makes none (EOPNOTSUPP), in this process and in every
// program it starts; false where that cannot be done here.
bool refuse_unnamed_files();

// The program started on arguments in directory, its console on a pipe.
// Only async-signal-safe calls follow the fork, as the test may have threads
// of its own. A child not finished is killed on destruction.
class child_process {
 public:
  child_process(const std::vector<std::string>& arguments, const std::string& directory,
                const child_options& options = {});
  ~child_process();
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  pid_t pid() const { return pid_; }

  // Reads the console to its end and reaps the child.
  outcome finish();

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
};

// A whole run of the program, from start to exit.
outcome run_program(const std::vector<std::string>& arguments, const std::string& directory,
                    const child_options& options = {});

std::string read_file(const std::string& path);
void write_file(const std::string& path, const bytes& data);

// A fresh directory under the system's temporary one (or under parent),
// named from prefix, removed with all it holds; dir_ is empty when it could
// not be made.
class scratch_dir {
 public:
  explicit scratch_dir(const std::string& prefix, const std::string& parent = "");
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  void write(const std::string& name, const bytes& data) const;
  void write(const std::string& name, const std::string& text) const;
  std::string read(const std::string& name) const;
  mode_t mode_of(const std::string& name) const;  // of the entry itself, links not followed

  // The names in the directory or in its subdirectory sub, sorted; hidden
  // ones included, so that a leftover temporary file shows.
  names entries(const std::string& sub = "") const;
  // Those of the entries that are the program's temporary files.
  names temporary_files(const std::string& sub = "") const;

  // The program run in this directory.
  outcome run(const std::vector<std::string>& arguments, const child_options& options = {}) const;

 protected:
  std::string dir_;
};

// A run caught in the middle: its GIF comes through the FIFO fifo (made in
// directory, and named among arguments), which the test feeds. Until then
// the program waits at its first read of the GIF, its scene file open.
class paused_run {
 public:
  // on_start, when given, runs as soon as the program is started, before
  // it can open the GIF.
  paused_run(const scratch_dir& directory, const std::string& fifo,
             const std::vector<std::string>& arguments, const child_options& options = {},
             const std::function<void(pid_t)>& on_start = {});
  ~paused_run();
  paused_run(const paused_run&) = delete;
  paused_run& operator=(const paused_run&) = delete;

  bool started() const { return gif_fd_ >= 0; }  // the program has opened the GIF
  pid_t pid() const { return child_ ? child_->pid() : -1; }
  // The scene's temporary file once the program has it (see temp_file_of);
  // empty when none shows within 20 s.
  std::string wait_for_temp(const std::string& sub = "") const;
  // Sends data as the GIF and closes the FIFO.
  void feed(const bytes& data);
  // Sends data as the start of the GIF, and keeps the FIFO open.
  void feed_part(const bytes& data);
  // Closes the FIFO and waits for the end of the run.
  outcome finish();

 private:
  const scratch_dir& directory_;
  std::unique_ptr<child_process> child_;
  int gif_fd_ = -1;
};

// The temporary file that the program pid writes in directory (or its
// subdirectory sub): the path of its name there, or, for a file without a
// name, /proc/<pid>/fd/<n>, which reaches the file all the same; empty when
// there is none.
std::string temp_file_of(const scratch_dir& directory, pid_t pid, const std::string& sub = "");

// A fixture with a scratch directory for each test.
class scratch_test : public testing::Test, public scratch_dir {
 protected:
  explicit scratch_test(const std::string& prefix) : scratch_dir(prefix) {}
  void SetUp() override { ASSERT_FALSE(dir_.empty()) << "no scratch directory"; }
};

}  // namespace quiltra_test
