#pragma once
// The scene file on disk. A regular file is written under a temporary name
// in its own directory and renamed onto its name only once the scene is
// complete, so a failed or interrupted run never costs an existing scene.
// Anything else (a device, a FIFO) is written in place and never removed.
#include <csignal>
#include <cstdio>
#include <string>

#include "scene/scene_output.h"

namespace quiltra {

struct scene_target {
  std::FILE* file;         // the stream the scene goes to
  bool direct;             // written in place: nothing to rename or remove
  std::string final_path;  // the file a plain open would have written
  std::string temp_path;   // where the scene grows until it is complete
  bool handlers_installed;
  struct sigaction previous_actions[4];
};

// Opens the scene's stream: false when the name cannot be written (a
// missing or unwritable directory, a directory, a file without write
// permission), with nothing left behind.
bool open_scene_target(scene_target& target, const char* name);

// Hands the scene over: flushes out, closes the stream and renames the
// temporary file onto the scene's name. False when any write, the flush,
// the close or the rename failed; the temporary file is then removed.
bool commit_scene_target(scene_target& target, scene_output& out);

// After a failed run: closes the stream and removes the temporary file.
void discard_scene_target(scene_target& target);

}  // namespace quiltra
