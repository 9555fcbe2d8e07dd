// SPDX-License-Identifier: GPL-3.0-or-later
#include "mesh/zip_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <zip.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "common/loaded_library.h"
#include "common/status.h"
#include "mesh/parallel.h"

namespace quiltra {

namespace {

// minizip (and zlib with it) is opened for a 3MF scene, not linked: every
// other run would otherwise pay for loading both at its start.
class minizip_library {
 public:
  decltype(&zipOpen2_64) open_archive = nullptr;
  decltype(&zipOpenNewFileInZip2_64) open_entry = nullptr;
  decltype(&zipWriteInFileInZip) write_entry = nullptr;
  decltype(&zipCloseFileInZipRaw64) close_entry = nullptr;
  decltype(&zipClose) close_archive = nullptr;
  // zlib's, found through minizip, which links it.
  decltype(&deflateInit2_) deflate_init = nullptr;
  decltype(&deflateReset) deflate_reset = nullptr;
  decltype(&deflateBound) deflate_bound = nullptr;
  decltype(&deflate) deflate_some = nullptr;
  decltype(&deflateEnd) deflate_end = nullptr;
  decltype(&crc32) crc = nullptr;
  decltype(&crc32_combine) crc_combine = nullptr;

  // False when the library or one of its functions is missing. It stays
  // loaded after the run, so the next 3MF of the process finds it at once.
  bool open() {
    return library_.open(QUILTRA_MINIZIP_SONAME) && library_.find(open_archive, "zipOpen2_64") &&
           library_.find(open_entry, "zipOpenNewFileInZip2_64") &&
           library_.find(write_entry, "zipWriteInFileInZip") &&
           library_.find(close_entry, "zipCloseFileInZipRaw64") && library_.find(close_archive, "zipClose") &&
           library_.find(deflate_init, "deflateInit2_") && library_.find(deflate_reset, "deflateReset") &&
           library_.find(deflate_bound, "deflateBound") && library_.find(deflate_some, "deflate") &&
           library_.find(deflate_end, "deflateEnd") && library_.find(crc, "crc32") &&
           library_.find(crc_combine, "crc32_combine");
  }

 private:
  loaded_library library_;
};

// Speed over the last quarter of the size: a model's text deflates to a
// sixth of its size at level 1, and to an eighth at zlib's default level
// for four times the time (134.7 MB of text: 20.8 MB in 0.37 s, 15.9 MB in
// 2.3 s); none of zlib's faster strategies is faster here.
constexpr int deflate_level = 1;

// One piece of an entry: its bytes (or what makes them), and, once
// deflated, its part of the entry's deflate stream (ending on a byte
// boundary without ending the stream, but for the last) and its CRC.
struct deflate_job {
  std::unique_ptr<zip_piece> piece;
  std::vector<char> input;
  bool last = false;
  std::vector<char> output;
  uint64_t length = 0;  // of the input, which goes once deflated
  uint32_t crc = 0;
  bool failed = false;
  bool done = false;
};

// A deflater of pieces, reused from piece to piece.
class piece_deflater {
 public:
  explicit piece_deflater(const minizip_library& zlib) : zlib_(zlib) {}
  piece_deflater(const piece_deflater&) = delete;
  piece_deflater& operator=(const piece_deflater&) = delete;
  ~piece_deflater() {
    if (started_) zlib_.deflate_end(&stream_);
  }

  void run(deflate_job& job) {
    job.failed = true;
    try {
      const char* data = job.input.data();
      job.length = job.input.size();
      if (job.piece != nullptr) {
        // Made into the deflater's own room, which is reused and never
        // cleared.
        const size_t room = job.piece->capacity();
        if (room > made_capacity_) {
          made_.reset();
          made_ = std::make_unique_for_overwrite<char[]>(room);
          made_capacity_ = room;
        }
        job.length = job.piece->make(made_.get());
        job.piece.reset();
        data = made_.get();
      }
      job.failed = !deflate(job, data);
    } catch (const std::bad_alloc&) {
      job.piece.reset();
    }
    std::vector<char>().swap(job.input);
  }

 private:
  bool deflate(deflate_job& job, const char* data) {
    const minizip_library& zlib = zlib_;
    if (!started_) {
      stream_ = z_stream{};
      // Raw deflate, as a zip holds it.
      if (zlib.deflate_init(&stream_, deflate_level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                            ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
        return false;
      }
      started_ = true;
    } else if (zlib.deflate_reset(&stream_) != Z_OK) {
      return false;
    }
    const auto length = static_cast<uInt>(job.length);
    // Room for the stream and the sync marker that ends a piece.
    job.output.resize(zlib.deflate_bound(&stream_, length) + 64);
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream_.avail_in = length;
    stream_.next_out = reinterpret_cast<Bytef*>(job.output.data());
    stream_.avail_out = static_cast<uInt>(job.output.size());
    const int status = zlib.deflate_some(&stream_, job.last ? Z_FINISH : Z_SYNC_FLUSH);
    if (stream_.avail_in != 0 || (job.last ? status != Z_STREAM_END : status != Z_OK)) return false;
    job.output.resize(job.output.size() - stream_.avail_out);
    job.crc = static_cast<uint32_t>(zlib.crc(0, reinterpret_cast<const Bytef*>(data), length));
    return true;
  }


  const minizip_library& zlib_;
  std::unique_ptr<char[]> made_;
  size_t made_capacity_ = 0;
  z_stream stream_{};
  bool started_ = false;
};

// Threads that deflate the pieces handed to them, in any order.
class deflate_pool {
 public:
  explicit deflate_pool(const minizip_library& zlib) : zlib_(zlib) {}
  deflate_pool(const deflate_pool&) = delete;
  deflate_pool& operator=(const deflate_pool&) = delete;
  ~deflate_pool() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wanted_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  // As many as can be had, up to count; none leaves the work to the caller.
  void start(unsigned count) {
    try {
      while (threads_.size() < count) threads_.emplace_back([this] { work(); });
    } catch (const std::exception&) {
      // Fewer threads, or none: the pieces are deflated all the same.
    }
  }
  size_t threads() const { return threads_.size(); }

  void hand(deflate_job* job) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(job);
    }
    wanted_.notify_one();
  }

  void wait(deflate_job& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return job.done; });
  }

 private:
  void work() {
    piece_deflater deflater(zlib_);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wanted_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      deflate_job* job = queue_.front();
      queue_.pop_front();
      lock.unlock();
      deflater.run(*job);
      lock.lock();
      job->done = true;
      finished_.notify_all();
    }
  }

  const minizip_library& zlib_;
  std::mutex mutex_;
  std::condition_variable wanted_;
  std::condition_variable finished_;
  std::deque<deflate_job*> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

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
  // The entry's pieces: the one being filled, and those handed on, in
  // order, until their output is in the entry.
  std::unique_ptr<deflate_job> filling;
  std::deque<std::unique_ptr<deflate_job>> pending;
  uint64_t entry_size = 0;
  uint32_t entry_crc = 0;
  std::unique_ptr<piece_deflater> own;  // without threads
  std::unique_ptr<deflate_pool> pool;
  unsigned threads_wanted = 1;
  uint64_t pieces_handed = 0;  // of the entry

  // Hands the filled piece on, and starts the next.
  bool hand_on(bool last) {
    std::unique_ptr<deflate_job> job = std::move(filling);
    job->last = last;
    filling = std::make_unique<deflate_job>();
    filling->input.reserve(deflate_piece);
    return hand(std::move(job));
  }

  // Deflates the job, here or on a thread; the oldest pieces go into the
  // entry while too many are out.
  bool hand(std::unique_ptr<deflate_job> job) {
    // The threads start at an entry's second piece: a small package
    // (most of a small picture's) never waits for them.
    if (pieces_handed++ == 1 && threads_wanted > 1 && pool->threads() == 0) pool->start(threads_wanted);
    if (pool->threads() == 0) {
      own->run(*job);
      job->done = true;
      pending.push_back(std::move(job));
      return put_oldest();
    }
    pool->hand(job.get());
    pending.push_back(std::move(job));
    while (pending.size() > 2 * pool->threads()) {
      if (!put_oldest()) return false;
    }
    return true;
  }

  // The oldest piece's output, into the entry.
  bool put_oldest() {
    deflate_job& job = *pending.front();
    if (!job.done) pool->wait(job);
    bool written = !job.failed;
    const char* data = job.output.data();
    // minizip takes an unsigned int a call.
    constexpr size_t most = 1u << 30;
    for (size_t left = job.output.size(); written && left > 0;) {
      const size_t piece = left < most ? left : most;
      written = minizip.write_entry(archive, data, static_cast<unsigned>(piece)) == ZIP_OK;
      data += piece;
      left -= piece;
    }
    entry_crc = static_cast<uint32_t>(minizip.crc_combine(entry_crc, job.crc, static_cast<z_off_t>(job.length)));
    entry_size += job.length;
    pending.pop_front();
    return written;
  }

  // Every piece still out, waited for and dropped (a failed entry).
  void drop_pending() {
    for (const std::unique_ptr<deflate_job>& job : pending) {
      if (!job->done) pool->wait(*job);
    }
    pending.clear();
  }
};

zip_writer::zip_writer() = default;

zip_writer::~zip_writer() {
  if (state_ == nullptr) return;
  if (state_->pool != nullptr) state_->drop_pending();
  // An archive left open (a failed run) is given up: minizip frees its
  // memory at close, and the scene is dropped anyway.
  if (state_->archive != nullptr) state_->minizip.close_archive(state_->archive, nullptr);
}

int16_t zip_writer::open(scene_output& out, unsigned threads) {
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
  if (threads == 0) threads = std::clamp(usable_cores(), 1u, 8u);
  try {
    s.own = std::make_unique<piece_deflater>(s.minizip);
    s.pool = std::make_unique<deflate_pool>(s.minizip);
    // The caller makes the text meanwhile: one thread alone is no gain.
    s.threads_wanted = threads;
  } catch (const std::bad_alloc&) {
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
  // Raw: the deflate stream is made here, and minizip takes its bytes.
  s.entry_open = s.minizip.open_entry(s.archive, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      deflate_level, 1, needs_zip64(size) ? 1 : 0) == ZIP_OK;
  s.failed = !s.entry_open;
  if (s.failed) return false;
  s.entry_size = 0;
  s.pieces_handed = 0;
  s.entry_crc = static_cast<uint32_t>(s.minizip.crc(0, nullptr, 0));
  try {
    s.filling = std::make_unique<deflate_job>();
    s.filling->input.reserve(deflate_piece);
  } catch (const std::bad_alloc&) {
    s.failed = true;
  }
  return !s.failed;
}

bool zip_writer::write(const char* data, size_t length) {
  state& s = *state_;
  try {
    while (!s.failed && length > 0) {
      std::vector<char>& input = s.filling->input;
      const size_t room = deflate_piece - input.size();
      const size_t part = length < room ? length : room;
      input.insert(input.end(), data, data + part);
      data += part;
      length -= part;
      if (input.size() == deflate_piece) s.failed = !s.hand_on(false);
    }
  } catch (const std::bad_alloc&) {
    s.failed = true;
  }
  return !s.failed;
}

bool zip_writer::write_piece(std::unique_ptr<zip_piece> piece) {
  state& s = *state_;
  if (s.failed) return false;
  try {
    if (!s.filling->input.empty() && !s.hand_on(false)) {
      s.failed = true;
      return false;
    }
    auto job = std::make_unique<deflate_job>();
    job->piece = std::move(piece);
    s.failed = !s.hand(std::move(job));
  } catch (const std::bad_alloc&) {
    s.failed = true;
  }
  return !s.failed;
}

bool zip_writer::end_entry() {
  state& s = *state_;
  if (!s.failed) {
    try {
      s.failed = !s.hand_on(true);
    } catch (const std::bad_alloc&) {
      s.failed = true;
    }
  }
  while (!s.failed && !s.pending.empty()) s.failed = !s.put_oldest();
  s.drop_pending();
  if (s.failed) return false;
  s.entry_open = false;
  s.failed = s.minizip.close_entry(s.archive, s.entry_size, s.entry_crc) != ZIP_OK;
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
