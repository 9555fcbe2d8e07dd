// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line: options first, each one argument beginning with '/',
// then the GIF file name and the scene file name.
#include "common/status.h"

namespace quiltra {

struct option_scan {
  run_settings settings;
  int position;   // where the scan stopped: the first file name, if any
  bool rejected;  // the argument before position was not a usable option
};

// Scans argv[1] onward. An argument that begins with '/' but names an
// existing file other than a directory (an absolute path) ends the scan as
// the GIF file name.
option_scan scan_options(int argc, const char* const* argv);

// True when the usage text is due: a rejected option, or fewer than two
// file names left.
bool usage_needed(const option_scan& scan, int argc);

}  // namespace quiltra
