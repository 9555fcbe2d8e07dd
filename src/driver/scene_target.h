// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scene file on disk. A regular file is written under a private,
// unpredictable temporary name in its own directory and renamed onto its
// name only once the scene is complete, so a failed or interrupted run never
// costs an existing scene. Anything else (a device, a FIFO, a descriptor
// named through /dev/fd or /proc/self/fd) is written in place and never
// removed.
#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

#include "scene/scene_output.h"

namespace quiltra {

struct scene_target {
  std::FILE* file;         // the stream the scene goes to
  bool direct;             // written in place: nothing to rename or remove
  std::string final_path;  // the file a plain open would have written
  int directory_fd = -1;   // final_path's directory (O_PATH), -1 when direct
  std::string final_name;  // final_path's last name, in that directory
  std::string temp_path;   // where the scene grows until it is complete, in that directory
  mode_t final_mode;       // given to the temporary file just before the rename
  bool replaces;           // an older scene file stands at final_path
  bool handlers_installed;
  struct sigaction previous_actions[NSIG];  // by signal number, while installed
};

// Opens the scene's stream: false when the name cannot be written (a
// missing or unwritable directory, a directory, a file without write
// permission), with nothing left behind.
bool open_scene_target(scene_target& target, const char* name);

// Hands the scene over: flushes out, closes the stream and renames the
// temporary file onto the scene's name (a scene file that cannot be renamed
// onto, a mount point, gets the bytes copied into it instead). False when
// any write, the flush, the close or the rename failed; the temporary file
// is then removed.
bool commit_scene_target(scene_target& target, scene_output& out);

// After a failed run: closes the stream and removes the temporary file.
void discard_scene_target(scene_target& target);

// True when mountinfo (the text of /proc/self/mountinfo) shows the
// filesystem of device as ext4 with its defaults, auto_da_alloc and ordered
// data: ext4 then writes a file's data before it commits a rename that
// replaces another file, so a crash leaves the old scene or the new one,
// never an empty file, without an fsync of the scene.
bool ext4_orders_replacement(const std::string& mountinfo, dev_t device);

}  // namespace quiltra
