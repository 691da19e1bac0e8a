#include "platform/framework/core/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

extern char** environ;

namespace fw::detail {
namespace {

using Clock = std::chrono::steady_clock;

// How much is read from the output pipe in one go before the loop looks at the child
// and the clock again.
constexpr std::size_t kReadStep = 64 * 1024;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The kept part of the captured output, or what was handed to a sink. A tail keeps
// memory below 2 * keep.
class Capture {
 public:
  Capture(std::size_t keep, KeepPart part, const std::function<bool(std::string_view)>& sink)
      : keep_(keep), part_(sink ? KeepPart::kHead : part), sink_(sink) {}

  // False when a head went past `keep`, or the sink refused: the child is to be stopped.
  bool Append(const char* data, std::size_t size) {
    if (sink_) {
      const std::size_t take = std::min(size, keep_ - handed_);
      handed_ += take;
      if (take > 0 && !sink_(std::string_view(data, take))) {
        cut_ = true;
        return false;
      }
      cut_ = take < size;
      return !cut_;
    }
    if (part_ == KeepPart::kHead) {
      if (text_.size() + size > keep_) {
        text_.append(data, keep_ - text_.size());
        cut_ = true;
        return false;
      }
      text_.append(data, size);
      return true;
    }
    text_.append(data, size);
    if (text_.size() > 2 * keep_) {
      text_.erase(0, text_.size() - keep_);
      cut_ = true;
    }
    return true;
  }

  void MoveTo(ChildResult& result) {
    if (part_ == KeepPart::kTail && text_.size() > keep_) {
      text_.erase(0, text_.size() - keep_);
      cut_ = true;
    }
    result.captured = std::move(text_);
    result.cut = cut_;
  }

 private:
  std::size_t keep_;
  KeepPart part_;
  const std::function<bool(std::string_view)>& sink_;
  std::size_t handed_ = 0;
  std::string text_;
  bool cut_ = false;
};

// Writes to a pipe whose reader may be gone without letting SIGPIPE end the program:
// the signal is blocked in this thread for the write and a SIGPIPE the write raised
// is taken off the pending set again.
ssize_t WriteWithoutSigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_set, old_set, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigemptyset(&pending);
  sigpending(&pending);
  const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  ssize_t n = ::write(fd, data, size);
  const int saved_errno = errno;
  if (n < 0 && saved_errno == EPIPE && !already_pending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  errno = saved_errno;
  return n;
}

// posix_spawn's result; `pid` is set on success.
int Spawn(const std::string& program, const std::vector<std::string>& argv,
          const ChildOptions& options, int stdin_fd, int capture_fd, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  if (stdin_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (options.capture_stdout) posix_spawn_file_actions_adddup2(&actions, capture_fd, STDOUT_FILENO);
  if (options.capture_stderr) {
    posix_spawn_file_actions_adddup2(&actions, capture_fd, STDERR_FILENO);
  } else if (options.discard_stderr) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // Descriptors opened elsewhere without close-on-exec stay here.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t empty, defaults;
  sigemptyset(&empty);
  if (options.default_signals.empty()) {
    sigfillset(&defaults);
  } else {
    sigemptyset(&defaults);
    for (int sig : options.default_signals) sigaddset(&defaults, sig);
  }
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // glibc's posix_spawn reports a failed exec through its return value.
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc;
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

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Reads what the pipe holds now, up to `most` bytes, without blocking. Closes the pipe
// at end of file, so that poll() does not keep reporting it. False when a head went
// past its limit.
bool ReadOutput(Fd& fd, Capture& capture, std::size_t most) {
  char buffer[4096];
  while (fd.get() >= 0 && most > 0) {
    ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, most));
    if (n > 0) {
      const auto got = static_cast<std::size_t>(n);
      most -= got;
      if (!capture.Append(buffer, got)) return false;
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

}  // namespace

ChildResult RunChild(const std::string& program, const std::vector<std::string>& argv,
                     const ChildOptions& options) {
  ChildResult result;
  int fds[2];
  Fd input_read, input_write;
  if (options.input) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return result;
    input_read.Reset(fds[0]);
    input_write.Reset(fds[1]);
  }
  // Close-on-exec here too: only the child's own descriptors 1 and 2 hold the write
  // end, and the runner never waits for it to close.
  Fd output_read, output_write;
  if (options.capture_stdout || options.capture_stderr) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return result;
    output_read.Reset(fds[0]);
    output_write.Reset(fds[1]);
    // Only this end: the child's writes may block as usual.
    ::fcntl(output_read.get(), F_SETFL, ::fcntl(output_read.get(), F_GETFL) | O_NONBLOCK);
  }

  const auto deadline = Clock::now() + options.timeout;
  pid_t pid = -1;
  result.spawn_error = Spawn(program, argv, options, input_read.get(), output_write.get(), pid);
  input_read.Close();
  output_write.Close();
  if (result.spawn_error != 0) return result;
  result.started = true;
  if (input_write.get() >= 0) {
    ::fcntl(input_write.get(), F_SETFL, ::fcntl(input_write.get(), F_GETFL) | O_NONBLOCK);
  }
  Fd pidfd(OpenPidFd(pid));

  Capture capture(options.keep, options.keep_part, options.sink);
  const std::string no_input;
  const std::string& input = options.input ? *options.input : no_input;
  std::size_t written = 0;
  if (input.empty()) input_write.Close();
  int status = 0;
  for (;;) {
    if (Reaped(pid, status)) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      KillAndReap(pid);
      result.timed_out = true;
      capture.MoveTo(result);
      return result;
    }
    pollfd pfds[3];
    nfds_t count = 0;
    int write_slot = -1;
    int read_slot = -1;
    if (input_write.get() >= 0) {
      write_slot = static_cast<int>(count);
      pfds[count++] = {input_write.get(), POLLOUT, 0};
    }
    if (output_read.get() >= 0) {
      read_slot = static_cast<int>(count);
      pfds[count++] = {output_read.get(), POLLIN, 0};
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
      result.watch_failed = true;
      capture.MoveTo(result);
      return result;
    }
    if (ready > 0 && read_slot >= 0 && pfds[read_slot].revents != 0 &&
        !ReadOutput(output_read, capture, kReadStep)) {
      KillAndReap(pid);
      capture.MoveTo(result);
      return result;
    }
    if (ready > 0 && write_slot >= 0 && pfds[write_slot].revents != 0) {
      ssize_t n =
          WriteWithoutSigpipe(input_write.get(), input.data() + written, input.size() - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
        if (written == input.size()) input_write.Close();
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        // The child closed its input without reading all of it; that is its choice.
        input_write.Close();
      }
    }
  }
  input_write.Close();
  // Once the child has ended, everything it wrote is in the pipe. Only that much is
  // read: a process it left behind may still hold the pipe open, or keep writing.
  int pending = 0;
  if (output_read.get() >= 0 && ::ioctl(output_read.get(), FIONREAD, &pending) == 0 &&
      pending > 0) {
    ReadOutput(output_read, capture, static_cast<std::size_t>(pending));
  }
  output_read.Close();
  capture.MoveTo(result);

  if (status == -1) {
    result.status_unknown = true;
  } else if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace fw::detail
