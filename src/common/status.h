#pragma once
// The vocabulary that every stage shares: the status codes of the reading
// phase, the run settings and what a scene kind allows. It sits below every
// stage, so that no stage includes from the driver; the messages of the
// status codes are the driver's (driver/status.h).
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

struct run_settings {
  int16_t smooth_level;   // /S#: 0 means square corners
  int16_t nested_bounds;  // /N: 1 sorts the shapes into the quadtree
};

// The kind of scene file, chosen by the scene file's name. Value-initialised,
// a run writes DKB text.
enum class scene_language : uint8_t { dkb, pov };

}  // namespace quiltra
