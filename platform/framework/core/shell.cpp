#include "platform/framework/core/shell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace fw {

namespace {

using Clock = std::chrono::steady_clock;

Shell::Hook& CurrentHook() {
  static Shell::Hook hook;
  return hook;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Reaps the child without blocking; true once it has ended.
bool Reaped(pid_t pid, int& status) {
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r == 0) return false;
    if (errno == EINTR) continue;
    status = -1;  // ECHILD: someone else reaped it; its status is unknown.
    return true;
  }
}

void KillAndReap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Reads what the pipe holds now, up to `limit` bytes in all, without blocking. Closes
// the pipe at end of file. False when the output went past `limit`.
bool ReadOutput(Fd& fd, std::string& output, std::size_t limit, std::size_t most) {
  char buffer[4096];
  while (fd.get() >= 0 && most > 0) {
    ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, most));
    if (n > 0) {
      const auto got = static_cast<std::size_t>(n);
      most -= got;
      if (output.size() + got > limit) {
        output.append(buffer, limit - output.size());
        return false;
      }
      output.append(buffer, got);
    } else if (n == 0) {
      fd.Close();
    } else if (errno == EINTR) {
      continue;
    } else {
      if (errno != EAGAIN) fd.Close();
      break;
    }
  }
  return true;
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& argv, int out_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDERR_FILENO);
  // Descriptors opened elsewhere without close-on-exec stay here.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Its own process group, so a timeout ends whatever it started too; and a clean
  // signal state whatever this program blocks or ignores.
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &all);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

}  // namespace

std::optional<std::string> FindProgramOnPath(const std::string& name,
                                             const std::string& path_list) {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path_list.find(':', start);
    const std::string folder =
        path_list.substr(start, end == std::string::npos ? end : end - start);
    if (!folder.empty() && folder.front() == '/') {
      std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (end == std::string::npos) return std::nullopt;
    start = end + 1;
  }
}

std::optional<std::string> FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  return FindProgramOnPath(name, path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
}

void Shell::SetHook(Hook hook) { CurrentHook() = std::move(hook); }

ShellResult Shell::Execute(const std::vector<std::string>& argv, const ShellOptions& options) {
  if (CurrentHook()) return CurrentHook()(argv);

  ShellResult result;
  if (argv.empty() || argv[0].empty()) return result;
  std::string program = argv[0];
  if (program.find('/') == std::string::npos) {
    auto found = FindProgram(program);
    if (!found) return result;
    program = *found;
  }

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return result;
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);
  ::fcntl(read_end.get(), F_SETFL, ::fcntl(read_end.get(), F_GETFL) | O_NONBLOCK);

  const auto deadline = Clock::now() + options.timeout;
  const pid_t pid = Spawn(program, argv, write_end.get());
  write_end.Close();
  // glibc's posix_spawn reports a failed exec through its return value.
  if (pid < 0) return result;
  result.started = true;
  Fd pidfd(OpenPidFd(pid));

  int status = 0;
  for (;;) {
    if (Reaped(pid, status)) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      KillAndReap(pid);
      result.timed_out = true;
      return result;
    }
    pollfd pfds[2];
    nfds_t count = 0;
    int out_slot = -1;
    if (read_end.get() >= 0) {
      out_slot = static_cast<int>(count);
      pfds[count++] = {read_end.get(), POLLIN, 0};
    }
    long wait_ms = left.count() + 1;
    if (pidfd.get() >= 0) {
      pfds[count++] = {pidfd.get(), POLLIN, 0};
    } else {
      wait_ms = std::min(wait_ms, 10L);  // no process descriptor: look again shortly
    }
    int ready = ::poll(pfds, count, static_cast<int>(std::min(wait_ms, 1000000L)));
    if (ready < 0 && errno != EINTR) {
      KillAndReap(pid);
      return result;
    }
    if (ready > 0 && out_slot >= 0 && pfds[out_slot].revents != 0 &&
        !ReadOutput(read_end, result.output, options.max_output, 64 * 1024)) {
      KillAndReap(pid);
      result.output_cut = true;
      return result;
    }
  }
  // Once it has ended, everything it wrote is in the pipe; only that much is read, as
  // something it left running may still hold the pipe open.
  int pending = 0;
  if (read_end.get() >= 0 && ::ioctl(read_end.get(), FIONREAD, &pending) == 0 && pending > 0 &&
      !ReadOutput(read_end, result.output, options.max_output, static_cast<std::size_t>(pending))) {
    result.output_cut = true;
    return result;
  }
  if (status != -1 && WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  return result;
}

}  // namespace fw
