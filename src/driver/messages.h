// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The console messages of the status codes: the one place they are spelled.
#include <cstdint>
#include <string>

#include "common/status.h"

namespace quiltra {

struct conversion_run;

// The console message of a failure status, newline included, naming the
// picture's format where the message names one; a negative value without a
// message of its own gives "Undetermined error\n". A message that names a
// figure of the run (ST_TOO_MANY_COLOURS: how many colours, N) has a letter
// in its place here, as the manual writes it: print failure_message.
const char* status_message(int16_t status, picture_format format = picture_format::gif);

// What the program prints when a conversion fails: status_message for the
// run's picture format, with the figure it names taken from the run.
std::string failure_message(int16_t status, const conversion_run& run);

}  // namespace quiltra
