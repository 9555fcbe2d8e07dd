// SPDX-License-Identifier: GPL-3.0-or-later
#include "png/png_reader.h"

#include <spng.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/loaded_library.h"
#include "common/status.h"

namespace quiltra {

namespace {

// Sides above this do not fit the 16-bit counts of rows and shapes.
constexpr uint32_t max_side = 32767;
// Ancillary chunks play no part, but libspng keeps text chunks and colour
// profiles, inflated: at most this much of them in all, beside a few rows
// of the declared width for the image itself. A file that asks for more
// is refused.
constexpr size_t max_chunk_bytes = 16 << 20;
constexpr size_t max_cache_bytes = 16 << 20;

// Adam7: where each pass starts and how far apart its pixels are.
constexpr uint32_t pass_x_start[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr uint32_t pass_x_step[7] = {8, 8, 4, 4, 2, 2, 1};

// libspng (and zlib with it) is opened when a PNG comes in, not linked:
// every GIF conversion would otherwise pay for loading both at its start.
#define QUILTRA_STRING(x) #x
#define QUILTRA_SONAME(major) "libspng.so." QUILTRA_STRING(major)
constexpr const char* spng_soname = QUILTRA_SONAME(SPNG_VERSION_MAJOR);
#undef QUILTRA_SONAME
#undef QUILTRA_STRING

class spng_library {
 public:
  decltype(&spng_ctx_new) ctx_new = nullptr;
  decltype(&spng_ctx_free) ctx_free = nullptr;
  decltype(&spng_set_image_limits) set_image_limits = nullptr;
  decltype(&spng_set_chunk_limits) set_chunk_limits = nullptr;
  decltype(&spng_set_png_stream) set_png_stream = nullptr;
  decltype(&spng_get_ihdr) get_ihdr = nullptr;
  decltype(&spng_get_plte) get_plte = nullptr;
  decltype(&spng_get_trns) get_trns = nullptr;
  decltype(&spng_decode_image) decode_image = nullptr;
  decltype(&spng_decoded_image_size) decoded_image_size = nullptr;
  decltype(&spng_get_row_info) get_row_info = nullptr;
  decltype(&spng_decode_scanline) decode_scanline = nullptr;
  decltype(&spng_decode_chunks) decode_chunks = nullptr;

  // False when the library or one of its functions is missing.
  bool open() {
    return library_.open(spng_soname) && library_.find(ctx_new, "spng_ctx_new") &&
           library_.find(ctx_free, "spng_ctx_free") &&
           library_.find(set_image_limits, "spng_set_image_limits") &&
           library_.find(set_chunk_limits, "spng_set_chunk_limits") &&
           library_.find(set_png_stream, "spng_set_png_stream") &&
           library_.find(get_ihdr, "spng_get_ihdr") && library_.find(get_plte, "spng_get_plte") &&
           library_.find(get_trns, "spng_get_trns") &&
           library_.find(decode_image, "spng_decode_image") &&
           library_.find(decoded_image_size, "spng_decoded_image_size") &&
           library_.find(get_row_info, "spng_get_row_info") &&
           library_.find(decode_scanline, "spng_decode_scanline") &&
           library_.find(decode_chunks, "spng_decode_chunks");
  }

 private:
  loaded_library library_;
};

struct spng_deleter {
  const spng_library* spng;
  void operator()(spng_ctx* ctx) const { spng->ctx_free(ctx); }
};
struct free_deleter {
  void operator()(void* block) const { std::free(block); }
};
template <class T>
using buffer = std::unique_ptr<T[], free_deleter>;

template <class T>
buffer<T> allocate(size_t count) {
  return buffer<T>(static_cast<T*>(std::calloc(count == 0 ? 1 : count, sizeof(T))));
}

// libspng reads through the same byte source as the GIF reader.
int read_from_input(spng_ctx*, void* user, void* dest, size_t length) {
  auto& input = *static_cast<gif_input*>(user);
  return read_gif_block(input, static_cast<uint8_t*>(dest), length) == length ? 0 : SPNG_IO_EOF;
}

int16_t status_of(int error) {
  if (error == SPNG_EUSER_WIDTH || error == SPNG_EUSER_HEIGHT) return ST_TOO_LARGE;
  if (error == SPNG_EMEM) return ST_NO_MEMORY;
  return ST_READ_GIF;
}

// The pixels' format; for a palette, each entry's RGBA, and a number for
// each entry, equal for two entries exactly when they are the same colour
// (0 for every fully transparent entry, which no other gives).
struct pixel_format {
  uint8_t colour_type;
  uint8_t bit_depth;
  uint64_t palette_key[256];  // colour type 3: by index
  pixel_rgba palette_rgba[256];
};

constexpr uint64_t opaque_bit = uint64_t{1} << 63;

void make_palette_keys(pixel_format& format, const spng_plte& palette, const spng_trns* trns) {
  for (uint32_t i = 0; i < 256; ++i) {
    // Indices beyond the palette are opaque black, as libpng takes them.
    uint64_t red = 0;
    uint64_t green = 0;
    uint64_t blue = 0;
    uint64_t alpha = 255;
    if (i < palette.n_entries) {
      red = palette.entries[i].red;
      green = palette.entries[i].green;
      blue = palette.entries[i].blue;
    }
    if (trns != nullptr && i < trns->n_type3_entries) alpha = trns->type3_alpha[i];
    format.palette_key[i] =
        alpha == 0 ? 0 : opaque_bit | red << 24 | green << 16 | blue << 8 | alpha;
    format.palette_rgba[i] = make_rgba(static_cast<uint32_t>(red), static_cast<uint32_t>(green),
                                       static_cast<uint32_t>(blue), static_cast<uint32_t>(alpha));
  }
}

size_t channels_of(uint8_t colour_type) {
  switch (colour_type) {
    case SPNG_COLOR_TYPE_TRUECOLOR:
      return 3;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
      return 4;
    default:
      return 1;
  }
}

// Bytes written past a row's last pixel by the classifier, which unpacks
// a whole stored byte at a time; the interlaced rows' bits are packed from
// eight of them at a time.
constexpr size_t row_slack = 8;

// Tells solid pixels from background ones on the scanlines as libspng
// decodes them, without making a colour of each pixel: two pixels are the
// same colour exactly when their stored bytes are (samples as stored, each
// palette index by its entry), except that every fully transparent pixel
// is one colour. Samples below 8 bits go a stored byte at a time, through
// a table of that byte's pixels.
class solid_rule {
 public:
  // The background is the colour of the line's first pixel.
  void start(const pixel_format& format, const uint8_t* line) {
    depth_ = format.bit_depth;
    pixel_bytes_ = depth_ < 8 ? 0 : channels_of(format.colour_type) * depth_ / 8;
    const bool palette = format.colour_type == SPNG_COLOR_TYPE_INDEXED;
    if (pixel_bytes_ <= 1) {
      // One stored byte holds 8 / depth samples, the first highest.
      const unsigned depth = depth_;
      const unsigned mask = (1u << depth) - 1;
      const unsigned first = line[0] >> (8 - depth);
      const auto key = [&](unsigned sample) {
        return palette ? format.palette_key[sample] : uint64_t{sample};
      };
      const uint64_t background = key(first);
      const unsigned per_byte = 8 / depth;
      for (unsigned value = 0; value < 256; ++value) {
        uint64_t pixels = 0;
        for (unsigned k = 0; k < per_byte; ++k) {
          const unsigned sample = value >> (8 - depth * (k + 1)) & mask;
          pixels |= static_cast<uint64_t>(key(sample) != background) << (8 * k);
        }
        // Little-endian order of bytes: the first pixel is the first byte.
        for (unsigned k = 0; k < 8; ++k) expanded_[value][k] = static_cast<uint8_t>(pixels >> (8 * k));
        const uint64_t all = (per_byte == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * per_byte)) - 1) &
                             0x0101010101010101u;
        flat_[value] = static_cast<int8_t>(pixels == 0 ? 0 : pixels == all ? 1 : -1);
      }
      return;
    }
    std::memcpy(background_, line, pixel_bytes_);
    const bool alpha = format.colour_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                       format.colour_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    alpha_bytes_ = alpha ? depth_ / 8 : 0;
    transparent_background_ = false;
    if (alpha) {
      transparent_background_ = true;
      for (size_t k = pixel_bytes_ - alpha_bytes_; k < pixel_bytes_; ++k) {
        transparent_background_ = transparent_background_ && background_[k] == 0;
      }
    }
  }

  // 0 for count pixels of line like the background, 1 for the others, into
  // row (count + row_slack bytes).
  void classify(const uint8_t* line, uint32_t count, uint8_t* row) const {
    switch (pixel_bytes_) {
      case 0:
      case 1:
        return unpack(line, count, row);
      case 2:
        return compare<2>(line, count, row);
      case 3:
        return compare<3>(line, count, row);
      case 4:
        return compare<4>(line, count, row);
      case 6:
        return compare<6>(line, count, row);
      default:
        return compare<8>(line, count, row);
    }
  }

 private:
  void unpack(const uint8_t* line, uint32_t count, uint8_t* row) const {
    switch (depth_) {
      case 1:
        return unpack<8>(line, count, row);
      case 2:
        return unpack<4>(line, count, row);
      case 4:
        return unpack<2>(line, count, row);
      default:
        return unpack<1>(line, count, row);
    }
  }

  // Each stored byte's pixels go in one store of their size (stores that
  // overlap the one before stall), and eight stored bytes alike whose
  // pixels are all alike (the flat areas of drawings and lettering) in one
  // fill.
  template <size_t per_byte>
  void unpack(const uint8_t* line, uint32_t count, uint8_t* row) const {
    const size_t stored = (size_t{count} + per_byte - 1) / per_byte;
    size_t i = 0;
    for (; i + 8 <= stored; i += 8) {
      uint64_t eight;
      std::memcpy(&eight, line + i, sizeof eight);
      const uint8_t first = line[i];
      if (eight == first * 0x0101010101010101u && flat_[first] >= 0) {
        std::memset(row + i * per_byte, flat_[first], 8 * per_byte);
        continue;
      }
      for (size_t k = i; k < i + 8; ++k) std::memcpy(row + k * per_byte, expanded_[line[k]], per_byte);
    }
    for (; i < stored; ++i) std::memcpy(row + i * per_byte, expanded_[line[i]], per_byte);
  }

  template <size_t n>
  void compare(const uint8_t* line, uint32_t count, uint8_t* row) const {
    if (transparent_background_) {
      // Solid is whatever is not fully transparent.
      const size_t at = n - alpha_bytes_;
      if (alpha_bytes_ == 1) {
        for (uint32_t i = 0; i < count; ++i) row[i] = line[n * i + at] != 0;
      } else {
        for (uint32_t i = 0; i < count; ++i) {
          row[i] = (line[n * i + at] | line[n * i + at + 1]) != 0;
        }
      }
      return;
    }
    // An opaque background: a transparent pixel's bytes differ from it
    // anyway.
    const uint64_t background = load_pixel<n>(background_);
    for (uint32_t i = 0; i < count; ++i) row[i] = load_pixel<n>(line + n * i) != background;
  }

  // A pixel's n bytes as one number, from loads of whole integers: bytes
  // copied into a wider one and read back as it would stall the load.
  template <size_t n>
  static uint64_t load_pixel(const uint8_t* at) {
    const auto load = [at]<class T>(T, size_t offset) {
      T value;
      std::memcpy(&value, at + offset, sizeof value);
      return uint64_t{value};
    };
    if constexpr (n == 2) return load(uint16_t{}, 0);
    if constexpr (n == 3) return load(uint16_t{}, 0) | load(uint8_t{}, 2) << 16;
    if constexpr (n == 4) return load(uint32_t{}, 0);
    if constexpr (n == 6) return load(uint32_t{}, 0) | load(uint16_t{}, 4) << 32;
    if constexpr (n == 8) return load(uint64_t{}, 0);
  }

  unsigned depth_ = 8;
  size_t pixel_bytes_ = 0;  // 0 below 8 bits
  size_t alpha_bytes_ = 0;
  bool transparent_background_ = false;
  uint8_t background_[8] = {};
  // By stored byte: its pixels' 0 or 1, first pixel first.
  uint8_t expanded_[256][8] = {};
  // By stored byte: 0 or 1 when all its pixels are that, else -1.
  int8_t flat_[256] = {};
};

inline uint64_t load16(const uint8_t* p) {
  uint16_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Grey samples below 8 bits, scaled to 8 as viewers show them (a 2-bit 3
// is 255): by bit depth, what a sample is multiplied by.
constexpr unsigned grey_scale[8] = {0, 255, 85, 0, 17, 0, 0, 0};

// Sample i of a line of samples below 8 bits, packed from the high bits.
inline unsigned low_depth_sample(const uint8_t* line, uint32_t i, unsigned depth) {
  const size_t bit = size_t{i} * depth;
  return line[bit / 8] >> (8 - depth - bit % 8) & ((1u << depth) - 1);
}

// The colours of count pixels of a scanline decoded in the file's own
// format: 8-bit values for every depth up to 8, 16-bit ones for 16.
void pixel_colours(const pixel_format& format, const uint8_t* line, uint32_t count,
                   pixel_rgba* out) {
  const unsigned depth = format.bit_depth;
  const uint32_t max = depth == 16 ? 0xFFFF : 0xFF;
  const auto sample = [&](uint32_t k) -> uint32_t {
    return depth == 16 ? static_cast<uint32_t>(load16(line + 2 * k)) : line[k];
  };
  if (depth < 8) {
    for (uint32_t i = 0; i < count; ++i) {
      const unsigned value = low_depth_sample(line, i, depth);
      if (format.colour_type == SPNG_COLOR_TYPE_INDEXED) {
        out[i] = format.palette_rgba[value];
      } else {
        const unsigned grey = value * grey_scale[depth];
        out[i] = make_rgba(grey, grey, grey, 255);
      }
    }
    return;
  }
  switch (format.colour_type) {
    case SPNG_COLOR_TYPE_INDEXED:
      for (uint32_t i = 0; i < count; ++i) out[i] = format.palette_rgba[line[i]];
      return;
    case SPNG_COLOR_TYPE_GRAYSCALE:
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t grey = sample(i);
        out[i] = make_rgba(grey, grey, grey, max);
      }
      return;
    case SPNG_COLOR_TYPE_TRUECOLOR:
      for (uint32_t i = 0; i < count; ++i) {
        out[i] = make_rgba(sample(3 * i), sample(3 * i + 1), sample(3 * i + 2), max);
      }
      return;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t grey = sample(2 * i);
        out[i] = make_rgba(grey, grey, grey, sample(2 * i + 1));
      }
      return;
    default:  // SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
      for (uint32_t i = 0; i < count; ++i) {
        out[i] = make_rgba(sample(4 * i), sample(4 * i + 1), sample(4 * i + 2), sample(4 * i + 3));
      }
      return;
  }
}

// Eight bytes of 0 or 1 as eight bits, the first byte lowest.
inline uint8_t pack_bits(uint64_t bytes) {
  // Each byte's bit moved to its own place in the top byte.
  return static_cast<uint8_t>((bytes * 0x0102040810204080u) >> 56);
}

// Eight bits as eight bytes of 0 or 1, the lowest bit first.
constexpr auto bit_bytes = [] {
  std::array<uint64_t, 256> table{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    for (unsigned i = 0; i < 8; ++i) table[bits] |= static_cast<uint64_t>(bits >> i & 1) << (8 * i);
  }
  return table;
}();

class png_decoding {
 public:
  png_decoding(gif_input& input, int32_t max_width, const row_consumer& rows)
      : input_(input), max_width_(max_width), rows_(rows) {}

  int16_t run() {
    if (!spng_.open()) return ST_NO_PNG_LIBRARY;
    ctx_ = std::unique_ptr<spng_ctx, spng_deleter>(spng_.ctx_new(0), spng_deleter{&spng_});
    if (ctx_ == nullptr) return ST_NO_MEMORY;
    // The limits come first, before libspng reads a byte.
    spng_.set_image_limits(ctx_.get(), max_side, max_side);
    spng_.set_chunk_limits(ctx_.get(), max_chunk_bytes, max_cache_bytes);
    int error = spng_.set_png_stream(ctx_.get(), read_from_input, &input_);
    if (error != 0) return status_of(error);
    spng_ihdr header;
    error = spng_.get_ihdr(ctx_.get(), &header);
    if (error != 0) return status_of(error);
    if (header.width > static_cast<uint32_t>(max_width_)) return ST_TOO_LARGE;
    width_ = header.width;
    height_ = header.height;
    interlaced_ = header.interlace_method != SPNG_INTERLACE_NONE;
    format_.colour_type = header.color_type;
    format_.bit_depth = header.bit_depth;

    // Reads every chunk up to the image data.
    error = spng_.decode_image(ctx_.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE);
    if (error != 0) return status_of(error);
    if (format_.colour_type == SPNG_COLOR_TYPE_INDEXED) {
      spng_plte palette;
      error = spng_.get_plte(ctx_.get(), &palette);
      if (error != 0) return status_of(error);
      spng_trns trns;
      const bool has_trns = spng_.get_trns(ctx_.get(), &trns) == 0;
      make_palette_keys(format_, palette, has_trns ? &trns : nullptr);
    }
    size_t line_bytes = 0;
    error = spng_.decoded_image_size(ctx_.get(), SPNG_FMT_PNG, &line_bytes);
    if (error != 0) return status_of(error);
    line_bytes /= height_;
    line_bytes_ = line_bytes;
    line_ = allocate<uint8_t>(line_bytes);
    // The line before, to find the lines like it (interlaced: unused).
    above_ = allocate<uint8_t>(interlaced_ ? 0 : line_bytes);
    row_ = allocate<uint8_t>(size_t{width_} + row_slack);
    if (line_ == nullptr || above_ == nullptr || row_ == nullptr) return ST_NO_MEMORY;
    colours_ = rows_.begin_colours != nullptr;
    if (colours_) {
      rgba_ = allocate<pixel_rgba>(width_);
      if (rgba_ == nullptr) return ST_NO_MEMORY;
    }
    if (interlaced_ && colours_) {
      // Every pixel as the file stores it, samples below 8 bits unpacked to
      // a byte, until the last pass is in.
      held_bytes_ = format_.bit_depth < 8 ? 1 : channels_of(format_.colour_type) * format_.bit_depth / 8;
      held_ = allocate<uint8_t>(held_bytes_ * width_ * height_);
      if (held_ == nullptr) return ST_NO_MEMORY;
    } else if (interlaced_) {
      // One bit per pixel, solid or not, until the last pass is in.
      words_per_row_ = (width_ + 63) / 64;
      solid_ = allocate<uint64_t>(words_per_row_ * height_);
      if (solid_ == nullptr) return ST_NO_MEMORY;
    }

    if (rows_.begin_image != nullptr) {
      rows_.begin_image(rows_.context, static_cast<int16_t>(width_), static_cast<int16_t>(height_));
    }
    if (colours_) {
      picture_colours colours{};
      colours.indexed = false;
      colours.depth = format_.bit_depth == 16 ? 16 : 8;
      rows_.begin_colours(rows_.context, colours);
    }
    const int16_t status = decode_lines();
    if (status < 0) return status;
    if (!trailing_chunks_fine()) return ST_READ_GIF;
    if (!interlaced_) return ST_OK;
    return colours_ ? deliver_colour_rows() : deliver_rows();
  }

 private:
  int16_t decode_lines() {
    for (;;) {
      spng_row_info info;
      int error = spng_.get_row_info(ctx_.get(), &info);
      if (error != 0) return status_of(error);
      error = spng_.decode_scanline(ctx_.get(), line_.get(), line_bytes_);
      if (error != 0 && error != static_cast<int>(SPNG_EOI)) return status_of(error);
      const int16_t status = take_line(info);
      if (status < 0) return status;
      if (error == static_cast<int>(SPNG_EOI)) return ST_OK;
    }
  }

  int16_t take_line(const spng_row_info& info) {
    const uint32_t pass = interlaced_ ? static_cast<uint32_t>(info.pass) : 0;
    const uint32_t start = interlaced_ ? pass_x_start[pass] : 0;
    const uint32_t step = interlaced_ ? pass_x_step[pass] : 1;
    const uint32_t count = (width_ - start + step - 1) / step;
    if (colours_) return take_colour_line(info, start, step, count);
    // The top-left pixel is the first of the first line in every layout.
    if (!background_known_) {
      solid_rule_.start(format_, line_.get());
      background_known_ = true;
    }
    uint8_t* row = row_.get();
    if (!interlaced_) {
      // A line whose stored bytes are the line above's has its pixels: the
      // row made of that line is still there.
      const bool like_above =
          info.row_num > 0 && std::memcmp(line_.get(), above_.get(), line_bytes_) == 0;
      if (!like_above) {
        solid_rule_.classify(line_.get(), count, row);
        line_.swap(above_);
      }
      const auto take = like_above && rows_.take_repeated_row != nullptr ? rows_.take_repeated_row
                                                                         : rows_.take_row;
      const int16_t status = take(rows_.context, row, static_cast<int16_t>(width_));
      return status < 0 ? status : int16_t{ST_OK};
    }
    solid_rule_.classify(line_.get(), count, row);
    uint64_t* words = solid_.get() + size_t{info.row_num} * words_per_row_;
    if (step == 1) {
      // The last pass fills whole rows: eight pixels a byte.
      for (uint32_t x = 0; x < count; x += 8) {
        uint64_t eight;
        std::memcpy(&eight, row + x, sizeof eight);
        words[x / 64] |= uint64_t{pack_bits(eight)} << x % 64;
      }
      // The slack past the row may have set bits beyond its width.
      if (width_ % 64 != 0) words[words_per_row_ - 1] &= (uint64_t{1} << width_ % 64) - 1;
      return ST_OK;
    }
    for (uint32_t i = 0, x = start; i < count; ++i, x += step) {
      words[x / 64] |= static_cast<uint64_t>(row[i]) << x % 64;
    }
    return ST_OK;
  }

  // A line of colours: straight on, or kept in its place until the last
  // pass is in.
  int16_t take_colour_line(const spng_row_info& info, uint32_t start, uint32_t step,
                           uint32_t count) {
    const uint8_t* line = line_.get();
    if (!interlaced_) {
      pixel_colours(format_, line, count, rgba_.get());
      const int16_t status =
          rows_.take_colour_row(rows_.context, rgba_.get(), static_cast<int16_t>(width_));
      return status < 0 ? status : int16_t{ST_OK};
    }
    uint8_t* row = held_.get() + size_t{info.row_num} * width_ * held_bytes_;
    const unsigned depth = format_.bit_depth;
    if (depth < 8) {
      const bool palette = format_.colour_type == SPNG_COLOR_TYPE_INDEXED;
      for (uint32_t i = 0, x = start; i < count; ++i, x += step) {
        const unsigned sample = low_depth_sample(line, i, depth);
        row[x] = static_cast<uint8_t>(palette ? sample : sample * grey_scale[depth]);
      }
      return ST_OK;
    }
    for (uint32_t i = 0, x = start; i < count; ++i, x += step) {
      std::memcpy(row + size_t{x} * held_bytes_, line + size_t{i} * held_bytes_, held_bytes_);
    }
    return ST_OK;
  }

  // The image is complete; libspng reads on to IEND, checking the CRC of
  // the last image data chunk and of every later critical chunk. A file
  // that ends before IEND, or a fault of a later ancillary chunk, spoils
  // nothing of the picture.
  bool trailing_chunks_fine() {
    return spng_.decode_chunks(ctx_.get()) != static_cast<int>(SPNG_ECHUNK_CRC);
  }

  int16_t deliver_rows() {
    uint8_t* row = row_.get();
    for (uint32_t y = 0; y < height_; ++y) {
      const uint64_t* words = solid_.get() + size_t{y} * words_per_row_;
      // A row like the one above is still there.
      if (y == 0 || std::memcmp(words, words - words_per_row_, words_per_row_ * 8) != 0) {
        for (uint32_t x = 0; x < width_; x += 8) {
          std::memcpy(row + x, &bit_bytes[words[x / 64] >> x % 64 & 0xFF], 8);
        }
      }
      const int16_t status = rows_.take_row(rows_.context, row, static_cast<int16_t>(width_));
      if (status < 0) return status;
    }
    return ST_OK;
  }

  // The held pixels, top to bottom, as colours; samples below 8 bits were
  // unpacked to 8-bit values.
  int16_t deliver_colour_rows() {
    pixel_format format = format_;
    if (format.bit_depth < 8) format.bit_depth = 8;
    pixel_rgba* rgba = rgba_.get();
    for (uint32_t y = 0; y < height_; ++y) {
      pixel_colours(format, held_.get() + size_t{y} * width_ * held_bytes_, width_, rgba);
      const int16_t status = rows_.take_colour_row(rows_.context, rgba, static_cast<int16_t>(width_));
      if (status < 0) return status;
    }
    return ST_OK;
  }

  gif_input& input_;
  const int32_t max_width_;
  const row_consumer& rows_;
  spng_library spng_;  // outlives ctx_, which needs it to be freed
  std::unique_ptr<spng_ctx, spng_deleter> ctx_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  bool interlaced_ = false;
  pixel_format format_{};
  size_t line_bytes_ = 0;
  buffer<uint8_t> line_;
  buffer<uint8_t> above_;
  buffer<uint8_t> row_;  // width_ + row_slack bytes
  size_t words_per_row_ = 0;
  buffer<uint64_t> solid_;
  bool colours_ = false;  // the consumer asked for colours
  buffer<pixel_rgba> rgba_;
  size_t held_bytes_ = 0;  // a held pixel's bytes
  buffer<uint8_t> held_;
  bool background_known_ = false;
  solid_rule solid_rule_;
};

}  // namespace

bool is_png_signature(const uint8_t* bytes, size_t size) {
  return size >= sizeof png_signature &&
         std::memcmp(bytes, png_signature, sizeof png_signature) == 0;
}

int16_t read_png_stream(gif_input& input, int32_t max_width, const row_consumer& rows) {
  // The decoding's state is small beside the rows it allocates.
  std::unique_ptr<png_decoding> decoding(new (std::nothrow) png_decoding(input, max_width, rows));
  if (decoding == nullptr) return ST_NO_MEMORY;
  return decoding->run();
}

}  // namespace quiltra
