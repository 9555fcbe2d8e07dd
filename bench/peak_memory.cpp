// SPDX-License-Identifier: GPL-3.0-or-later
// Peak memory of one whole conversion by the program itself: the GIF read
// from its file, the scene written to /dev/null, or to the scene file named
// (a link to /dev/null named *.stl makes a mesh run that writes nothing).
//
//   quiltra_peak_memory [--scene scenefile] program [options] giffile
//
// Runs the program and prints its peak resident set size in KiB, then the
// program's last message line (the result of the conversion).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  static char null_scene[] = "/dev/null";
  char* scene = null_scene;
  if (argc >= 3 && std::string(argv[1]) == "--scene") {
    scene = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: quiltra_peak_memory [--scene scenefile] program [options] giffile\n");
    return 2;
  }
  std::vector<char*> args(argv + 1, argv + argc);
  args.push_back(scene);
  args.push_back(nullptr);
  int console[2];
  if (::pipe(console) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, console[1], 1);
  posix_spawn_file_actions_addclose(&actions, console[0]);
  pid_t child = 0;
  if (posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "cannot run %s\n", args[0]);
    return 1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(console[1]);
  std::string messages;
  char block[4096];
  ssize_t got;
  while ((got = ::read(console[0], block, sizeof block)) > 0) {
    messages.append(block, static_cast<size_t>(got));
  }
  ::close(console[0]);
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) return 1;
  while (!messages.empty() && messages.back() == '\n') messages.pop_back();
  const size_t line = messages.rfind('\n');
  const std::string result = messages.substr(line == std::string::npos ? 0 : line + 1);
  std::printf("%ld %s\n", usage.ru_maxrss, result.c_str());
  return 0;
}
