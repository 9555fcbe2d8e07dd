// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver/program.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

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

// The scene written over the GIF it comes from would cost the user the
// picture: the same file, by any name (a link, a hard link), is refused.
bool names_the_same_file(std::FILE* gif_file, const char* scene_name) {
  struct stat gif_info;
  struct stat scene_info;
  return ::fstat(::fileno(gif_file), &gif_info) == 0 && ::stat(scene_name, &scene_info) == 0 &&
         gif_info.st_dev == scene_info.st_dev && gif_info.st_ino == scene_info.st_ino;
}

// A scene file's language by the end of its name, in any case: .pov for
// POV-Ray, .stl, .obj and .3mf for meshes; every other name gets DKB's.
scene_language language_for_scene_name(const char* name) {
  static constexpr struct {
    char suffix[5];
    scene_language language;
  } endings[] = {
      {".pov", scene_language::pov}, {".stl", scene_language::stl}, {".obj", scene_language::obj},
      {".3mf", scene_language::threemf}};
  const size_t length = std::strlen(name);
  if (length < 4) return scene_language::dkb;
  const char* suffix = name + length - 4;
  for (const auto& ending : endings) {
    bool same = true;
    for (int k = 0; k < 4; ++k) {
      same = same && std::tolower(static_cast<unsigned char>(suffix[k])) == ending.suffix[k];
    }
    if (same) return ending.language;
  }
  return scene_language::dkb;
}

}  // namespace

int quiltra_main(int argc, char** argv, const console& messages) {
  const option_scan scan = scan_options(argc, argv);
  if (scan.request != option_request::convert) {
    print(messages, scan.request == option_request::help ? help_text() : version_text());
    return exit_success;
  }
  print(messages, "\nquiltra conversion program. Version 1.0 \n\n");
  if (usage_needed(scan, argc)) {
    if (!scan.complaint.empty()) print(messages, scan.complaint + "\n");
    print_usage(messages);
    return exit_usage;
  }
  const char* gif_name = argv[scan.position];
  const char* scene_name = argv[scan.position + 1];
  const scene_language language = language_for_scene_name(scene_name);
  if (const std::string refusal = refusal_for_scene(scan, language); !refusal.empty()) {
    print(messages, refusal + "\n");
    print_usage(messages);
    return exit_usage;
  }

  std::unique_ptr<program_run> run(new (std::nothrow) program_run());
  if (run == nullptr) {
    print(messages, status_message(ST_NO_MEMORY));
    return exit_failure;
  }
  run->conversion.settings = scan.settings;
  run->conversion.model = scan.model;
  run->conversion.language = language;

  std::FILE* gif_file = open_gif_file_named(gif_name);
  if (gif_file == nullptr) {
    print(messages, "Error opening input file");
    return exit_failure;
  }
  scene_target target{};
  if (names_the_same_file(gif_file, scene_name) || !open_scene_target(target, scene_name)) {
    std::fclose(gif_file);
    print(messages, "Error opening output file");
    return exit_failure;
  }

  open_gif_file(run->input, gif_file);
  open_scene_file(run->out, target.file);
  const int16_t status = run_conversion(run->conversion, run->input, run->out, messages);
  std::fclose(gif_file);
  if (status < 0) {
    print(messages, failure_message(status, run->conversion));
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
