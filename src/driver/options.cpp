// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver/options.h"

#include <sys/stat.h>

#include <cstdint>

namespace quiltra {

namespace {

bool names_existing_file(const char* path) {
  struct stat info;
  return ::stat(path, &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace

option_scan scan_options(int argc, const char* const* argv) {
  option_scan scan{};
  scan.position = 1;
  while (scan.position < argc) {
    const char* argument = argv[scan.position];
    if (argument[0] != '/' || names_existing_file(argument)) break;
    ++scan.position;
    const char letter = argument[1];
    if (letter == 'N' || letter == 'n') {
      scan.settings.nested_bounds = 1;
    } else if ((letter == 'S' || letter == 's') && argument[2] != '\0') {
      // Any character counts by its code (/Sa is 49); only the one right
      // after the letter is read. A level below 0 would make every bounding
      // box some 65 thousand units wide, so it is refused like /S alone.
      const int16_t level = static_cast<int16_t>(static_cast<int8_t>(argument[2]) - '0');
      if (level < 0) {
        scan.rejected = true;
        break;
      }
      scan.settings.smooth_level = level;
    } else {
      scan.rejected = true;
      break;
    }
  }
  return scan;
}

bool usage_needed(const option_scan& scan, int argc) {
  return scan.rejected || argc - scan.position < 2;
}

}  // namespace quiltra
