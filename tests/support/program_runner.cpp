// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

namespace quiltra_test {

namespace fs = std::filesystem;

// Runs a program under test in a child process and reports its console output, exit code or
// signal, CPU time and peak memory. The child_process constructor forks and applies the options in
// the child before execv; finish then drains the pipe and reaps the child. scratch_dir supplies a
// directory that is removed afterwards, and paused_run holds the program at a FIFO so that a test
// can look at its temporary files midway. There the order is wait_for_temp, then feed, then
// finish. refuse_unnamed_files is called in the child and lasts through execv.
bool refuse_unnamed_files() {
#if defined(__x86_64__)
  constexpr uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr uint32_t arch = AUDIT_ARCH_AARCH64;
#else
  constexpr uint32_t arch = 0;
#endif
  // On another architecture no filter is installed, and the child gives up with exit code 126.
  if (arch == 0) return false;
  // open(2) (where the system has it) takes the flags as its second
  // argument, openat(2) as its third; the flag is O_TMPFILE without
  // O_DIRECTORY. The low half of each argument comes first.
  constexpr uint32_t tmpfile_bit = O_TMPFILE & ~O_DIRECTORY;
#ifdef __NR_open
  constexpr uint32_t open_number = __NR_open;
#else
  constexpr uint32_t open_number = __NR_openat;
#endif
  // Jump counts are instructions to skip. A foreign architecture or any other call is allowed at
  // once; openat jumps to load its third argument and open its second, and both meet at the flag
  // test. Only a set flag leads to EOPNOTSUPP, the answer of a file system without unnamed files.
  // Adding or removing an instruction means recounting the jumps that cross it.
  struct sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, open_number, 3, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JA, 1, 0, 0),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[1])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, tmpfile_bit, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const struct sock_fprog filter {
    static_cast<unsigned short>(sizeof program / sizeof program[0]), program
  };
  // no_new_privs has to come first, as the kernel otherwise refuses a filter from an unprivileged
  // process.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

child_process::child_process(const std::vector<std::string>& arguments,
                             const std::string& directory, const child_options& options) {
  // The pointers borrow the caller's strings; execv takes them as non-const but does not change
  // them.
  std::vector<char*> argv{const_cast<char*>(options.program)};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  if (::pipe(fds) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    // The pipe's ends are closed before this, as one of them may itself be number 3. dup2 gives a
    // copy that stays open over execv, but does nothing when both numbers are equal, so there the
    // close-on-exec flag is cleared by hand.
    if (options.descriptor_3 >= 0) {
      if (options.descriptor_3 != 3) {
        ::dup2(options.descriptor_3, 3);
      } else {
        ::fcntl(3, F_SETFD, 0);
      }
    }
    ::umask(options.umask_value);
    // The test runner may ignore or block signals; the program gets every
    // one with its default action, as from a shell.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals stay ignored over execv, so each is reset here. SIGKILL and SIGSTOP cannot
    // be changed.
    for (int s = 1; s < NSIG; ++s) {
      if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
    }
    // Signals that dump core must not leave cores in the scratch directory.
    const struct rlimit no_core {};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // Infinity leaves the inherited limit alone. A step that fails ends the child with 126, and a
    // failed execv with 127; _exit keeps the copied test runner from running its exit handlers or
    // flushing its buffers twice.
    if (options.file_size_limit != RLIM_INFINITY) {
      const struct rlimit limit { options.file_size_limit, options.file_size_limit };
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    if (options.address_space_limit != RLIM_INFINITY) {
      const struct rlimit limit { options.address_space_limit, options.address_space_limit };
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    // Groups go first and the user last, because after setuid the process no longer has the right
    // to change its groups.
    if (options.as_nobody &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(126);
    }
    // This comes after the change of user, so that user must be able to enter the directory.
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    if (options.unnamed_files_refused && !refuse_unnamed_files()) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // With no reader left, a write to standard output raises SIGPIPE, whose default action was
  // restored above.
  if (options.console_closed) {
    ::close(fds[0]);  // the reader of the console is gone from the start
  } else {
    stdout_fd_ = fds[0];
  }
}

child_process::~child_process() {
  // finish sets pid_ to -1, so only a child nobody has waited for is killed. The test also matters
  // because kill with -1 would signal every process it may reach.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    finish();
  }
}

outcome child_process::finish() {
  outcome result;
  char buffer[4096];
  // Reads to the end before waiting: a program that fills the pipe would otherwise block and never
  // exit. The end comes only when every copy of the write end is closed, including any held by the
  // program's own children.
  for (ssize_t got; stdout_fd_ >= 0 && (got = ::read(stdout_fd_, buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    result.console.append(buffer, static_cast<size_t>(got));
  }
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
  stdout_fd_ = -1;
  int status = 0;
  struct rusage usage {};
  // wait4 rather than waitpid, since it also gives the resource usage of this one child.
  while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // Only one of the two applies; the other field keeps its default.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal_number = WTERMSIG(status);
  result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // Linux counts ru_maxrss in KiB already.
  result.peak_kib = usage.ru_maxrss;
  return result;
}

outcome run_program(const std::vector<std::string>& arguments, const std::string& directory,
                    const child_options& options) {
  child_process child(arguments, directory, options);
  return child.finish();
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void write_file(const std::string& path, const bytes& data) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(data.data()),
             static_cast<std::streamsize>(data.size()));
}

scratch_dir::scratch_dir(const std::string& prefix, const std::string& parent) {
  const fs::path folder = parent.empty() ? fs::temp_directory_path() : fs::path(parent);
  std::string pattern = (folder / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the X's in pattern itself. On failure dir_ stays empty, which the destructor
  // takes as nothing to remove.
  if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
}

scratch_dir::~scratch_dir() {
  if (dir_.empty()) return;
  // A test may have taken its own rights on the directory away.
  std::error_code ignored;
  // The error_code forms keep a failed clean-up from throwing out of the destructor.
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(dir_, ignored);
}

void scratch_dir::write(const std::string& name, const bytes& data) const {
  write_file(path(name), data);
}

void scratch_dir::write(const std::string& name, const std::string& text) const {
  write(name, bytes(text.begin(), text.end()));
}

std::string scratch_dir::read(const std::string& name) const { return read_file(path(name)); }

// lstat looks at a symbolic link itself, not its target. A name that does not exist gives 0, as
// info starts zeroed.
mode_t scratch_dir::mode_of(const std::string& name) const {
  struct stat info {};
  ::lstat(path(name).c_str(), &info);
  return info.st_mode & 07777;
}

names scratch_dir::entries(const std::string& sub) const {
  names found;
  for (const auto& entry : fs::directory_iterator(sub.empty() ? dir_ : path(sub))) {
    found.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets tests compare whole lists.
  std::sort(found.begin(), found.end());
  return found;
}

names scratch_dir::temporary_files(const std::string& sub) const {
  names found;
  for (const std::string& name : entries(sub)) {
    // Looking for the last match at position 0 only is a test for the prefix.
    if (name.rfind(".quiltra-", 0) == 0) found.push_back(name);
  }
  return found;
}

outcome scratch_dir::run(const std::vector<std::string>& arguments,
                         const child_options& options) const {
  return run_program(arguments, dir_, options);
}

paused_run::paused_run(const scratch_dir& directory, const std::string& fifo,
                       const std::vector<std::string>& arguments, const child_options& options,
                       const std::function<void(pid_t)>& on_start)
    : directory_(directory) {
  ::signal(SIGPIPE, SIG_IGN);  // a child that ends early must not end the test
  // Without the FIFO no child is started, and finish then returns a default outcome.
  if (::mkfifo(directory.path(fifo).c_str(), 0600) != 0) return;
  child_ = std::make_unique<child_process>(arguments, directory.dir(), options);
  // Called before the FIFO has a writer, so a program that opens it in the usual blocking way is
  // still held there.
  if (on_start) on_start(child_->pid());
  // The program opens the GIF first: wait for it there, without hanging
  // should it never come.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // A non-blocking open for writing fails with ENXIO while nobody has the FIFO open for reading,
    // so this polls until the program arrives, for 20 seconds at most.
    gif_fd_ = ::open(directory.path(fifo).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (gif_fd_ >= 0 || errno != ENXIO) break;
    siginfo_t ended{};
    const id_t pid = static_cast<id_t>(child_->pid());
    // WNOWAIT leaves an ended child to be reaped by finish. With WNOHANG, si_pid stays 0 while the
    // child is still running.
    if (::waitid(P_PID, pid, &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0) {
      break;  // the program ended before it opened the GIF
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Otherwise a write to a full FIFO would fail instead of waiting for the program to read on.
  if (gif_fd_ >= 0) ::fcntl(gif_fd_, F_SETFL, 0);  // blocking writes from here on
}

paused_run::~paused_run() {
  if (gif_fd_ >= 0) ::close(gif_fd_);
}

// A named temporary file wins. Failing that, the result is a path such as /proc/50/fd/4, through
// which the nameless file can still be opened while the program holds it. An empty string means
// neither was found.
std::string temp_file_of(const scratch_dir& directory, pid_t pid, const std::string& sub) {
  const std::string folder = sub.empty() ? directory.dir() : directory.path(sub);
  const names named = directory.temporary_files(sub);
  if (!named.empty()) return folder + "/" + named.front();
  // A file without a name shows among the program's descriptors as
  // "<folder>/#<inode> (deleted)".
  const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code failed;
  for (const auto& entry : fs::directory_iterator(descriptors, failed)) {
    const std::string target = fs::read_symlink(entry.path(), failed).string();
    // A descriptor may be closed between the listing and the reading of its link; such an entry is
    // passed over.
    if (!failed && target.starts_with(folder + "/#") && target.ends_with(" (deleted)")) {
      return entry.path().string();
    }
  }
  return "";
}

// Returns an empty string at once when the FIFO is not open, so call it before feed or finish.
std::string paused_run::wait_for_temp(const std::string& sub) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (gif_fd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
    const std::string found = temp_file_of(directory_, pid(), sub);
    if (!found.empty()) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return "";
}

// Leaves the FIFO open, so the program waits for more. A write may take only part of the data,
// hence the loop; if the program has gone, the write fails, SIGPIPE being ignored, and the rest is
// dropped.
void paused_run::feed_part(const bytes& data) {
  for (size_t done = 0; gif_fd_ >= 0 && done < data.size();) {
    const ssize_t wrote = ::write(gif_fd_, data.data() + done, data.size() - done);
    if (wrote <= 0) break;
    done += static_cast<size_t>(wrote);
  }
}

void paused_run::feed(const bytes& data) {
  feed_part(data);
  // Closing the only write end is what shows the program the end of the GIF.
  if (gif_fd_ >= 0) ::close(gif_fd_);
  gif_fd_ = -1;
}

outcome paused_run::finish() {
  // Must come before the wait: a program still reading the GIF would never see its end, and both
  // sides would hang.
  if (gif_fd_ >= 0) ::close(gif_fd_);
  gif_fd_ = -1;
  return child_ ? child_->finish() : outcome{};
}

}  // namespace quiltra_test
