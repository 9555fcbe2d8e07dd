// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver/messages.h"

#include "driver/conversion.h"

namespace quiltra {

namespace {

// Turns a negative status into the console text that explains it, by a linear search of one
// constant table. A row carries two texts, so status_message can pick by picture format; where the
// format makes no difference both hold the same words, and neither pointer is null.
// failure_message builds on that lookup and fills in the one figure that is known only after a
// run.
struct status_entry {
  int16_t status;
  const char* message;      // for a GIF
  const char* png_message;  // for a PNG
};

// Every failure of the reading phase with its message: the one place they
// are spelled.
constexpr status_entry status_table[] = {
    {ST_OPEN_GIF, "Error: Error opening gif file\n", "Error: Error opening png file\n"},
    {ST_READ_GIF, "Error: Error reading gif file\n", "Error: Error reading png file\n"},
    {ST_TOO_LARGE, "Error: gif image to large to process\n",
     "Error: png image to large to process\n"},
    {ST_TOO_COMPLEX, "Error: The gif file is too complex\n",
     "Error: The png file is too complex\n"},
    {ST_NO_MEMORY, "Error: Out of memory\n", "Error: Out of memory\n"},
    {ST_BAD_CODE_SIZE, "Error: Bad code size\n", "Error: Bad code size\n"},
    {ST_NO_PNG_LIBRARY, "Error: libspng cannot be loaded: png files cannot be read\n",
     "Error: libspng cannot be loaded: png files cannot be read\n"},
    {ST_NO_MESH_BUILDER, "Error: The mesh builder cannot be loaded: no STL or OBJ scenes\n",
     "Error: The mesh builder cannot be loaded: no STL or OBJ scenes\n"},
    {ST_NO_ZIP_LIBRARY, "Error: minizip cannot be loaded: no 3MF scenes\n",
     "Error: minizip cannot be loaded: no 3MF scenes\n"},
    {ST_NO_TRACE_LIBRARY, "Error: libpotrace cannot be loaded: outlines cannot be traced\n",
     "Error: libpotrace cannot be loaded: outlines cannot be traced\n"},
    {ST_TOO_MANY_COLOURS,
     "Error: The picture has N colours: give --colours=K to merge them into K\n",
     "Error: The picture has N colours: give --colours=K to merge them into K\n"},
};

}  // namespace

const char* status_message(int16_t status, picture_format format) {
  for (const status_entry& entry : status_table) {
    // Statuses are matched by value, so the order of the rows carries no meaning.
    if (entry.status == status) {
      return format == picture_format::png ? entry.png_message : entry.message;
    }
  }
  // Reached when no row matches; the caller still gets a printable line and not a null pointer.
  return "Undetermined error\n";
}

// Works on a std::string copy, so the constant text in the table stays as it is for the next call.
std::string failure_message(int16_t status, const conversion_run& run) {
  std::string message = status_message(status, run.format);
  if (status == ST_TOO_MANY_COLOURS) {
    // The N of "has N colours" is the number counted.
    const size_t at = message.find(" N ");
    // Only the letter between the two spaces is replaced: with 300 colours found, "has N colours"
    // becomes "has 300 colours".
    if (at != std::string::npos) {
      message.replace(at + 1, 1, std::to_string(run.parts.colours_found));
    }
  }
  return message;
}

}  // namespace quiltra
