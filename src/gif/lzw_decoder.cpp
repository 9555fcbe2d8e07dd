// SPDX-License-Identifier: GPL-3.0-or-later
#include "gif/lzw_decoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/status.h"

namespace quiltra {

namespace {

// A string longer than this can only come from a looping prefix chain.
constexpr int stack_size = sizeof(lzw_state::decode_stack);
// Room after the end of a window: the longest string, and the up to seven
// bytes past its end that its eight-pixel writes reach. Every string is
// written in place, and the pixels past the window move on once it is full.
constexpr int write_slack = stack_size + 8;
// Pixels an interlaced image is decoded through on their way to its bits: a
// multiple of 8, and room for the widest row when it is delivered.
constexpr int32_t chunk_size = 1 << 16;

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

// Takes eight bytes of the sub-block at once; needs eight left in it.
inline void take_word(const lzw_state& lzw, code_bits& bits) {
  uint64_t word;
  std::memcpy(&word, lzw.block_buffer + bits.pos, sizeof word);
  const int bytes = (63 - bits.count) >> 3;
  bits.buffer |= word << bits.count;
  bits.pos += bytes;
  bits.count += bytes * 8;
  bits.buffer &= (uint64_t{1} << bits.count) - 1;
}

// Codes are packed least significant bit first. Bytes are taken ahead only
// from the sub-block at hand, so a new sub-block is read only when a code
// needs it, and nothing is read past the last code that is used. Brings the
// buffer to at least width bits; 0, or the negative result of a failed read.
inline int16_t fill_bits(lzw_state& lzw, gif_input& input, code_bits& bits, int width) {
  while (bits.count < width) {
    if (bits.length - bits.pos >= 8) {
      take_word(lzw, bits);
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
  return 0;
}

[[gnu::noinline]] int16_t fill_bits_slowly(lzw_state& lzw, gif_input& input, code_bits& bits,
                                           int width) {
  return fill_bits(lzw, input, bits, width);
}

inline int take_code(code_bits& bits, int width) {
  const auto code = static_cast<int>(bits.buffer & ((uint64_t{1} << width) - 1));
  bits.buffer >>= width;
  bits.count -= width;
  return code;
}

// The next code, or the negative result of a failed read.
inline int read_code(lzw_state& lzw, gif_input& input, code_bits& bits, int width) {
  const int16_t result = fill_bits(lzw, input, bits, width);
  if (result < 0) return result;
  return take_code(bits, width);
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

// The size of the table, which holds codes of up to 12 bits.
constexpr int table_size = 4096;

// Entry next_free_code: the string of previous_code, previous_length pixels
// long (0 when it is not trusted; never when trusted_prefix), followed by
// pixel.
template <bool trusted_prefix>
inline void make_entry(lzw_state& lzw, int entry, int previous_code, int previous_length,
                       uint8_t pixel) {
  lzw.prefix_table[entry] = static_cast<uint16_t>(previous_code);
  lzw.suffix_table[entry] = pixel;
  // An entry is trusted when its prefix is.
  lzw.string_length[entry] = static_cast<uint16_t>(
      trusted_prefix || previous_length != 0 ? previous_length + 1 : 0);
  // A last block that is full starts a new one; the bytes after the first
  // are then left over from the prefix and never delivered.
  const int in_block = previous_length % 8;
  uint64_t tail;  // through a local: previous_code may be the entry itself
  std::memcpy(&tail, lzw.string_tail[previous_code], 8);
  std::memcpy(lzw.string_tail[entry], &tail, 8);
  lzw.string_tail[entry][in_block] = pixel;
  lzw.block_prefix[entry] = in_block != 0 ? lzw.block_prefix[previous_code]
                                          : static_cast<uint16_t>(previous_code);
}

// The sinks below give the decoder a window, from start() up to the end it
// keeps in a local, with write_slack bytes after it. Strings go in at the
// next free pixel; once the window is full, flush() hands on what it holds,
// moves the pixels past its end to its start and gives the next free pixel
// and the new end, or a null next pixel when decoding is to stop, with
// status as its result. The two pointers go by value, so that they stay in
// registers, out of reach of the decoder's own pixel stores.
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
  int16_t status = ST_OK;

  uint8_t* start() const { return row; }
  uint8_t* window_end() const { return row + width; }

  // A string may complete several rows.
  pixel_window flush(const uint8_t* at, uint8_t* end) {
    const uint8_t* full = row;
    do {
      const int16_t result = rows.take_row(rows.context, full, static_cast<int16_t>(width));
      if (result < 0) {
        status = result;
        return {nullptr, end};
      }
      // The rest of the string and of the data lies below the image.
      if (--rows_left == 0) {
        status = ST_OK;
        return {nullptr, end};
      }
      full += width;
    } while (at - full >= width);
    const auto rest = static_cast<size_t>(at - full);
    std::memmove(row, full, rest);
    return {row + rest, end};
  }

  // At the end code, with pixels up to at: the short last row, if any, and
  // its consumer's result.
  int16_t finish(const uint8_t* at) {
    const auto pos = static_cast<int16_t>(at - row);
    if (pos == 0) return ST_OK;
    return rows.take_row(rows.context, row, pos);
  }
};

// Frees what std::realloc gave.
struct free_deleter {
  void operator()(uint8_t* pixels) const { std::free(pixels); }
};

// Eight 0 or 1 bytes for each eight bits, the lowest bit first.
constexpr auto bit_bytes = [] {
  std::array<uint64_t, 256> table{};
  for (int bits = 0; bits < 256; ++bits) {
    for (int i = 0; i < 8; ++i) table[bits] |= static_cast<uint64_t>((bits >> i) & 1) << (8 * i);
  }
  return table;
}();

// Bit i of the result: pixels[i] differs from background, for i below 8.
inline uint8_t solid_bits(const uint8_t* pixels, uint8_t background) {
  uint64_t word;
  std::memcpy(&word, pixels, sizeof word);
  word ^= 0x0101010101010101u * background;
  // The top bit of each byte that is not 0, gathered into the low byte.
  word = ((word & 0x7f7f7f7f7f7f7f7fu) + 0x7f7f7f7f7f7f7f7fu) | word;
  word &= 0x8080808080808080u;
  return static_cast<uint8_t>((word >> 7) * 0x0102040810204080u >> 56);
}

// Where the strings of an interlaced image go: the whole image in stored
// order, delivered in display order once decoding is over. The pixels pass
// through chunk and are kept as one bit each, 1 where a pixel differs from
// the first one (or, with a root map, from 0), or as one byte each, their
// index, when the rows must keep their indices; what is kept grows with the
// pixels that arrive, so a tiny file that declares a huge image takes
// little memory.
struct image_sink {
  int64_t total;
  uint8_t* chunk;  // chunk_size + write_slack bytes
  bool keep_bytes;
  bool background_fixed;  // background stays 0, not the first pixel
  std::unique_ptr<uint8_t, free_deleter> bits{};
  int64_t capacity = 0;  // bytes kept
  int64_t filled = 0;    // pixels kept, a multiple of 8 until the last ones
  uint8_t background = 0;
  uint8_t first_value = 0;  // the first pixel's value, which missing pixels take
  int16_t status = ST_OK;

  int64_t bytes_for(int64_t pixels) const { return keep_bytes ? pixels : (pixels + 7) / 8; }

  uint8_t* start() const { return chunk; }
  uint8_t* window_end() const { return chunk + std::min<int64_t>(chunk_size, total - filled); }

  pixel_window flush(uint8_t* at, uint8_t* end) {
    while (at >= end) {
      if (!keep(end - chunk)) {
        status = ST_NO_MEMORY;
        return {nullptr, end};
      }
      // Pixels beyond the image are ignored.
      if (filled == total) {
        status = ST_OK;
        return {nullptr, end};
      }
      const auto rest = static_cast<size_t>(at - end);
      std::memmove(chunk, end, rest);
      at = chunk + rest;
      end = window_end();
    }
    return {at, end};
  }

  int16_t finish(const uint8_t* at) { return keep(at - chunk) ? ST_OK : ST_NO_MEMORY; }

  // The first count pixels of chunk, after those kept.
  bool keep(int64_t count) {
    if (count == 0) return true;
    if (filled == 0) {
      first_value = chunk[0];
      if (!background_fixed) background = first_value;
    }
    // Two bytes more than the bits, for the reads of deliver_row.
    const int64_t needed = bytes_for(filled + count) + 2;
    if (needed > capacity && !grow(needed)) return false;
    if (keep_bytes) {
      std::memcpy(bits.get() + filled, chunk, static_cast<size_t>(count));
      filled += count;
      return true;
    }
    uint8_t* out = bits.get() + filled / 8;
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) *out++ = solid_bits(chunk + i, background);
    if (i < count) {
      *out = static_cast<uint8_t>(solid_bits(chunk + i, background) & ((1u << (count - i)) - 1));
    }
    filled += count;
    return true;
  }

  // The bytes not yet written are 0: pixels the data does not supply are
  // background.
  bool grow(int64_t needed) {
    int64_t size = std::max<int64_t>({capacity * 2, int64_t{1} << 13, needed});
    size = std::min(size, std::max(bytes_for(total) + 2, needed));
    void* grown = std::realloc(bits.get(), static_cast<size_t>(size));
    if (grown == nullptr) return false;
    bits.release();
    bits.reset(static_cast<uint8_t*>(grown));
    std::memset(bits.get() + capacity, 0, static_cast<size_t>(size - capacity));
    capacity = size;
    return true;
  }

  // count pixels from pixel first as 0 and 1 bytes (or their indices) at
  // out, with up to seven more bytes written after them; every pixel lies
  // below filled.
  void deliver_row(int64_t first, int32_t count, uint8_t* out) const {
    if (keep_bytes) {
      std::memcpy(out, bits.get() + first, static_cast<size_t>(count));
      return;
    }
    const uint8_t* in = bits.get() + first / 8;
    const int shift = static_cast<int>(first % 8);
    for (int32_t x = 0; x < count; x += 8, ++in) {
      const auto eight = static_cast<uint8_t>((in[0] | in[1] << 8) >> shift);
      std::memcpy(out + x, &bit_bytes[eight], 8);
    }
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

// Hands an interlaced image on top to bottom, through the chunk. Pixels the
// data did not supply take the first pixel's value (so with today's rule
// they are background). The rows below the last one that
// holds a supplied pixel would add nothing, so they are left out: a tiny
// file that declares a huge image then costs little time as well.
int16_t deliver_interlaced(const image_sink& image, int16_t width, int16_t height,
                           const row_consumer& rows) {
  if (image.filled == 0) return ST_OK;
  int32_t last = height - 1;
  while (last > 0 && static_cast<int64_t>(stored_row(last, height)) * width >= image.filled) {
    --last;
  }
  uint8_t* row = image.chunk;
  for (int32_t y = 0; y <= last; ++y) {
    const int64_t start = static_cast<int64_t>(stored_row(y, height)) * width;
    const auto supplied =
        static_cast<int32_t>(std::clamp<int64_t>(image.filled - start, 0, width));
    image.deliver_row(start, supplied, row);
    // The first pixel's value: its index, or as a bit, 0 against itself and
    // its own bit against 0.
    const uint8_t missing = image.keep_bytes         ? image.first_value
                            : image.background_fixed ? image.first_value != 0
                                                     : 0;
    std::memset(row + supplied, missing, static_cast<size_t>(width - supplied));
    int16_t result = rows.take_row(rows.context, row, width);
    if (result < 0) return result;
  }
  return ST_OK;
}

// The code loop. It runs in one of two modes. While every entry below
// next_free_code is trusted (from the start or a clear code until the first
// code above next_free_code, which only corrupt data holds), codes take the
// fast path, where a zero string_length means the clear code, the end code,
// the entry about to be made, or the end of the trusted codes. Past that,
// until the next clear code, each code is examined with care: a code whose
// string is not trusted is decoded as the prefix chain gives it, pixel by
// pixel onto decode_stack, with the chain's loop guard. Kept out of line, so
// that its loop gets the registers to itself.
template <typename Sink>
[[gnu::noinline]] int16_t decode_codes(lzw_state& lzw, gif_input& input, int16_t code_size,
                                       Sink& sink) {
  const int clear_code = lzw.clear_code;
  const int end_code = lzw.end_code;
  const int first_free_code = lzw.first_free_code;
  int next_free_code = lzw.next_free_code;
  int code_width = lzw.code_width;
  // The codes of code_width bits; width_limit - 1.
  uint64_t code_mask = static_cast<uint64_t>(lzw.width_limit) - 1;
  uint8_t* const stack = lzw.decode_stack;
  code_bits bits = load_bits(lzw);
  // The code before, the length of its string (0 when not trusted) and its
  // first pixel; before any clear code, as if it had been root 0.
  int previous_code = 0;
  int previous_length = 1;
  uint8_t first_pixel = lzw.string_tail[0][0];
  uint8_t* at = sink.start();
  uint8_t* end = sink.window_end();

  auto stop = [&](int16_t status) {
    lzw.next_free_code = static_cast<int16_t>(next_free_code);
    lzw.code_width = static_cast<int16_t>(code_width);
    lzw.width_limit = static_cast<int16_t>(code_mask + 1);
    store_bits(lzw, bits);
    return status;
  };

  for (;;) {
    int code;
    // Fast mode.
    for (;;) {
      if (bits.count < code_width) {
        if (bits.length - bits.pos >= 8) {
          take_word(lzw, bits);
        } else if (fill_bits_slowly(lzw, input, bits, code_width) < 0) {
          // The data ended before the image was complete.
          return stop(ST_READ_GIF);
        }
      }
      code = static_cast<int>(bits.buffer & code_mask);
      bits.buffer >>= code_width;
      bits.count -= code_width;
      int length = lzw.string_length[code];
      uint8_t pixel;
      if (length != 0) [[likely]] {
        if (length <= 8) {
          // One block: its first pixel is at hand.
          uint64_t block;
          std::memcpy(&block, lzw.string_tail[code], 8);
          std::memcpy(at, &block, 8);
          pixel = static_cast<uint8_t>(block);
        } else {
          write_string(lzw, code, length, at);
          pixel = at[0];
        }
      } else if (code == next_free_code) {
        // The entry about to be made: the string of previous_code and its own
        // first pixel.
        length = previous_length + 1;
        write_string(lzw, previous_code, previous_length, at);
        at[previous_length] = first_pixel;
        pixel = first_pixel;
      } else {
        break;
      }
      // A full table takes no entries, and previous_code and first_pixel stay
      // as they are until the next clear code. Below 12 bits, the code width
      // grows as soon as the table reaches its limit, so the table is full
      // only at 4096 entries.
      if (next_free_code < table_size) [[likely]] {
        make_entry<true>(lzw, next_free_code, previous_code, previous_length, pixel);
        ++next_free_code;
        if (next_free_code > static_cast<int>(code_mask) && code_width < 12) {
          code_mask = code_mask * 2 + 1;
          ++code_width;
        }
        previous_code = code;
        previous_length = length;
        first_pixel = pixel;
      }
      at += length;
      if (at >= end) [[unlikely]] {
        const pixel_window next = sink.flush(at, end);
        if (next.at == nullptr) return stop(sink.status);
        at = next.at;
        end = next.end;
      }
    }

    if (code == end_code) return stop(sink.finish(at));
    // Careful mode, from the first code above next_free_code to the next
    // clear code. The codes of the roots and of this generation's entries
    // below next_free_code have trusted lengths; 0 marks the rest.
    auto trusted_length = [&](int which) -> int {
      return which < next_free_code ? lzw.string_length[which] : 0;
    };
    while (code != clear_code) {
      const int previous_length = trusted_length(previous_code);
      int length;
      uint8_t pixel;
      if (code < next_free_code && lzw.string_length[code] != 0) {
        length = lzw.string_length[code];
        write_string(lzw, code, length, at);
        pixel = at[0];
      } else if (code >= next_free_code && previous_length != 0) {
        // The entry about to be made, or corrupt data, decoded alike.
        length = previous_length + 1;
        write_string(lzw, previous_code, previous_length, at);
        at[previous_length] = first_pixel;
        pixel = at[0];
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
        // A root's pixel is its one pixel in string_tail.
        pixel = lzw.string_tail[k][0];
        stack[--top] = pixel;
        length = stack_size - top;
        std::memcpy(at, stack + top, static_cast<size_t>(length));
      }
      if (next_free_code < table_size) {
        make_entry<false>(lzw, next_free_code, previous_code, previous_length, pixel);
        ++next_free_code;
        if (next_free_code > static_cast<int>(code_mask) && code_width < 12) {
          code_mask = code_mask * 2 + 1;
          ++code_width;
        }
        previous_code = code;
        first_pixel = pixel;
      }
      at += length;
      if (at >= end) {
        const pixel_window next = sink.flush(at, end);
        if (next.at == nullptr) return stop(sink.status);
        at = next.at;
        end = next.end;
      }

      code = read_code(lzw, input, bits, code_width);
      if (code == end_code) return stop(sink.finish(at));
      if (code < 0) return stop(ST_READ_GIF);
    }

    // A clear code: the entries made since the last one are forgotten, and
    // fast mode starts again.
    std::memset(lzw.string_length + first_free_code, 0,
                static_cast<size_t>(next_free_code - first_free_code) * sizeof(uint16_t));
    code_width = code_size + 1;
    next_free_code = first_free_code;
    code_mask = (uint64_t{1} << code_width) - 1;
    do {
      code = read_code(lzw, input, bits, code_width);
    } while (code == clear_code);
    if (code == end_code) return stop(sink.finish(at));
    if (code < 0) return stop(ST_READ_GIF);
    // No string can follow a clear code yet: take the code as a pixel.
    if (code >= next_free_code) code = 0;
    previous_code = code;
    previous_length = 1;
    first_pixel = lzw.string_tail[code][0];
    *at++ = first_pixel;
    if (at >= end) {
      const pixel_window next = sink.flush(at, end);
      if (next.at == nullptr) return stop(sink.status);
      at = next.at;
      end = next.end;
    }
  }
}

}  // namespace

void lzw_init_codes(lzw_state& lzw, int16_t code_size, const uint8_t* root_map) {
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
  // Each root is the one pixel of its low 8 bits, or the value the map
  // gives them. The clear and end codes get theirs too, though no string
  // reaches them.
  for (int root = 0; root < lzw.first_free_code; ++root) {
    lzw.string_length[root] = 1;
    const auto index = static_cast<uint8_t>(root);
    lzw.string_tail[root][0] = root_map != nullptr ? root_map[index] : index;
  }
  // The clear and end codes have no string, and nothing from the last image
  // is trusted.
  std::fill(lzw.string_length + lzw.clear_code, std::end(lzw.string_length), uint16_t{0});
  // Corrupt data can reach entries never made, whose suffix is the zero
  // they started with: index 0, which a map turns into its value.
  if (root_map != nullptr) {
    std::fill(lzw.suffix_table + lzw.first_free_code, std::end(lzw.suffix_table), root_map[0]);
  }
}

int16_t lzw_read_code(lzw_state& lzw, gif_input& input) {
  code_bits bits = load_bits(lzw);
  const int code = read_code(lzw, input, bits, lzw.code_width);
  store_bits(lzw, bits);
  return static_cast<int16_t>(code);
}

int16_t lzw_decode_image(lzw_state& lzw, gif_input& input, int16_t width, int16_t height,
                         bool interlaced, const row_consumer& rows, const lzw_output& output) {
  // The reader refuses these sizes; no row could ever be completed.
  if (width <= 0 || height <= 0) return ST_READ_GIF;
  int16_t code_size = read_gif_byte(input);
  if (code_size < 0) return code_size;
  if (code_size < 2 || code_size > 9) return ST_BAD_CODE_SIZE;
  lzw_init_codes(lzw, code_size, output.root_map);

  if (interlaced) {
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[chunk_size + write_slack]);
    if (!chunk) return ST_NO_MEMORY;
    image_sink image{static_cast<int64_t>(width) * height, chunk.get(), output.keep_indices,
                     output.root_map != nullptr};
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

}  // namespace quiltra
