#include "driver/program.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "driver/conversion.h"
#include "driver/options.h"
#include "driver/scene_target.h"

namespace quiltra {

namespace {

constexpr int exit_success = 0;
constexpr int exit_usage = 2;
constexpr int exit_failure = -1;

// The run's tables and both stream buffers, taken in one allocation.
struct program_run {
  conversion_run conversion;
  gif_input input;
  scene_output out;
};

void print_usage(const console& messages) {
  print(messages, "Usage: quiltra [options] giffile datfile ( extension required)\n\n ");
  print(messages, "\tOptions - /S# - smooth level # = 1-9 (1 and 2 good values)\n");
  print(messages, "\t        - /N  - use nested bounding shapes - speeds render\n");
}

// fopen succeeds on a directory, and its first read fails: refuse it as a
// file that cannot be opened.
std::FILE* open_gif_file_named(const char* name) {
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return nullptr;
  struct stat info;
  if (::fstat(::fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

// A scene file named *.pov, in any case, gets POV-Ray's language; every
// other name DKB's.
scene_language language_for_scene_name(const char* name) {
  const size_t length = std::strlen(name);
  if (length < 4) return scene_language::dkb;
  const char* suffix = name + length - 4;
  const bool pov = suffix[0] == '.' && std::tolower(static_cast<unsigned char>(suffix[1])) == 'p' &&
                   std::tolower(static_cast<unsigned char>(suffix[2])) == 'o' &&
                   std::tolower(static_cast<unsigned char>(suffix[3])) == 'v';
  return pov ? scene_language::pov : scene_language::dkb;
}

}  // namespace

int quiltra_main(int argc, char** argv, const console& messages) {
  print(messages, "\nquiltra conversion program. Version 1.0 \n\n");
  const option_scan scan = scan_options(argc, argv);
  if (usage_needed(scan, argc)) {
    print_usage(messages);
    return exit_usage;
  }
  const char* gif_name = argv[scan.position];
  const char* scene_name = argv[scan.position + 1];

  std::unique_ptr<program_run> run(new (std::nothrow) program_run());
  if (run == nullptr) {
    print(messages, status_message(ST_NO_MEMORY));
    return exit_failure;
  }
  run->conversion.settings = scan.settings;
  run->conversion.language = language_for_scene_name(scene_name);

  std::FILE* gif_file = open_gif_file_named(gif_name);
  if (gif_file == nullptr) {
    print(messages, "Error opening input file");
    return exit_failure;
  }
  scene_target target{};
  if (!open_scene_target(target, scene_name)) {
    std::fclose(gif_file);
    print(messages, "Error opening output file");
    return exit_failure;
  }

  open_gif_file(run->input, gif_file);
  open_scene_file(run->out, target.file);
  const int16_t status = run_conversion(run->conversion, run->input, run->out, messages);
  std::fclose(gif_file);
  if (status < 0) {
    print(messages, status_message(status, run->conversion.format));
    discard_scene_target(target);
    return exit_failure;
  }
  if (!commit_scene_target(target, run->out)) {
    print(messages, "Error: Error writing scene file\n");
    return exit_failure;
  }
  print(messages, "\nSuccessful conversion\n");
  return exit_success;
}

}  // namespace quiltra
