#include "driver/status.h"

namespace quiltra {

namespace {

struct status_entry {
  int16_t status;
  const char* message;
};

// Every failure of the reading phase with its message: the one place they
// are spelled.
constexpr status_entry status_table[] = {
    {ST_OPEN_GIF, "Error: Error opening gif file\n"},
    {ST_READ_GIF, "Error: Error reading gif file\n"},
    {ST_TOO_LARGE, "Error: gif image to large to process\n"},
    {ST_TOO_COMPLEX, "Error: The gif file is too complex\n"},
    {ST_NO_MEMORY, "Error: Out of memory\n"},
    {ST_BAD_CODE_SIZE, "Error: Bad code size\n"},
};

}  // namespace

const char* status_message(int16_t status) {
  for (const status_entry& entry : status_table) {
    if (entry.status == status) return entry.message;
  }
  return "Undetermined error\n";
}

}  // namespace quiltra
