// SPDX-License-Identifier: GPL-3.0-or-later
#include "gif/gif_input.h"

#include <cstring>

namespace quiltra {

void open_gif_memory(gif_input& input, const uint8_t* bytes, size_t size) {
  input.pos = bytes;
  input.end = bytes + size;
  input.file = nullptr;
}

void open_gif_file(gif_input& input, std::FILE* file) {
  // An empty window, so the first read finds pos equal to end and refills.
  input.pos = input.buffer;
  input.end = input.buffer;
  input.file = file;
}

// Call only once pos has reached end: the refill overwrites the buffer, and unread bytes in it
// would be lost.
int16_t refill_gif_input(gif_input& input) {
  if (input.file == nullptr) return -1;
  size_t got = std::fread(input.buffer, 1, sizeof input.buffer, input.file);
  if (got == 0) return -1;
  input.pos = input.buffer;
  input.end = input.buffer + got;
  return *input.pos++;
}

size_t peek_gif_input(gif_input& input, size_t count) {
  size_t have = static_cast<size_t>(input.end - input.pos);
  if (have >= count || input.file == nullptr) return have < count ? have : count;
  if (count > sizeof input.buffer) count = sizeof input.buffer;
  // The unread tail moves to the front to make room behind it; the two ranges may overlap, hence
  // memmove. With 10 bytes left, the first fread below asks for up to 65526.
  std::memmove(input.buffer, input.pos, have);
  input.pos = input.buffer;
  input.end = input.buffer + have;
  while (have < count) {
    const size_t got = std::fread(input.buffer + have, 1, sizeof input.buffer - have, input.file);
    if (got == 0) break;
    have += got;
    input.end = input.buffer + have;
  }
  return have < count ? have : count;
}

size_t read_gif_block(gif_input& input, uint8_t* dest, size_t count) {
  size_t copied = 0;
  while (copied < count) {
    if (input.pos == input.end) {
      int16_t first = refill_gif_input(input);
      if (first < 0) break;
      // The refill has already consumed this byte, so it is stored here; the next pass copies from
      // what remains in the buffer.
      dest[copied++] = static_cast<uint8_t>(first);
      continue;
    }
    size_t take = static_cast<size_t>(input.end - input.pos);
    if (take > count - copied) take = count - copied;
    std::memcpy(dest + copied, input.pos, take);
    input.pos += take;
    copied += take;
  }
  return copied;
}

}  // namespace quiltra
