// SPDX-License-Identifier: GPL-3.0-or-later
#include "mesh/zip_writer.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "common/status.h"

namespace quiltra {

namespace {

// minizip (and zlib with it) is opened for a 3MF scene, not linked: every
// other run would otherwise pay for loading both at its start.
class minizip_library {
 public:
  decltype(&zipOpen2_64) open_archive = nullptr;
  decltype(&zipOpenNewFileInZip64) open_entry = nullptr;
  decltype(&zipWriteInFileInZip) write_entry = nullptr;
  decltype(&zipCloseFileInZip) close_entry = nullptr;
  decltype(&zipClose) close_archive = nullptr;

  minizip_library() = default;
  minizip_library(const minizip_library&) = delete;
  minizip_library& operator=(const minizip_library&) = delete;
  ~minizip_library() {
    if (handle_ != nullptr) ::dlclose(handle_);
  }

  // False when the library or one of its functions is missing. It stays
  // loaded after the run, so the next 3MF of the process finds it at once.
  bool open() {
    handle_ = ::dlopen(QUILTRA_MINIZIP_SONAME, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    return handle_ != nullptr && find(open_archive, "zipOpen2_64") &&
           find(open_entry, "zipOpenNewFileInZip64") && find(write_entry, "zipWriteInFileInZip") &&
           find(close_entry, "zipCloseFileInZip") && find(close_archive, "zipClose");
  }

 private:
  template <class F>
  bool find(F& function, const char* name) {
    function = reinterpret_cast<F>(::dlsym(handle_, name));
    return function != nullptr;
  }

  void* handle_ = nullptr;
};

// Speed over the last quarter of the size: a model's text deflates to a
// sixth of its size at level 1, and to an eighth at the default level for
// four times the time (134.7 MB of text: 20.8 MB in 0.37 s, 15.9 MB in
// 2.3 s).
constexpr int deflate_level = 1;

// MS-DOS time of 1980-01-01 00:00:00, the earliest a zip can say.
constexpr uLong fixed_dos_time = (0u << 25 | 1u << 21 | 1u << 16);

// The archive as minizip sees its file: bytes appended to the scene, and
// the few it goes back to overwrite in an entry's header. Those are still
// in the scene's buffer, or already in the string or the file.
struct zip_sink {
  scene_output* out = nullptr;
  uint64_t origin = 0;  // where the archive starts in the string or the file
  uint64_t length = 0;  // the archive's bytes so far
  uint64_t cursor = 0;  // where the next write goes
};

bool rewrite_flushed(zip_sink& sink, uint64_t at, const char* data, size_t count) {
  scene_output& out = *sink.out;
  if (out.memory != nullptr) {
    std::memcpy(out.memory->data() + sink.origin + at, data, count);
    return true;
  }
  const uint64_t flushed = sink.length - out.used;
  return ::fseeko(out.file, static_cast<off_t>(sink.origin + at), SEEK_SET) == 0 &&
         std::fwrite(data, 1, count, out.file) == count &&
         ::fseeko(out.file, static_cast<off_t>(sink.origin + flushed), SEEK_SET) == 0;
}

// Overwrites [cursor, cursor + count), which lies within what was written.
bool rewrite(zip_sink& sink, const char* data, size_t count) {
  scene_output& out = *sink.out;
  if (sink.cursor + count > sink.length) return false;
  const uint64_t flushed = sink.length - out.used;
  if (sink.cursor < flushed) {
    const size_t before = static_cast<size_t>(std::min<uint64_t>(count, flushed - sink.cursor));
    if (!rewrite_flushed(sink, sink.cursor, data, before)) {
      out.failed = true;
      return false;
    }
    sink.cursor += before;
    data += before;
    count -= before;
    if (count == 0) return true;
  }
  std::memcpy(out.buffer + (sink.cursor - flushed), data, count);
  sink.cursor += count;
  return true;
}

voidpf ZCALLBACK open_sink(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK read_sink(voidpf, voidpf, void*, uLong) { return 0; }

uLong ZCALLBACK write_sink(voidpf, voidpf stream, const void* data, uLong size) {
  zip_sink& sink = *static_cast<zip_sink*>(stream);
  if (sink.cursor != sink.length) {
    return rewrite(sink, static_cast<const char*>(data), size) ? size : 0;
  }
  write_scene_text(*sink.out, static_cast<const char*>(data), size);
  sink.length += size;
  sink.cursor = sink.length;
  return sink.out->failed ? 0 : size;
}

ZPOS64_T ZCALLBACK tell_sink(voidpf, voidpf stream) {
  return static_cast<zip_sink*>(stream)->cursor;
}

long ZCALLBACK seek_sink(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  zip_sink& sink = *static_cast<zip_sink*>(stream);
  const uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                        : origin == ZLIB_FILEFUNC_SEEK_CUR ? sink.cursor
                                                           : sink.length;
  if (offset > sink.length - base) return -1;
  sink.cursor = base + offset;
  return 0;
}

int ZCALLBACK close_sink(voidpf, voidpf) { return 0; }

int ZCALLBACK error_sink(voidpf, voidpf stream) {
  return static_cast<zip_sink*>(stream)->out->failed ? 1 : 0;
}

// Where a stream stands, when it can go back and overwrite: a file that
// is not open for appending (whose every write lands at the end).
bool seekable_position(std::FILE* file, uint64_t& position) {
  const int flags = ::fcntl(::fileno(file), F_GETFL);
  const off_t at = ::ftello(file);
  if (flags < 0 || (flags & O_APPEND) != 0 || at < 0) return false;
  position = static_cast<uint64_t>(at);
  return true;
}

}  // namespace

struct zip_writer::state {
  minizip_library minizip;
  zip_sink sink;
  zipFile archive = nullptr;
  bool entry_open = false;
  bool failed = false;
};

zip_writer::zip_writer() = default;

zip_writer::~zip_writer() {
  // An archive left open (a failed run) is given up: minizip frees its
  // memory at close, and the scene is dropped anyway.
  if (state_ != nullptr && state_->archive != nullptr) {
    state_->minizip.close_archive(state_->archive, nullptr);
  }
}

int16_t zip_writer::open(scene_output& out) {
  state_.reset(new (std::nothrow) state());
  if (state_ == nullptr) return ST_NO_MEMORY;
  state& s = *state_;
  if (!s.minizip.open()) {
    s.failed = true;
    return ST_NO_ZIP_LIBRARY;
  }
  // From here on the scene's buffer holds only the archive's bytes.
  flush_scene_output(out);
  s.sink.out = &out;
  if (out.memory != nullptr) {
    s.sink.origin = out.memory->size();
  } else if (out.file == nullptr || !seekable_position(out.file, s.sink.origin)) {
    out.failed = true;
    s.failed = true;
    return ST_OK;
  }
  zlib_filefunc64_def functions{};
  functions.zopen64_file = open_sink;
  functions.zread_file = read_sink;
  functions.zwrite_file = write_sink;
  functions.ztell64_file = tell_sink;
  functions.zseek64_file = seek_sink;
  functions.zclose_file = close_sink;
  functions.zerror_file = error_sink;
  functions.opaque = &s.sink;
  s.archive = s.minizip.open_archive(nullptr, APPEND_STATUS_CREATE, nullptr, &functions);
  if (s.archive == nullptr) {
    s.failed = true;
    return ST_NO_MEMORY;
  }
  return ST_OK;
}

bool zip_writer::begin_entry(const char* name, uint64_t size) {
  state& s = *state_;
  if (s.failed) return false;
  zip_fileinfo info{};
  info.dosDate = fixed_dos_time;
  s.entry_open = s.minizip.open_entry(s.archive, name, &info, nullptr, 0, nullptr, 0, nullptr,
                                      Z_DEFLATED, deflate_level, needs_zip64(size) ? 1 : 0) == ZIP_OK;
  s.failed = !s.entry_open;
  return !s.failed;
}

bool zip_writer::write(const char* data, size_t length) {
  state& s = *state_;
  // minizip takes an unsigned int a call.
  constexpr size_t most = 1u << 30;
  while (!s.failed && length > 0) {
    const size_t piece = length < most ? length : most;
    s.failed = s.minizip.write_entry(s.archive, data, static_cast<unsigned>(piece)) != ZIP_OK;
    data += piece;
    length -= piece;
  }
  return !s.failed;
}

bool zip_writer::end_entry() {
  state& s = *state_;
  if (s.failed) return false;
  s.entry_open = false;
  s.failed = s.minizip.close_entry(s.archive) != ZIP_OK;
  return !s.failed;
}

bool zip_writer::close() {
  state& s = *state_;
  if (s.failed) return false;
  const int closed = s.minizip.close_archive(s.archive, nullptr);
  s.archive = nullptr;
  s.failed = closed != ZIP_OK;
  return !s.failed;
}

bool zip_writer::failed() const { return state_ == nullptr || state_->failed; }

}  // namespace quiltra
