#pragma once
// The built program as a child process, in a scratch directory of the
// test's own: what it prints, how it ends, and what it leaves behind.
#include <sys/resource.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/gif_builder.h"

namespace quiltra_test {

using gif_test::bytes;
using names = std::vector<std::string>;

struct child_options {
  mode_t umask_value = 022;
  rlim_t file_size_limit = RLIM_INFINITY;  // RLIMIT_FSIZE; SIGXFSZ is then ignored
  rlim_t address_space_limit = RLIM_INFINITY;  // RLIMIT_AS: allocations past it are refused
  bool as_nobody = false;                  // drop root's rights, so permissions count
};

struct outcome {
  std::string console;
  int exit_code = -1;  // -1 when killed by a signal
  int signal_number = 0;
  double cpu_seconds = 0;  // user and system time of the run
  long peak_kib = 0;       // its peak resident set
};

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

// A fresh directory under the system's temporary one, named from prefix,
// removed with all it holds; dir_ is empty when it could not be made.
class scratch_dir {
 public:
  explicit scratch_dir(const std::string& prefix);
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

  // The program run in this directory.
  outcome run(const std::vector<std::string>& arguments, const child_options& options = {}) const;

 protected:
  std::string dir_;
};

// A fixture with a scratch directory for each test.
class scratch_test : public testing::Test, public scratch_dir {
 protected:
  explicit scratch_test(const std::string& prefix) : scratch_dir(prefix) {}
  void SetUp() override { ASSERT_FALSE(dir_.empty()) << "no scratch directory"; }
};

}  // namespace quiltra_test
