// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver/console.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace quiltra {

namespace {

// Writes text to the stream's descriptor at once, so nothing is left in a
// buffer for the exit to flush. A console whose reader has gone gives EPIPE
// here, and the SIGPIPE of that write is taken back: messages are not the
// conversion, and a lost console must not end or fail it.
void write_console(std::FILE* file, std::string_view text) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  sigset_t pending;
  sigpending(&pending);
  const bool already_pending = sigismember(&pending, SIGPIPE) == 1;

  bool broken = std::fflush(file) != 0 && errno == EPIPE;
  const int fd = ::fileno(file);
  for (size_t done = 0; fd >= 0 && done < text.size();) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      broken = broken || errno == EPIPE;
      break;
    }
    done += static_cast<size_t>(wrote);
  }
  if (broken && !already_pending) {
    const struct timespec no_wait {};
    while (::sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void print(const console& out, std::string_view text) {
  if (out.file != nullptr) {
    write_console(out.file, text);
  } else if (out.memory != nullptr) {
    out.memory->append(text);
  }
}

}  // namespace quiltra
