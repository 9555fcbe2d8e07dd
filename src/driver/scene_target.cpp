// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver/scene_target.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <span>
#include <string_view>
#include <vector>

namespace quiltra {

namespace {

// Every signal whose default action ends the process, but SIGKILL and
// SIGSTOP, which cannot be caught, and SIGXFSZ, which is ignored so that a
// file-size limit fails the write instead of killing the run. The real-time
// signals (also fatal by default) are added at run time.
constexpr int fatal_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

sigset_t fatal_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : fatal_signals) sigaddset(&set, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
  return set;
}

// ".quiltra-" + 12 random characters + ".tmp"
constexpr size_t random_characters = 12;
constexpr size_t temp_name_capacity = 32;

// The named temporary files of the process, for the signal handler, which
// may use nothing but async-signal-safe calls and so cannot reach the run:
// a descriptor of each one's directory and its name there, recorded while
// the file exists. A scene and the files written beside it need a few.
struct pending_temp {
  int directory_fd;
  char name[temp_name_capacity];
  volatile std::sig_atomic_t recorded;
};
constexpr int pending_capacity = 4;
pending_temp pending_temps[pending_capacity];

extern "C" void remove_temps_and_reraise(int signal_number) {
  for (pending_temp& temp : pending_temps) {
    if (temp.recorded) ::unlinkat(temp.directory_fd, temp.name, 0);
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  // Blocked until the handler returns; then the default action ends the
  // process, and its status shows the signal.
  ::raise(signal_number);
}

// Holds the caught signals off while the record and the files disagree.
struct signal_block {
  sigset_t previous;
  signal_block() {
    const sigset_t blocked = fatal_signal_set();
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  }
  ~signal_block() { ::pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
  signal_block(const signal_block&) = delete;
  signal_block& operator=(const signal_block&) = delete;
};

// Called with the signals blocked: the slot now recording name, or -1 when
// all are taken.
int record_pending(int directory_fd, const char* name) {
  for (int slot = 0; slot < pending_capacity; ++slot) {
    pending_temp& temp = pending_temps[slot];
    if (temp.recorded) continue;
    temp.directory_fd = directory_fd;
    std::memcpy(temp.name, name, temp_name_capacity);
    temp.recorded = 1;
    return slot;
  }
  return -1;
}

// The signals' dispositions are the process's, so they are set while any
// target is open and given back when the last one closes: every fatal
// signal removes the recorded files; SIGXFSZ is ignored so that a file-size
// limit fails the write (EFBIG) instead of killing the run; SIGPIPE is
// ignored while a pipe or FIFO is written in place, whose reader going away
// then fails the write too (EPIPE). A regular file can get SIGPIPE only
// from kill, and is then cleaned up like any other fatal signal.
int targets_open = 0;
int direct_targets_open = 0;
bool actions_saved[NSIG];
struct sigaction saved_actions[NSIG];  // by signal number, while targets are open

void apply_signal_actions() {
  sigset_t managed = fatal_signal_set();
  sigaddset(&managed, SIGXFSZ);
  if (targets_open == 0) {
    for (int s = 1; s < NSIG; ++s) {
      if (actions_saved[s]) ::sigaction(s, &saved_actions[s], nullptr);
      actions_saved[s] = false;
    }
    return;
  }
  struct sigaction cleanup {};
  cleanup.sa_handler = remove_temps_and_reraise;
  cleanup.sa_mask = fatal_signal_set();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Each action is set and the one before it saved in one call, with the
  // signals held off meanwhile: one that the caller ignores and that comes
  // in before its action is given back is dropped when it is.
  sigset_t previous_mask;
  ::pthread_sigmask(SIG_BLOCK, &managed, &previous_mask);
  for (int s = 1; s < NSIG; ++s) {
    if (sigismember(&managed, s) != 1) continue;
    const bool ignored = s == SIGXFSZ || (s == SIGPIPE && direct_targets_open > 0);
    const struct sigaction& action = ignored ? ignore : cleanup;
    if (!actions_saved[s]) {
      if (::sigaction(s, &action, &saved_actions[s]) != 0) continue;
      actions_saved[s] = true;
      // A signal the caller chose to ignore (nohup, a background job) stays
      // ignored.
      if (saved_actions[s].sa_handler == SIG_IGN) ::sigaction(s, &saved_actions[s], nullptr);
      continue;
    }
    if (saved_actions[s].sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
}

void hold_signals(scene_target& target) {
  ++targets_open;
  if (target.direct) ++direct_targets_open;
  target.signals_held = true;
  apply_signal_actions();
}

void release_signals(scene_target& target) {
  if (!target.signals_held) return;
  --targets_open;
  if (target.direct) --direct_targets_open;
  target.signals_held = false;
  apply_signal_actions();
}

void close_directory(scene_target& target) {
  if (target.directory_fd >= 0) ::close(target.directory_fd);
  target.directory_fd = -1;
}

// Unlinks the named temporary file, if there is one, and forgets it, out
// of reach of the handler; then lets go of the signals and the directory.
void drop_temp(scene_target& target) {
  {
    signal_block block;
    if (!target.temp_path.empty()) {
      ::unlinkat(target.directory_fd, target.temp_path.c_str(), 0);
    }
    if (target.pending_slot >= 0) pending_temps[target.pending_slot].recorded = 0;
    target.pending_slot = -1;
    target.temp_path.clear();
  }
  release_signals(target);
  close_directory(target);
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string last_name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A link under /dev or /proc (/dev/stdout, /dev/fd/5, /proc/self/fd/1)
// names an open descriptor, not a place in a directory: its target may be a
// deleted file, a pipe or a terminal, and must be opened as it is.
bool folder_under_dev_or_proc(const char* name) {
  char* directory = ::realpath(directory_of(name).c_str(), nullptr);
  if (directory == nullptr) return false;
  const auto under = [&](const char* top) {
    const size_t length = std::strlen(top);
    return std::strncmp(directory, top, length) == 0 &&
           (directory[length] == '\0' || directory[length] == '/');
  };
  const bool found = under("/dev") || under("/proc");
  std::free(directory);
  return found;
}

bool names_a_descriptor(const char* name) {
  struct stat info;
  return ::lstat(name, &info) == 0 && S_ISLNK(info.st_mode) && folder_under_dev_or_proc(name);
}

// Follows symbolic links the way an open would, so the scene replaces the
// link's target and the link stays. exists is false when the last name does
// not exist yet (a new file, or a dangling link's target).
bool follow_links(std::string& path, struct stat& info, bool& exists) {
  for (int hops = 0; hops < 40; ++hops) {
    if (::lstat(path.c_str(), &info) != 0) {
      exists = false;
      return errno == ENOENT;
    }
    if (!S_ISLNK(info.st_mode)) {
      exists = true;
      return true;
    }
    char link[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), link, sizeof link);
    if (length <= 0 || static_cast<size_t>(length) == sizeof link) return false;
    const std::string target(link, static_cast<size_t>(length));
    path = target[0] == '/' ? target : directory_of(path) + "/" + target;
  }
  return false;  // a loop, as ELOOP would report it
}

// The mode a plain create would give: 0666 less the umask, which can only
// be read by setting it.
mode_t created_mode() {
  const mode_t mask = ::umask(077);
  ::umask(mask);
  return 0666 & ~mask;
}

// Random characters for a name nobody can guess, as mkstemp makes them.
void random_temp_name(char (&name)[temp_name_capacity]) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t noise[random_characters];
  if (::getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
    // No entropy yet (early boot): the clock and the process, mixed.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    uint64_t state = static_cast<uint64_t>(now.tv_nsec) ^
                     (static_cast<uint64_t>(now.tv_sec) << 20) ^
                     (static_cast<uint64_t>(::getpid()) << 40) ^ reinterpret_cast<uintptr_t>(&now);
    for (uint8_t& byte : noise) {
      state += 0x9e3779b97f4a7c15u;
      uint64_t z = state;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
      byte = static_cast<uint8_t>(z ^ (z >> 31));
    }
  }
  char* at = name;
  for (const char c : std::string_view(".quiltra-")) *at++ = c;
  for (uint8_t byte : noise) *at++ = alphabet[byte % (sizeof alphabet - 1)];
  for (const char c : std::string_view(".tmp")) *at++ = c;
  *at = '\0';
}

// The name of an open descriptor that linkat can follow to its file.
struct descriptor_path {
  char text[32];
  explicit descriptor_path(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
};

// A file without a name in the target's directory, readable and writable
// by the owner alone until it is complete; -1 where the file system makes
// no such files, or where it could not be given a name later (linkat
// reaches it through /proc/self/fd, which must show it).
int create_unnamed(scene_target& target) {
  const int fd = ::openat(target.directory_fd, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat opened;
  struct stat seen;
  if (::fstat(fd, &opened) != 0 || ::stat(descriptor_path(fd).text, &seen) != 0 ||
      opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
    ::close(fd);
    return -1;
  }
  target.unnamed = true;
  return fd;
}

// Elsewhere: a file under a temporary name nobody can guess, created
// exclusively, with the same mode; recorded for the signal handler.
int create_named(scene_target& target) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[temp_name_capacity];
    random_temp_name(name);
    signal_block block;
    const int fd = ::openat(target.directory_fd, name,
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno != EEXIST) return -1;
      continue;
    }
    target.temp_path = name;
    target.pending_slot = record_pending(target.directory_fd, name);
    if (target.pending_slot < 0) {
      ::close(fd);
      ::unlinkat(target.directory_fd, name, 0);
      target.temp_path.clear();
      return -1;
    }
    return fd;
  }
  return -1;
}

bool open_direct(scene_target& target, const char* name) {
  target.direct = true;
  target.file = std::fopen(name, "w");
  if (target.file == nullptr) return false;
  hold_signals(target);
  return true;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return true;
}

// For a scene file that cannot be renamed onto (a mount point, such as a
// bind-mounted file): the finished scene's bytes, copied into it in place.
// Its old content is gone if this fails.
bool copy_into_final(const scene_target& target, int temp_fd) {
  const int fd =
      ::openat(target.directory_fd, target.final_name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  bool copied = true;
  char buffer[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(temp_fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) copied = false;
    if (got <= 0) break;
    if (!write_all(fd, buffer, static_cast<size_t>(got))) {
      copied = false;
      break;
    }
    at += got;
  }
  copied = ::fsync(fd) == 0 && copied;
  return ::close(fd) == 0 && copied;
}

// The fsync of a replacement waits for the disk, several times what the
// rest of a small conversion costs; it is spared where ext4 gives the same
// guarantee. Anything unclear (no /proc, another filesystem) keeps it.
bool filesystem_orders_replacement(int directory_fd) {
  // The file system's magic number first, which ext2, ext3 and ext4 share:
  // any other one (tmpfs, where the fsync costs nothing) is answered
  // without reading and parsing every mount of the process.
  constexpr unsigned long ext_magic = 0xEF53;
  struct statfs filesystem;
  if (::fstatfs(directory_fd, &filesystem) != 0 ||
      static_cast<unsigned long>(filesystem.f_type) != ext_magic) {
    return false;
  }
  struct stat directory;
  if (::fstat(directory_fd, &directory) != 0) return false;
  const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string mountinfo;
  char block[16384];
  ssize_t got;
  while ((got = ::read(fd, block, sizeof block)) > 0) {
    mountinfo.append(block, static_cast<size_t>(got));
  }
  ::close(fd);
  return got == 0 && ext4_orders_replacement(mountinfo, directory.st_dev);
}

}  // namespace

bool names_a_system_place(const char* name) { return folder_under_dev_or_proc(name); }

bool ext4_orders_replacement(const std::string& mountinfo, dev_t device) {
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  bool found = false;
  size_t start = 0;
  while (start < mountinfo.size()) {
    size_t end = mountinfo.find('\n', start);
    if (end == std::string::npos) end = mountinfo.size();
    const std::string line = mountinfo.substr(start, end - start);
    start = end + 1;
    // id parent major:minor root point options [optional...] - type source super-options
    std::vector<std::string> fields;
    for (size_t at = 0; at < line.size();) {
      const size_t space = std::min(line.find(' ', at), line.size());
      if (space > at) fields.push_back(line.substr(at, space - at));
      at = space + 1;
    }
    if (fields.size() < 3 || fields[2] != wanted) continue;
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 3 >= fields.size() || fields[dash + 1] != "ext4") return false;
    const std::string options = "," + fields[dash + 3] + ",";
    if (options.find(",noauto_da_alloc,") != std::string::npos ||
        options.find(",data=writeback,") != std::string::npos) {
      return false;
    }
    found = true;
  }
  return found;
}

bool open_scene_target(scene_target& target, const char* name) {
  const size_t name_length = std::strlen(name);
  if (name_length == 0 || name[name_length - 1] == '/') return false;
  if (names_a_descriptor(name)) return open_direct(target, name);

  struct stat info;
  if (::stat(name, &info) == 0) {
    if (S_ISDIR(info.st_mode)) return false;
    // A device or a FIFO: renaming onto it would destroy the node itself.
    if (!S_ISREG(info.st_mode)) return open_direct(target, name);
  } else if (errno != ENOENT) {
    return false;
  }

  target.final_path = name;
  bool exists = false;
  if (!follow_links(target.final_path, info, exists)) return false;
  if (exists && !S_ISREG(info.st_mode)) return false;  // changed under our feet

  // Every later step goes through a descriptor of the directory, so that
  // neither a long path nor a renamed parent gets in the way.
  target.final_name = last_name_of(target.final_path);
  target.directory_fd =
      ::open(directory_of(target.final_path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (target.directory_fd < 0) return false;

  if (exists) {
    // The rename would replace a file we may not write: refuse it now, as
    // the plain open would have, without truncating anything.
    const int probe =
        ::openat(target.directory_fd, target.final_name.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) {
      close_directory(target);
      return false;
    }
    ::close(probe);
  }
  // An existing scene file keeps its permissions, a new one gets those of a
  // plain create; never the set-user-ID, set-group-ID or sticky bit.
  target.final_mode = exists ? (info.st_mode & 0777) : created_mode();
  target.replaces = exists;

  // Set before a named file can exist, so that a signal never finds it
  // unrecorded.
  hold_signals(target);
  int fd = create_unnamed(target);
  if (fd < 0) fd = create_named(target);
  if (fd < 0) {
    drop_temp(target);
    return false;
  }
  if ((target.file = ::fdopen(fd, "w")) == nullptr) {
    ::close(fd);
    drop_temp(target);
    return false;
  }
  return true;
}

namespace {

// A replaced file on a file system that does not order the rename after
// the data is forced to disk first, so that a crash just after the rename
// cannot cost both; a new file has nothing to lose and is left to the
// system's own write-back.
bool needs_fsync(const scene_target& target) {
  return target.replaces && !filesystem_orders_replacement(target.directory_fd);
}

// The named temporary file onto the final name; a final name that cannot
// be renamed onto (a mount point) gets the bytes copied into it from kept,
// and the temporary file goes. Called with the signals blocked.
bool name_from_temp(scene_target& target, int kept) {
  if (::renameat(target.directory_fd, target.temp_path.c_str(), target.directory_fd,
                 target.final_name.c_str()) == 0) {
    target.temp_path.clear();
    return true;
  }
  const bool copied = errno == EBUSY && copy_into_final(target, kept);
  ::unlinkat(target.directory_fd, target.temp_path.c_str(), 0);
  target.temp_path.clear();
  return copied;
}

// The complete unnamed file, kept open as kept, under its final name: a
// new name is linked to it at once; an older file is replaced by a rename
// from a temporary name, since a link never replaces anything. Called with
// the signals blocked.
bool name_unnamed(scene_target& target, int kept) {
  const descriptor_path file(kept);
  if (!target.replaces) {
    if (::linkat(AT_FDCWD, file.text, target.directory_fd, target.final_name.c_str(),
                 AT_SYMLINK_FOLLOW) == 0) {
      return true;
    }
    if (errno != EEXIST) return false;  // else made meanwhile: replace it
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[temp_name_capacity];
    random_temp_name(name);
    if (::linkat(AT_FDCWD, file.text, target.directory_fd, name, AT_SYMLINK_FOLLOW) == 0) {
      target.temp_path = name;
      return name_from_temp(target, kept);
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

namespace {

// Everything before the naming: the stream flushed, forced to disk where
// needed and closed, the complete file kept open as kept_fd. False when
// any write, the flush, the fsync, the mode or the close failed.
bool finish_target(scene_target& target, scene_output& out) {
  bool written = flush_scene_output(out);
  written = std::fflush(target.file) == 0 && written;
  if (target.direct) {
    written = std::fclose(target.file) == 0 && written;
    target.file = nullptr;
    release_signals(target);
    return written;
  }
  const int fd = ::fileno(target.file);
  if (needs_fsync(target)) written = ::fsync(fd) == 0 && written;
  // Kept past the close: it names the file to linkat, and gives the bytes
  // back should the rename refuse.
  target.kept_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  written = target.kept_fd >= 0 && written;
  // The file is complete: only now may others read it, if its mode says so.
  written = written && ::fchmod(fd, target.final_mode) == 0;
  written = std::fclose(target.file) == 0 && written;
  target.file = nullptr;
  return written;
}

// The finished file under its final name. Called with the signals blocked.
bool name_target(scene_target& target) {
  if (target.direct) return true;
  const bool named = target.unnamed ? name_unnamed(target, target.kept_fd)
                                    : name_from_temp(target, target.kept_fd);
  if (target.pending_slot >= 0) pending_temps[target.pending_slot].recorded = 0;
  target.pending_slot = -1;
  return named;
}

// A second name for the file that target is about to replace, so that the
// replacement can be taken back; empty when none could be made (a file
// copied into in place cannot be linked from its directory).
std::string keep_replaced(const scene_target& target) {
  if (target.direct || !target.replaces) return {};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[temp_name_capacity];
    random_temp_name(name);
    if (::linkat(target.directory_fd, target.final_name.c_str(), target.directory_fd, name, 0) == 0) {
      return name;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

// Undoes name_target: the older file back under its name from kept, or a
// new file removed.
void take_back(const scene_target& target, const std::string& kept) {
  if (target.direct) return;
  if (!kept.empty()) {
    ::renameat(target.directory_fd, kept.c_str(), target.directory_fd, target.final_name.c_str());
  } else if (!target.replaces) {
    ::unlinkat(target.directory_fd, target.final_name.c_str(), 0);
  }
}

void release_target(scene_target& target) {
  if (target.kept_fd >= 0) ::close(target.kept_fd);
  target.kept_fd = -1;
  if (!target.direct) drop_temp(target);  // anything left of it, the signals and the directory
}

}  // namespace

bool commit_scene_targets(std::span<scene_target* const> targets, std::span<scene_output* const> outs) {
  bool finished = true;
  for (size_t k = 0; k < targets.size(); ++k) finished = finish_target(*targets[k], *outs[k]) && finished;
  bool named = finished;
  if (finished) {
    signal_block block;
    std::vector<std::string> kept(targets.size());
    size_t done = 0;
    for (; done < targets.size(); ++done) {
      // The last one needs no way back: nothing is named after it.
      if (done + 1 < targets.size()) kept[done] = keep_replaced(*targets[done]);
      if (!name_target(*targets[done])) break;
    }
    named = done == targets.size();
    for (size_t k = 0; k < targets.size(); ++k) {
      if (!named && k < done) {
        take_back(*targets[k], kept[k]);
      } else if (!kept[k].empty()) {
        ::unlinkat(targets[k]->directory_fd, kept[k].c_str(), 0);
      }
    }
  }
  for (scene_target* target : targets) release_target(*target);
  return named;
}

bool commit_scene_target(scene_target& target, scene_output& out) {
  scene_target* const targets[] = {&target};
  scene_output* const outs[] = {&out};
  return commit_scene_targets(targets, outs);
}

void discard_scene_target(scene_target& target) {
  if (target.file != nullptr) std::fclose(target.file);
  target.file = nullptr;
  if (target.kept_fd >= 0) ::close(target.kept_fd);
  target.kept_fd = -1;
  if (target.direct) {
    release_signals(target);
  } else {
    drop_temp(target);
  }
}

}  // namespace quiltra
