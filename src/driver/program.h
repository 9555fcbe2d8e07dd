// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The whole program behind main: banner, command line, files, conversion,
// messages. Callable in-process, once per run, as often as wanted.
#include "driver/console.h"

namespace quiltra {

// The exit status: 0 after a successful conversion, 2 after the usage
// text, -1 after every failure.
int quiltra_main(int argc, char** argv, const console& messages);

}  // namespace quiltra
