#include "driver/scene_target.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

namespace quiltra {

namespace {

constexpr int caught_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
static_assert(std::size(caught_signals) ==
              sizeof(scene_target::previous_actions) / sizeof(struct sigaction));

// The one temporary file of the process, for the signal handler, which may
// use nothing but async-signal-safe calls and so cannot reach the run.
char pending_temp_path[PATH_MAX + 64];
volatile std::sig_atomic_t pending_temp_recorded = 0;

extern "C" void remove_temp_and_reraise(int signal_number) {
  if (pending_temp_recorded) ::unlink(pending_temp_path);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  ::raise(signal_number);
}

// Holds the caught signals off while the record and the file disagree.
struct signal_block {
  sigset_t previous;
  signal_block() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int s : caught_signals) sigaddset(&blocked, s);
    ::sigprocmask(SIG_BLOCK, &blocked, &previous);
  }
  ~signal_block() { ::sigprocmask(SIG_SETMASK, &previous, nullptr); }
  signal_block(const signal_block&) = delete;
  signal_block& operator=(const signal_block&) = delete;
};

void install_handlers(scene_target& target) {
  struct sigaction action {};
  action.sa_handler = remove_temp_and_reraise;
  sigemptyset(&action.sa_mask);
  for (int s : caught_signals) sigaddset(&action.sa_mask, s);
  for (size_t i = 0; i < std::size(caught_signals); ++i) {
    ::sigaction(caught_signals[i], nullptr, &target.previous_actions[i]);
    // A signal the caller chose to ignore (nohup, a background job) stays
    // ignored.
    if (target.previous_actions[i].sa_handler == SIG_IGN) continue;
    ::sigaction(caught_signals[i], &action, nullptr);
  }
  target.handlers_installed = true;
}

void restore_handlers(scene_target& target) {
  if (!target.handlers_installed) return;
  for (size_t i = 0; i < std::size(caught_signals); ++i) {
    ::sigaction(caught_signals[i], &target.previous_actions[i], nullptr);
  }
  target.handlers_installed = false;
}

// Unlinks the temporary file and forgets it, out of reach of the handler.
void drop_temp(scene_target& target) {
  signal_block block;
  ::unlink(target.temp_path.c_str());
  pending_temp_recorded = 0;
  restore_handlers(target);
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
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

// Creates the temporary file beside final_path. The kernel applies the umask
// to 0666, which is what a plain create of the scene file would give.
int create_temp(scene_target& target) {
  const std::string directory = directory_of(target.final_path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    target.temp_path = directory + "/.quiltra-" + std::to_string(::getpid()) + "-" +
                       std::to_string(attempt) + ".tmp";
    if (target.temp_path.size() >= sizeof pending_temp_path) return -1;
    signal_block block;
    const int fd = ::open(target.temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      std::memcpy(pending_temp_path, target.temp_path.c_str(), target.temp_path.size() + 1);
      pending_temp_recorded = 1;
      install_handlers(target);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

bool open_scene_target(scene_target& target, const char* name) {
  const size_t name_length = std::strlen(name);
  if (name_length == 0 || name[name_length - 1] == '/') return false;

  struct stat info;
  if (::stat(name, &info) == 0) {
    if (S_ISDIR(info.st_mode)) return false;
    if (!S_ISREG(info.st_mode)) {
      // A device or a FIFO: renaming onto it would destroy the node itself.
      target.direct = true;
      target.file = std::fopen(name, "w");
      return target.file != nullptr;
    }
  } else if (errno != ENOENT) {
    return false;
  }

  target.final_path = name;
  bool exists = false;
  if (!follow_links(target.final_path, info, exists)) return false;
  if (exists && !S_ISREG(info.st_mode)) return false;  // changed under our feet

  if (exists) {
    // The rename would replace a file we may not write: refuse it now, as
    // the plain open would have, without truncating anything.
    const int probe = ::open(target.final_path.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) return false;
    ::close(probe);
  }

  const int fd = create_temp(target);
  if (fd < 0) return false;
  // An existing scene file keeps its mode.
  if ((exists && ::fchmod(fd, info.st_mode & 07777) != 0) ||
      (target.file = ::fdopen(fd, "w")) == nullptr) {
    ::close(fd);
    drop_temp(target);
    return false;
  }
  return true;
}

bool commit_scene_target(scene_target& target, scene_output& out) {
  bool written = flush_scene_output(out);
  written = std::fflush(target.file) == 0 && written;
  if (!target.direct) written = ::fsync(::fileno(target.file)) == 0 && written;
  written = std::fclose(target.file) == 0 && written;
  target.file = nullptr;
  if (target.direct) return written;

  signal_block block;
  if (written && ::rename(target.temp_path.c_str(), target.final_path.c_str()) == 0) {
    pending_temp_recorded = 0;
    restore_handlers(target);
    return true;
  }
  drop_temp(target);
  return false;
}

void discard_scene_target(scene_target& target) {
  if (target.file != nullptr) std::fclose(target.file);
  target.file = nullptr;
  if (!target.direct) drop_temp(target);
}

}  // namespace quiltra
