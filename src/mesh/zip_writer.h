// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A zip archive written as a stream through a scene_output, by minizip
// (Debian libminizip-dev, zlib's contrib), which is opened only when a run
// writes one. Every entry is deflated and dated 1980-01-01 00:00, so that
// the same entries give the same bytes; an entry gets zip64 fields only
// when its size needs them. Memory stays the same whatever the sizes.
//
// An entry is deflated by zlib in pieces, each one on the next free thread and on
// its own (no piece looks back into the one before: with pieces of a few
// hundred KiB that costs a model's text less than 0.1%), and the pieces'
// output goes into the entry in order as one deflate stream: the bytes
// depend on the entry alone, not on how many threads there are. A piece
// may also be handed on unmade (zip_piece), for text whose making costs as
// much as its deflating: the thread makes it, then deflates it.
//
// minizip fills in an entry's CRC and sizes in its header once the data
// is out, so the target must be able to go back: a file or memory. A pipe,
// a FIFO or a descriptor open for appending fails at open, before a byte
// is written.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "scene/scene_output.h"

namespace quiltra {

// A piece of an entry made on a deflating thread, after the bytes written
// before it and before those written after it.
class zip_piece {
 public:
  virtual ~zip_piece() = default;
  // The most bytes make writes.
  virtual size_t capacity() const = 0;
  // Writes the piece's bytes to out, which has room for capacity() of
  // them; their count. Runs on a thread of the writer's, alongside other
  // pieces' make: it must touch nothing but the piece.
  virtual size_t make(char* out) const = 0;
};

class zip_writer {
 public:
  zip_writer();
  ~zip_writer();
  zip_writer(const zip_writer&) = delete;
  zip_writer& operator=(const zip_writer&) = delete;

  // Starts the archive at the end of what out holds, deflating on threads
  // threads (0: as many as the process may run on, up to 8; 1: none but
  // the caller's). ST_OK; ST_NO_ZIP_LIBRARY when minizip cannot be loaded;
  // ST_NO_MEMORY when it cannot start. A target that cannot go back marks
  // out as failed.
  int16_t open(scene_output& out, unsigned threads = 0);

  // One entry after the other. size is what the entry will hold, or more:
  // zip64 fields are written when it reaches 4 GiB.
  bool begin_entry(const char* name, uint64_t size);
  bool write(const char* data, size_t length);
  // The piece's bytes come next in the entry, made on a thread.
  bool write_piece(std::unique_ptr<zip_piece> piece);
  bool end_entry();
  // The central directory; the archive's last bytes then sit in out.
  bool close();

  // A call failed. The writes that failed show in out; anything else was
  // minizip running out of memory.
  bool failed() const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// The length of the pieces that write() gathers an entry's bytes into.
inline constexpr size_t deflate_piece = size_t{1} << 18;

// The zip's limit on a 32-bit size or offset: from it on, zip64 fields.
inline constexpr uint64_t zip32_limit = 0xffffffff;

// Whether an entry of size bytes needs zip64 fields: its size or its
// deflated size (a little larger where nothing compresses) reaches the
// limit.
constexpr bool needs_zip64(uint64_t size) {
  return size + size / 1024 + 1024 >= zip32_limit;
}

}  // namespace quiltra
