#include "gif/lzw_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "driver/status.h"

namespace quiltra {

namespace {

constexpr int16_t code_mask[13] = {0, 1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095};
constexpr int stack_size = sizeof(lzw_state::decode_stack);

// The next byte of the image data. A length byte of 0 reads nothing, yet a
// byte is still taken from the start of block_buffer (left there by an
// earlier sub-block) and the next byte starts another sub-block.
inline int16_t take_data_byte(lzw_state& lzw, gif_input& input) {
  if (lzw.bytes_left <= 0) {
    lzw.block_pos = 0;
    int16_t length = read_gif_byte(input);
    if (length < 0) return length;
    lzw.bytes_left = length;
    if (length != 0 &&
        read_gif_block(input, lzw.block_buffer, static_cast<size_t>(length)) <
            static_cast<size_t>(length)) {
      return -1;
    }
  }
  --lzw.bytes_left;
  return lzw.block_buffer[lzw.block_pos++];
}

// Codes are packed least significant bit first.
inline int16_t read_code(lzw_state& lzw, gif_input& input) {
  if (lzw.bits_left == 0) {
    int16_t byte = take_data_byte(lzw, input);
    if (byte < 0) return byte;
    lzw.current_byte = static_cast<uint8_t>(byte);
    lzw.bits_left = 8;
  }
  int32_t value = lzw.current_byte >> (8 - lzw.bits_left);
  while (lzw.bits_left < lzw.code_width) {
    int16_t byte = take_data_byte(lzw, input);
    if (byte < 0) return byte;
    lzw.current_byte = static_cast<uint8_t>(byte);
    value += static_cast<int32_t>(byte) << lzw.bits_left;
    lzw.bits_left = static_cast<int16_t>(lzw.bits_left + 8);
  }
  lzw.bits_left = static_cast<int16_t>(lzw.bits_left - lzw.code_width);
  return static_cast<int16_t>(value & code_mask[lzw.code_width]);
}

// Where the strings of a non-interlaced image go: one row at a time, each
// handed on as soon as it is complete.
struct row_sink {
  const row_consumer& rows;
  uint8_t* row;
  int32_t width;
  int32_t rows_left;
  int32_t pos = 0;
  int16_t status = ST_OK;

  // False when decoding is to stop, with status as its result.
  bool put(const uint8_t* pixels, int32_t count) {
    while (count > 0) {
      int32_t take = std::min(count, width - pos);
      std::memcpy(row + pos, pixels, static_cast<size_t>(take));
      pos += take;
      pixels += take;
      count -= take;
      if (pos == width) {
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
      }
    }
    return true;
  }

  // At the end code: the short last row, if any, and its consumer's result.
  int16_t finish() {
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

  bool put(const uint8_t* string, int32_t count) {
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
    size = std::min(size, total);
    void* grown = std::realloc(pixels.get(), static_cast<size_t>(size));
    if (grown == nullptr) return false;
    pixels.release();
    pixels.reset(static_cast<uint8_t*>(grown));
    capacity = size;
    return true;
  }

  int16_t finish() { return ST_OK; }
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
// take the first pixel's value, the background.
int16_t deliver_interlaced(const image_sink& image, int16_t width, int16_t height,
                           const row_consumer& rows) {
  if (image.filled == 0) return ST_OK;
  const uint8_t background = image.pixels.get()[0];
  std::unique_ptr<uint8_t[]> padded;
  for (int32_t y = 0; y < height; ++y) {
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

// The code loop. Each string is built backwards from the top of
// decode_stack down, so that it lies there first pixel first and goes to the
// sink in one piece.
template <typename Sink>
int16_t decode_codes(lzw_state& lzw, gif_input& input, int16_t code_size, Sink& sink) {
  const int16_t clear_code = lzw.clear_code;
  const int16_t end_code = lzw.end_code;
  const int16_t first_free_code = lzw.first_free_code;
  uint8_t* const stack = lzw.decode_stack;
  int16_t previous_code = 0;
  int16_t first_pixel = 0;
  for (;;) {
    int16_t code = read_code(lzw, input);
    if (code == end_code) return sink.finish();
    // The data ended before the image was complete.
    if (code < 0) return ST_READ_GIF;
    int top = stack_size;
    if (code == clear_code) {
      lzw.code_width = static_cast<int16_t>(code_size + 1);
      lzw.next_free_code = first_free_code;
      lzw.width_limit = static_cast<int16_t>(1 << lzw.code_width);
      do {
        code = read_code(lzw, input);
      } while (code == clear_code);
      if (code == end_code) return sink.finish();
      if (code < 0) return ST_READ_GIF;
      // No string can follow a clear code yet: take the code as a pixel.
      if (code >= lzw.next_free_code) code = 0;
      previous_code = code;
      first_pixel = code;
      stack[--top] = static_cast<uint8_t>(code);
    } else {
      int16_t k = code;
      // The entry about to be made (or corrupt data, decoded alike): the
      // string of previous_code and its own first pixel.
      if (code >= lzw.next_free_code) {
        stack[--top] = static_cast<uint8_t>(first_pixel);
        k = previous_code;
      }
      while (k >= first_free_code) {
        // Only a looping prefix chain can be this long.
        if (top == 0) return ST_READ_GIF;
        stack[--top] = lzw.suffix_table[k];
        k = static_cast<int16_t>(lzw.prefix_table[k]);
      }
      if (top == 0) return ST_READ_GIF;
      stack[--top] = static_cast<uint8_t>(k);
      // A full table takes no entries, and previous_code and first_pixel
      // stay as they are until the next clear code.
      if (lzw.next_free_code < lzw.width_limit) {
        first_pixel = k;
        lzw.suffix_table[lzw.next_free_code] = static_cast<uint8_t>(first_pixel);
        lzw.prefix_table[lzw.next_free_code] = static_cast<uint16_t>(previous_code);
        ++lzw.next_free_code;
        previous_code = code;
      }
      if (lzw.next_free_code >= lzw.width_limit && lzw.code_width < 12) {
        lzw.width_limit = static_cast<int16_t>(lzw.width_limit * 2);
        ++lzw.code_width;
      }
    }
    if (!sink.put(stack + top, stack_size - top)) return sink.status;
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
  lzw.bits_left = 0;
  lzw.bytes_left = 0;
  lzw.block_pos = 0;
}

int16_t lzw_read_code(lzw_state& lzw, gif_input& input) { return read_code(lzw, input); }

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

  std::unique_ptr<uint8_t[]> row_buffer(new (std::nothrow) uint8_t[static_cast<size_t>(width) + 1]);
  if (!row_buffer) return ST_NO_MEMORY;
  row_sink sink{rows, row_buffer.get(), width, height};
  return decode_codes(lzw, input, code_size, sink);
}

}  // namespace quiltra
