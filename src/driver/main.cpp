// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>

#include "driver/program.h"

// Runs quiltra_main with its messages bound to stdout, and returns its result as the exit status.
int main(int argc, char** argv) {
  return quiltra::quiltra_main(argc, argv, quiltra::console_stream(stdout));
}
