// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-process timing: runs commands again and again and reports each
// one's fastest run's wall-clock time, as a small stand-in for hyperfine.
//
//   quiltra_process_time runs [--remove file] command [arguments...]
//                             [:: [--remove file] command [arguments...]]...
//
// The commands take turns, one run each, so that a burst of other work on
// a shared machine slows all of them alike rather than one command's
// figure. Prints a line per command: the fastest and the median time in
// milliseconds. Their output goes to /dev/null; a run that fails stops the
// timing (exit 1). --remove removes the file before every run of its
// command, untimed: a scene file that is new each time rather than replaced.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

struct command {
  const char* remove = nullptr;
  std::vector<char*> argv;  // ends with nullptr
  std::vector<double> times;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<command> commands(1);
  for (int i = 2; i < argc; ++i) {
    command& current = commands.back();
    if (std::strcmp(argv[i], "::") == 0) {
      commands.emplace_back();
    } else if (current.argv.empty() && std::strcmp(argv[i], "--remove") == 0 && i + 1 < argc) {
      current.remove = argv[++i];
    } else {
      current.argv.push_back(argv[i]);
    }
  }
  const bool complete = std::all_of(commands.begin(), commands.end(),
                                    [](const command& c) { return !c.argv.empty(); });
  if (argc < 3 || !complete) {
    std::fprintf(stderr,
                 "usage: quiltra_process_time runs [--remove file] command [arguments...]\n"
                 "                            [:: [--remove file] command [arguments...]]...\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  for (command& c : commands) c.argv.push_back(nullptr);
  for (int i = 0; i < runs; ++i) {
    for (command& c : commands) {
      if (c.remove != nullptr) ::unlink(c.remove);
      const auto start = std::chrono::steady_clock::now();
      pid_t child = 0;
      if (posix_spawn(&child, c.argv[0], &actions, nullptr, c.argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run %s\n", c.argv[0]);
        return 1;
      }
      int status = 0;
      if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", c.argv[0]);
        return 1;
      }
      c.times.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  for (command& c : commands) {
    std::sort(c.times.begin(), c.times.end());
    std::printf("%.3f %.3f\n", c.times.front(), c.times[c.times.size() / 2]);
  }
  return 0;
}
