// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/lzw_reference.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/status.h"

namespace quiltra::reference {

namespace {

// A string longer than this can only come from a looping prefix chain.
constexpr int stack_size = sizeof(lzw_state::decode_stack);
// How far past its end a string written eight pixels at a time may reach.
constexpr int write_slack = 8;

// The code reader's state while decoding, held in locals so that it stays in
// registers; lzw_state keeps it between calls of lzw_read_code.
struct code_bits {
  uint64_t buffer;  // bits above count are always 0
  int count;
  int pos;
  int length;
};

code_bits load_bits(const lzw_state& lzw) {
  return {lzw.bit_buffer, lzw.bit_count, lzw.block_pos, lzw.block_length};
}

void store_bits(lzw_state& lzw, const code_bits& bits) {
  lzw.bit_buffer = bits.buffer;
  lzw.bit_count = static_cast<int16_t>(bits.count);
  lzw.block_pos = static_cast<int16_t>(bits.pos);
  lzw.block_length = static_cast<int16_t>(bits.length);
}

// The first byte of a new sub-block, or the negative result of a failed
// read. A length byte of 0 reads nothing, yet a byte is still taken from the
// start of block_buffer (left there by an earlier sub-block), and the next
// byte starts another sub-block.
[[gnu::noinline]] int16_t start_sub_block(lzw_state& lzw, gif_input& input, code_bits& bits) {
  bits.pos = 0;
  bits.length = 0;
  const int16_t length = read_gif_byte(input);
  if (length < 0) return length;
  bits.length = length;
  if (length == 0) return lzw.block_buffer[0];
  if (read_gif_block(input, lzw.block_buffer, static_cast<size_t>(length)) <
      static_cast<size_t>(length)) {
    return -1;
  }
  bits.pos = 1;
  return lzw.block_buffer[0];
}

// Codes are packed least significant bit first. Bytes are taken ahead only
// from the sub-block at hand, so a new sub-block is read only when a code
// needs it, and nothing is read past the last code that is used.
inline int16_t read_code(lzw_state& lzw, gif_input& input, code_bits& bits, int width) {
  while (bits.count < width) {
    if (bits.length - bits.pos >= 8) {
      uint64_t word;
      std::memcpy(&word, lzw.block_buffer + bits.pos, sizeof word);
      const int bytes = (63 - bits.count) >> 3;
      bits.buffer |= word << bits.count;
      bits.pos += bytes;
      bits.count += bytes * 8;
      bits.buffer &= (uint64_t{1} << bits.count) - 1;
    } else if (bits.pos < bits.length) {
      bits.buffer |= static_cast<uint64_t>(lzw.block_buffer[bits.pos++]) << bits.count;
      bits.count += 8;
    } else {
      const int16_t byte = start_sub_block(lzw, input, bits);
      if (byte < 0) return byte;
      bits.buffer |= static_cast<uint64_t>(byte) << bits.count;
      bits.count += 8;
    }
  }
  const auto code = static_cast<int16_t>(bits.buffer & ((uint64_t{1} << width) - 1));
  bits.buffer >>= width;
  bits.count -= width;
  return code;
}

// Writes the string of a trusted code, length pixels, at out: its last
// block first, then back along block_prefix eight pixels at a time. Up to
// seven bytes after the string are overwritten.
inline void write_string(const lzw_state& lzw, int code, int length, uint8_t* out) {
  uint8_t* at = out + ((length - 1) & ~7);
  std::memcpy(at, lzw.string_tail[code], 8);
  while (at != out) {
    code = lzw.block_prefix[code];
    at -= 8;
    std::memcpy(at, lzw.string_tail[code], 8);
  }
}

// The sinks below hand the decoder a window, the pixels that strings can be
// written to in place, with write_slack bytes after it; the decoder keeps
// its ends in locals, out of reach of its own pixel stores.
struct pixel_window {
  uint8_t* at;
  uint8_t* end;
};

// Where the strings of a non-interlaced image go: straight into the row,
// each row handed on as soon as it is complete.
struct row_sink {
  const row_consumer& rows;
  uint8_t* row;  // width + write_slack bytes
  int32_t width;
  int32_t rows_left;
  int32_t pos = 0;
  int16_t status = ST_OK;

  pixel_window window() const { return {row + pos, row + width}; }

  // The window has been written up to at, the end of the row. False when
  // decoding is to stop, with status as its result.
  bool window_full(const uint8_t* at) {
    pos = static_cast<int32_t>(at - row);
    return row_done();
  }

  // A string that does not fit the window (which holds pixels up to at) and
  // may complete several rows.
  bool put(const uint8_t* at, const uint8_t* pixels, int32_t count) {
    pos = static_cast<int32_t>(at - row);
    while (count > 0) {
      int32_t take = std::min(count, width - pos);
      std::memcpy(row + pos, pixels, static_cast<size_t>(take));
      pos += take;
      pixels += take;
      count -= take;
      if (pos == width && !row_done()) return false;
    }
    return true;
  }

  bool row_done() {
    int16_t result = rows.take_row(rows.context, row, static_cast<int16_t>(width));
    if (result < 0) {
      status = result;
      return false;
    }
    pos = 0;
    // The rest of the string and of the data lies below the image.
    if (--rows_left == 0) {
      status = ST_OK;
      return false;
    }
    return true;
  }

  // At the end code, with pixels up to at: the short last row, if any, and
  // its consumer's result.
  int16_t finish(const uint8_t* at) {
    pos = static_cast<int32_t>(at - row);
    if (pos == 0) return ST_OK;
    return rows.take_row(rows.context, row, static_cast<int16_t>(pos));
  }
};

// Frees what std::realloc gave.
struct free_deleter {
  void operator()(uint8_t* pixels) const { std::free(pixels); }
};

// Where the strings of an interlaced image go: the whole image in stored
// order, delivered in display order once decoding is over. The buffer grows
// with the pixels that arrive, so a tiny file that declares a huge image
// takes little memory.
struct image_sink {
  int64_t total;
  std::unique_ptr<uint8_t, free_deleter> pixels{};
  int64_t capacity = 0;
  int64_t filled = 0;
  int16_t status = ST_OK;

  // Up to the end of the image or of the buffer less the slack; empty when
  // the buffer cannot grow, which leaves put() to report it.
  pixel_window window() {
    if (filled + write_slack >= capacity) grow(filled + write_slack + 1);
    const int64_t end = std::min(total, std::max(filled, capacity - write_slack));
    return {pixels.get() + filled, pixels.get() + end};
  }

  bool window_full(const uint8_t* at) {
    filled = at - pixels.get();
    if (filled == total) {
      status = ST_OK;
      return false;
    }
    return true;
  }

  bool put(const uint8_t* at, const uint8_t* string, int32_t count) {
    if (pixels) filled = at - pixels.get();
    // Pixels beyond the image are ignored.
    int64_t take = std::min<int64_t>(count, total - filled);
    if (filled + take > capacity && !grow(filled + take)) {
      status = ST_NO_MEMORY;
      return false;
    }
    std::memcpy(pixels.get() + filled, string, static_cast<size_t>(take));
    filled += take;
    if (filled == total) {
      status = ST_OK;
      return false;
    }
    return true;
  }

  bool grow(int64_t needed) {
    int64_t size = std::max<int64_t>({capacity * 2, int64_t{1} << 16, needed});
    size = std::min(size, std::max(total + write_slack, needed));
    void* grown = std::realloc(pixels.get(), static_cast<size_t>(size));
    if (grown == nullptr) return false;
    pixels.release();
    pixels.reset(static_cast<uint8_t*>(grown));
    capacity = size;
    return true;
  }

  int16_t finish(const uint8_t* at) {
    if (pixels) filled = at - pixels.get();
    return ST_OK;
  }
};

// Index in stored order of display row y: the passes hold rows 0, 8, 16...;
// 4, 12...; 2, 6, 10...; 1, 3, 5...
int32_t stored_row(int32_t y, int32_t height) {
  const int32_t pass1 = (height + 7) / 8;
  const int32_t pass2 = (height + 3) / 8;
  const int32_t pass3 = (height + 1) / 4;
  if (y % 8 == 0) return y / 8;
  if (y % 8 == 4) return pass1 + y / 8;
  if (y % 4 == 2) return pass1 + pass2 + y / 4;
  return pass1 + pass2 + pass3 + y / 2;
}

// Hands an interlaced image on top to bottom. Pixels the data did not supply
// take the first pixel's value, the background. The rows below the last one
// that holds a supplied pixel would add nothing, so they are left out: a
// tiny file that declares a huge image then costs little time as well.
int16_t deliver_interlaced(const image_sink& image, int16_t width, int16_t height,
                           const row_consumer& rows) {
  if (image.filled == 0) return ST_OK;
  const uint8_t background = image.pixels.get()[0];
  std::unique_ptr<uint8_t[]> padded;
  int32_t last = height - 1;
  while (last > 0 && static_cast<int64_t>(stored_row(last, height)) * width >= image.filled) {
    --last;
  }
  for (int32_t y = 0; y <= last; ++y) {
    const int64_t start = static_cast<int64_t>(stored_row(y, height)) * width;
    const uint8_t* row = image.pixels.get() + start;
    if (start + width > image.filled) {
      if (!padded) {
        padded.reset(new (std::nothrow) uint8_t[static_cast<size_t>(width) + 1]);
        if (!padded) return ST_NO_MEMORY;
      }
      int64_t supplied = std::max<int64_t>(0, image.filled - start);
      if (supplied > 0) std::memcpy(padded.get(), row, static_cast<size_t>(supplied));
      std::memset(padded.get() + supplied, background, static_cast<size_t>(width - supplied));
      row = padded.get();
    }
    int16_t result = rows.take_row(rows.context, row, width);
    if (result < 0) return result;
  }
  return ST_OK;
}

// The code loop. A code whose string is trusted is written in place, or
// into string_buffer when it would cross the end of the row or image. Any
// other code (corrupt data) is decoded as the prefix chain gives it, pixel
// by pixel onto decode_stack, with the chain's loop guard.
template <typename Sink>
int16_t decode_codes(lzw_state& lzw, gif_input& input, int16_t code_size, Sink& sink) {
  const int clear_code = lzw.clear_code;
  const int end_code = lzw.end_code;
  const int first_free_code = lzw.first_free_code;
  int next_free_code = lzw.next_free_code;
  int code_width = lzw.code_width;
  int width_limit = lzw.width_limit;
  uint8_t* const stack = lzw.decode_stack;
  code_bits bits = load_bits(lzw);
  int previous_code = 0;
  uint8_t first_pixel = 0;

  // The codes of the roots and of this generation's entries below
  // next_free_code have trusted lengths; 0 marks the rest.
  auto trusted_length = [&](int code) -> int {
    return code < next_free_code ? lzw.string_length[code] : 0;
  };
  auto stop = [&](int16_t status) {
    lzw.next_free_code = static_cast<int16_t>(next_free_code);
    lzw.code_width = static_cast<int16_t>(code_width);
    lzw.width_limit = static_cast<int16_t>(width_limit);
    store_bits(lzw, bits);
    return status;
  };

  pixel_window window = sink.window();
  // Hands over a string that does not fit the window, and opens the next.
  auto put = [&](const uint8_t* string, int length) {
    if (!sink.put(window.at, string, length)) return false;
    window = sink.window();
    return true;
  };

  for (;;) {
    int code = read_code(lzw, input, bits, code_width);
    if (code == end_code) return stop(sink.finish(window.at));
    // The data ended before the image was complete.
    if (code < 0) return stop(ST_READ_GIF);
    if (code == clear_code) {
      code_width = code_size + 1;
      next_free_code = first_free_code;
      width_limit = 1 << code_width;
      do {
        code = read_code(lzw, input, bits, code_width);
      } while (code == clear_code);
      if (code == end_code) return stop(sink.finish(window.at));
      if (code < 0) return stop(ST_READ_GIF);
      // No string can follow a clear code yet: take the code as a pixel.
      if (code >= next_free_code) code = 0;
      previous_code = code;
      first_pixel = static_cast<uint8_t>(code);
      if (!put(&first_pixel, 1)) return stop(sink.status);
      continue;
    }

    // The pixels of this code, and the first of them, which the next entry
    // appends to the string of previous_code. A trusted string goes straight
    // into the window when it fits.
    const int previous_length = trusted_length(previous_code);
    const uint8_t* string;
    int length;
    uint8_t pixel;
    bool in_place = false;
    if (code < next_free_code && lzw.string_length[code] != 0) {
      length = lzw.string_length[code];
      in_place = length <= window.end - window.at;
      uint8_t* at = in_place ? window.at : lzw.string_buffer;
      write_string(lzw, code, length, at);
      pixel = at[0];
      string = at;
    } else if (code >= next_free_code && previous_length != 0) {
      // The entry about to be made (or corrupt data, decoded alike): the
      // string of previous_code and its own first pixel.
      length = previous_length + 1;
      in_place = length <= window.end - window.at;
      uint8_t* at = in_place ? window.at : lzw.string_buffer;
      write_string(lzw, previous_code, previous_length, at);
      at[previous_length] = first_pixel;
      pixel = at[0];
      string = at;
    } else {
      int top = stack_size;
      int k = code;
      if (code >= next_free_code) {
        stack[--top] = first_pixel;
        k = previous_code;
      }
      while (k >= first_free_code) {
        // Only a looping prefix chain can be this long.
        if (top == 0) return stop(ST_READ_GIF);
        stack[--top] = lzw.suffix_table[k];
        k = lzw.prefix_table[k];
      }
      if (top == 0) return stop(ST_READ_GIF);
      stack[--top] = static_cast<uint8_t>(k);
      pixel = static_cast<uint8_t>(k);
      string = stack + top;
      length = stack_size - top;
    }

    // A full table takes no entries, and previous_code and first_pixel stay
    // as they are until the next clear code.
    if (next_free_code < width_limit) {
      const int entry = next_free_code;
      lzw.prefix_table[entry] = static_cast<uint16_t>(previous_code);
      lzw.suffix_table[entry] = pixel;
      // An entry is trusted when its prefix is.
      lzw.string_length[entry] =
          static_cast<uint16_t>(previous_length == 0 ? 0 : previous_length + 1);
      if (previous_length % 8 != 0) {
        std::memcpy(lzw.string_tail[entry], lzw.string_tail[previous_code], 8);
        lzw.string_tail[entry][previous_length % 8] = pixel;
        lzw.block_prefix[entry] = lzw.block_prefix[previous_code];
      } else {
        lzw.string_tail[entry][0] = pixel;
        lzw.block_prefix[entry] = static_cast<uint16_t>(previous_code);
      }
      first_pixel = pixel;
      ++next_free_code;
      previous_code = code;
    }
    if (next_free_code >= width_limit && code_width < 12) {
      width_limit *= 2;
      ++code_width;
    }
    if (in_place) {
      window.at += length;
      if (window.at == window.end) {
        if (!sink.window_full(window.at)) return stop(sink.status);
        window = sink.window();
      }
    } else if (!put(string, length)) {
      return stop(sink.status);
    }
  }
}

}  // namespace

void lzw_init_codes(lzw_state& lzw, int16_t code_size) {
  lzw.clear_code = static_cast<int16_t>(1 << code_size);
  lzw.end_code = static_cast<int16_t>(lzw.clear_code + 1);
  lzw.first_free_code = static_cast<int16_t>(lzw.clear_code + 2);
  lzw.next_free_code = lzw.first_free_code;
  lzw.code_width = static_cast<int16_t>(code_size + 1);
  lzw.width_limit = static_cast<int16_t>(1 << lzw.code_width);
  lzw.bit_buffer = 0;
  lzw.bit_count = 0;
  lzw.block_pos = 0;
  lzw.block_length = 0;
  // Each root is the one pixel of its low 8 bits; the clear and end codes
  // have no string.
  for (int root = 0; root < lzw.clear_code; ++root) {
    lzw.string_length[root] = 1;
    lzw.string_tail[root][0] = static_cast<uint8_t>(root);
  }
  lzw.string_length[lzw.clear_code] = 0;
  lzw.string_length[lzw.end_code] = 0;
}

int16_t lzw_read_code(lzw_state& lzw, gif_input& input) {
  code_bits bits = load_bits(lzw);
  const int16_t code = read_code(lzw, input, bits, lzw.code_width);
  store_bits(lzw, bits);
  return code;
}

int16_t lzw_decode_image(lzw_state& lzw, gif_input& input, int16_t width, int16_t height,
                         bool interlaced, const row_consumer& rows) {
  // The reader refuses these sizes; no row could ever be completed.
  if (width <= 0 || height <= 0) return ST_READ_GIF;
  int16_t code_size = read_gif_byte(input);
  if (code_size < 0) return code_size;
  if (code_size < 2 || code_size > 9) return ST_BAD_CODE_SIZE;
  lzw_init_codes(lzw, code_size);

  if (interlaced) {
    image_sink image{static_cast<int64_t>(width) * height};
    int16_t result = decode_codes(lzw, input, code_size, image);
    if (result < 0) return result;
    return deliver_interlaced(image, width, height, rows);
  }

  std::unique_ptr<uint8_t[]> row_buffer(
      new (std::nothrow) uint8_t[static_cast<size_t>(width) + write_slack]);
  if (!row_buffer) return ST_NO_MEMORY;
  row_sink sink{rows, row_buffer.get(), width, height};
  return decode_codes(lzw, input, code_size, sink);
}

}  // namespace quiltra::reference
