// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file the run writes, on disk: the scene, or a file written beside it.
// A regular file grows without a name (O_TMPFILE) in its own directory and
// is given its name only once it is complete, so that a run that fails or
// is killed by any signal, SIGKILL included, leaves nothing behind and never
// costs an existing file. Where the file system cannot make a file without
// a name, it grows under a private, unpredictable temporary name instead,
// which the signals that can be caught remove. Anything else (a device, a
// FIFO, a descriptor named through /dev/fd or /proc/self/fd) is written in
// place and never removed. Several targets may be open at once.
#include <sys/types.h>

#include <cstdio>
#include <string>

#include "scene/scene_output.h"

namespace quiltra {

struct scene_target {
  std::FILE* file;         // the stream the file goes to
  bool direct;             // written in place: nothing to rename or remove
  bool unnamed;            // the file has no name until it is complete (O_TMPFILE)
  std::string final_path;  // the file a plain open would have written
  int directory_fd = -1;   // final_path's directory (O_PATH), -1 when direct
  std::string final_name;  // final_path's last name, in that directory
  std::string temp_path;   // the temporary name in that directory, while there is one
  int pending_slot = -1;   // the signal handlers' record of temp_path, -1 when none
  mode_t final_mode;       // given to the temporary file just before it is named
  bool replaces;           // an older file stands at final_path
  bool signals_held;       // counted among the targets the signal handlers serve
};

// Opens the target's stream: false when the name cannot be written (a
// missing or unwritable directory, a directory, a file without write
// permission), with nothing left behind.
bool open_scene_target(scene_target& target, const char* name);

// Hands the file over: flushes out, closes the stream and gives the
// complete file its name, replacing an older file by a rename (a file that
// cannot be renamed onto, a mount point, gets the bytes copied into it
// instead). False when any write, the flush, the close, the naming or the
// rename failed; nothing of the new file is then left.
bool commit_scene_target(scene_target& target, scene_output& out);

// After a failed run: closes the stream and drops the new file.
void discard_scene_target(scene_target& target);

// True when mountinfo (the text of /proc/self/mountinfo) shows the
// filesystem of device as ext4 with its defaults, auto_da_alloc and ordered
// data: ext4 then writes a file's data before it commits a rename that
// replaces another file, so a crash leaves the old scene or the new one,
// never an empty file, without an fsync of the scene.
bool ext4_orders_replacement(const std::string& mountinfo, dev_t device);

}  // namespace quiltra
