#include "support/program_runner.h"

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace quiltra_test {

namespace fs = std::filesystem;

child_process::child_process(const std::vector<std::string>& arguments,
                             const std::string& directory, const child_options& options) {
  std::vector<char*> argv{const_cast<char*>(QUILTRA_BINARY)};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  if (::pipe(fds) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    ::umask(options.umask_value);
    // The test runner may ignore or block these; the program must not.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(s, SIG_DFL);
    if (options.file_size_limit != RLIM_INFINITY) {
      const struct rlimit limit { options.file_size_limit, options.file_size_limit };
      ::signal(SIGXFSZ, SIG_IGN);  // so that the write fails instead of killing
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    if (options.address_space_limit != RLIM_INFINITY) {
      const struct rlimit limit { options.address_space_limit, options.address_space_limit };
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    if (options.as_nobody &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(126);
    }
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  stdout_fd_ = fds[0];
}

child_process::~child_process() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    finish();
  }
}

outcome child_process::finish() {
  outcome result;
  char buffer[4096];
  for (ssize_t got; (got = ::read(stdout_fd_, buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    result.console.append(buffer, static_cast<size_t>(got));
  }
  ::close(stdout_fd_);
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal_number = WTERMSIG(status);
  result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  result.peak_kib = usage.ru_maxrss;
  return result;
}

outcome run_program(const std::vector<std::string>& arguments, const std::string& directory,
                    const child_options& options) {
  child_process child(arguments, directory, options);
  return child.finish();
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void write_file(const std::string& path, const bytes& data) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(data.data()),
             static_cast<std::streamsize>(data.size()));
}

scratch_dir::scratch_dir(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
}

scratch_dir::~scratch_dir() {
  if (dir_.empty()) return;
  // A test may have taken its own rights on the directory away.
  std::error_code ignored;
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
  std::sort(found.begin(), found.end());
  return found;
}

outcome scratch_dir::run(const std::vector<std::string>& arguments,
                         const child_options& options) const {
  return run_program(arguments, dir_, options);
}

}  // namespace quiltra_test
