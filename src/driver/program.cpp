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

// The run's tables and the stream buffers, taken in one allocation. Only
// the tables are cleared: the buffers are set up when their files open,
// and clearing them would touch every page of them, even those that no
// byte of a small picture or scene reaches (and the materials' at all).
struct program_run {
  program_run() : conversion() {}
  conversion_run conversion;
  gif_input input;
  scene_output out;
  scene_output materials;  // an OBJ's material library, with colours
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

// Two names of one existing file (a link from one to the other).
bool name_one_file(const char* a, const char* b) {
  struct stat a_info;
  struct stat b_info;
  return ::stat(a, &a_info) == 0 && ::stat(b, &b_info) == 0 && a_info.st_dev == b_info.st_dev &&
         a_info.st_ino == b_info.st_ino;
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

// The files a run writes: the scene, and for an OBJ with colours its
// material library beside it, named as the scene with .mtl for its
// extension.
struct run_files {
  scene_target scene{};
  bool has_materials = false;
  scene_target materials{};
  std::string library_name;  // as the scene names it: the name beside it
};

// False, with nothing opened or left, when a file cannot be written. A
// scene under /dev or /proc (a device, a descriptor) has no place beside
// it for its library; nor may the library be the picture or the scene by
// another name.
bool open_run_files(run_files& files, std::FILE* gif_file, const char* scene_name, bool materials) {
  std::string material_file;
  if (materials) {
    material_file = std::string(scene_name, std::strlen(scene_name) - 4) + ".mtl";
    if (names_a_system_place(scene_name) || names_the_same_file(gif_file, material_file.c_str()) ||
        name_one_file(scene_name, material_file.c_str())) {
      return false;
    }
  }
  if (names_the_same_file(gif_file, scene_name) || !open_scene_target(files.scene, scene_name)) {
    return false;
  }
  if (materials && !open_scene_target(files.materials, material_file.c_str())) {
    discard_scene_target(files.scene);
    return false;
  }
  files.has_materials = materials;
  files.library_name = material_file.substr(material_file.rfind('/') + 1);
  return true;
}

void discard_run_files(run_files& files) {
  discard_scene_target(files.scene);
  if (files.has_materials) discard_scene_target(files.materials);
}

// The library first: a scene that names it appears only once it is there.
bool commit_run_files(run_files& files, program_run& run) {
  if (!files.has_materials) return commit_scene_target(files.scene, run.out);
  scene_target* const targets[] = {&files.materials, &files.scene};
  scene_output* const outs[] = {&run.materials, &run.out};
  return commit_scene_targets(targets, outs);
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
  run_files files;
  if (!open_run_files(files, gif_file, scene_name, scan.model.colours && language == scene_language::obj)) {
    std::fclose(gif_file);
    print(messages, "Error opening output file");
    return exit_failure;
  }

  open_gif_file(run->input, gif_file);
  open_scene_file(run->out, files.scene.file);
  if (files.has_materials) {
    open_scene_file(run->materials, files.materials.file);
    run->conversion.materials = &run->materials;
    run->conversion.material_library = files.library_name.c_str();
  }
  const int16_t status = run_conversion(run->conversion, run->input, run->out, messages);
  std::fclose(gif_file);
  if (status < 0) {
    print(messages, failure_message(status, run->conversion));
    discard_run_files(files);
    return exit_failure;
  }
  if (!commit_run_files(files, *run)) {
    print(messages, "Error: Error writing scene file\n");
    return exit_failure;
  }
  print(messages, "\nSuccessful conversion\n");
  return exit_success;
}

}  // namespace quiltra
