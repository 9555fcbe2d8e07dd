#pragma once
// Status codes of the reading phase and the two run settings: the only
// types that every stage shares. Their messages live in one place, the
// driver's status table (status.cpp).
#include <cstdint>

namespace quiltra {

// Negative values are failures; 0 and positive values are success (the
// decoder gives 1 when the last row was short).
enum : int16_t {
  ST_OK = 0,
  ST_OPEN_GIF = -1,
  ST_READ_GIF = -2,
  ST_TOO_LARGE = -4,
  ST_TOO_COMPLEX = -6,
  ST_NO_MEMORY = -10,
  ST_BAD_CODE_SIZE = -20,
};

// The console message of a failure status, newline included; a negative
// value without a message of its own gives "Undetermined error\n".
const char* status_message(int16_t status);

struct run_settings {
  int16_t smooth_level;   // /S#: 0 means square corners
  int16_t nested_bounds;  // /N: 1 sorts the shapes into the quadtree
};

}  // namespace quiltra
