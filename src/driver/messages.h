// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The console messages of the status codes: the one place they are spelled.
#include <cstdint>

#include "common/status.h"

namespace quiltra {

// The console message of a failure status, newline included, naming the
// picture's format where the message names one; a negative value without a
// message of its own gives "Undetermined error\n".
const char* status_message(int16_t status, picture_format format = picture_format::gif);

}  // namespace quiltra
