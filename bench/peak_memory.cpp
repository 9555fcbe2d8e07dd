// Peak memory of one whole conversion by the program's own code path: the
// GIF read from its file, the scene written to /dev/null.
//
//   quiltra_peak_memory [options] giffile
//
// Prints the peak resident set size in KiB, then the program's last message
// line (the result of the conversion).
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/program.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: quiltra_peak_memory [options] giffile\n");
    return 2;
  }
  std::vector<char*> args(argv, argv + argc);
  static char scene[] = "/dev/null";
  args.push_back(scene);
  std::string messages;
  quiltra::quiltra_main(static_cast<int>(args.size()), args.data(),
                        quiltra::console_memory(&messages));
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  while (!messages.empty() && messages.back() == '\n') messages.pop_back();
  const size_t line = messages.rfind('\n');
  const std::string result = messages.substr(line == std::string::npos ? 0 : line + 1);
  std::printf("%ld %s\n", usage.ru_maxrss, result.c_str());
  return 0;
}
