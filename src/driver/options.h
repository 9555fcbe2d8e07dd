// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line: options first, each one argument beginning with '/' or
// with "--", then the picture file name and the scene file name; "--" ends
// the options.
#include <string>

#include "common/model_settings.h"
#include "common/status.h"

namespace quiltra {

enum class option_request : unsigned char { convert, help, version };

struct option_scan {
  run_settings settings;
  model_settings model;
  int position;   // where the scan stopped: the first file name, if any
  bool rejected;  // the argument before position was not a usable option
  // Set by a long option that names nothing or a value that does not fit:
  // the line printed before the usage text (without its newline).
  std::string complaint;
  bool long_options;  // any "--" argument was read
  option_request request;
};

// Scans argv[1] onward. An argument that begins with '/' but names an
// existing file other than a directory (an absolute path) ends the scan as
// the picture file name. "--help" or "--version" anywhere before a "--"
// asks for that text instead of a conversion.
option_scan scan_options(int argc, const char* const* argv);

// True when the usage text is due: a rejected option, or fewer than two
// file names left.
bool usage_needed(const option_scan& scan, int argc);

// Once the scene kind is known: the line that refuses a long option the
// kind cannot carry, or one that cannot go with another option or with
// the smooth level; empty when everything fits.
std::string refusal_for_scene(const option_scan& scan, scene_language language);

// The texts of --help and --version.
const char* help_text();
const char* version_text();

}  // namespace quiltra
