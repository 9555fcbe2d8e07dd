// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The byte source of the reading phase: a file read in large blocks, or
// bytes already in memory (tests, the fuzzer and the benchmark).
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace quiltra {

struct gif_input {
  const uint8_t* pos;   // next unread byte
  const uint8_t* end;   // end of the bytes at hand
  std::FILE* file;      // refills buffer when pos reaches end; null for memory
  uint8_t buffer[1 << 16];
};

// Reads from bytes[0, size); the bytes must outlive the input.
void open_gif_memory(gif_input& input, const uint8_t* bytes, size_t size);
// Reads from an open stream, which the caller closes.
void open_gif_file(gif_input& input, std::FILE* file);

// Refills from the file; the next byte, or -1 at end of file or on error.
int16_t refill_gif_input(gif_input& input);

// The next byte, 0 to 255, or -1 at end of file or on a read error.
inline int16_t read_gif_byte(gif_input& input) {
  if (input.pos < input.end) return *input.pos++;
  return refill_gif_input(input);
}

// Makes the next count bytes (at most the buffer's size) readable at pos
// without consuming them, reading from the file as needed; the number
// available, less than count only at end of file. The reading phase looks
// at a file's first bytes this way to tell its format.
size_t peek_gif_input(gif_input& input, size_t count);

// Copies up to count bytes into dest; the number copied (less only at end
// of file).
size_t read_gif_block(gif_input& input, uint8_t* dest, size_t count);

}  // namespace quiltra
