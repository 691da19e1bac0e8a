#include "platform/framework/core/script_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>

#include "platform/framework/core/exceptions.h"
#include "platform/framework/core/folder_item.h"

extern char** environ;

namespace fw {
namespace {

using Reason = ScriptException::Reason;
using Clock = std::chrono::steady_clock;

std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}

ScriptHook& Hook() {
  static ScriptHook hook;
  return hook;
}

[[noreturn]] void Raise(Reason reason, int number, const std::string& what) {
  throw ScriptException(reason, "Script " + std::to_string(number) + " " + what);
}

// As Raise, with the reason the script gave on its standard error (if any).
[[noreturn]] void RaiseWithDetail(Reason reason, int number, const std::string& what,
                                  const std::string& detail) {
  std::string message = "Script " + std::to_string(number) + " " + what;
  if (!detail.empty()) message += ": " + detail;
  throw ScriptException(reason, message, detail);
}

// How much of the script's standard error is kept: enough for its last lines.
constexpr std::size_t kErrorKeep = 4096;
// How much is read from the error pipe in one go before the loop looks at the script
// and the clock again.
constexpr std::size_t kErrorReadStep = 64 * 1024;

// The end of the script's standard error; memory stays below 2 * kErrorKeep.
class ErrorTail {
 public:
  void Append(const char* data, std::size_t size) {
    text_.append(data, size);
    if (text_.size() > 2 * kErrorKeep) text_.erase(0, text_.size() - kErrorKeep);
  }
  std::string_view Text() const {
    std::string_view all(text_);
    if (all.size() <= kErrorKeep) return all;
    all.remove_prefix(all.size() - kErrorKeep);
    // Not from the middle of a UTF-8 character.
    while (!all.empty() && (static_cast<unsigned char>(all.front()) & 0xc0) == 0x80)
      all.remove_prefix(1);
    return all;
  }

 private:
  std::string text_;
};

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

std::string ScriptPath(int number, const ScriptOptions& options) {
  FolderItem resources = options.resources_folder.empty() ? FolderItem::ResourcesFolder()
                                                          : FolderItem(options.resources_folder);
  return resources.Child("Scripts").Child(std::to_string(number)).AbsolutePath();
}

void CheckRunnable(int number, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) Raise(Reason::NotFound, number, "was not found");
    Raise(Reason::NotExecutable, number, "cannot be examined");
  }
  if (!S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0)
    Raise(Reason::NotExecutable, number, "is not an executable file");
}

pid_t Spawn(int number, const std::string& path, int stdin_fd, int stderr_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
  // Descriptors opened elsewhere without close-on-exec stay here.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Its own process group, so a timeout ends whatever the script started too; and a
  // clean signal state whatever this program blocks or ignores.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);

  std::string arg0 = path;
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // It was there a moment ago, so ENOENT here means its interpreter is missing.
  if (rc == EACCES) Raise(Reason::NotExecutable, number, "is not executable");
  if (rc != 0) Raise(Reason::StartFailed, number, "could not be started");
  return pid;
}

// Reaps the script without blocking; true once it has ended.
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

// Reads what the error pipe holds now, up to `limit` bytes, without blocking. Closes
// the pipe at end of file, so that poll() does not keep reporting it.
void ReadErrors(Fd& fd, ErrorTail& tail, std::size_t limit) {
  char buffer[4096];
  while (fd.get() >= 0 && limit > 0) {
    ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, limit));
    if (n > 0) {
      tail.Append(buffer, static_cast<std::size_t>(n));
      limit -= static_cast<std::size_t>(n);
    } else if (n == 0) {
      fd.Close();
    } else if (errno == EINTR) {
      continue;
    } else {
      if (errno != EAGAIN) fd.Close();
      return;
    }
  }
}

// Once the script has ended, everything it wrote is in the pipe. Only that much is
// read: a process it left behind may still hold the pipe open, or keep writing.
void ReadErrorsLeftInPipe(Fd& fd, ErrorTail& tail) {
  if (fd.get() < 0) return;
  int pending = 0;
  if (::ioctl(fd.get(), FIONREAD, &pending) != 0 || pending <= 0) return;
  ReadErrors(fd, tail, static_cast<std::size_t>(pending));
}

void RunProcess(int number, const std::string& path, const std::string& input,
                std::chrono::milliseconds timeout) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) Raise(Reason::StartFailed, number, "could not be started");
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);
  // Close-on-exec here too: only the script's own descriptor 2 holds the write end, and
  // the runner never waits for it to close.
  if (::pipe2(fds, O_CLOEXEC) != 0) Raise(Reason::StartFailed, number, "could not be started");
  Fd error_read(fds[0]);
  Fd error_write(fds[1]);
  // Only this end: the script's writes to its standard error may block as usual.
  ::fcntl(error_read.get(), F_SETFL, ::fcntl(error_read.get(), F_GETFL) | O_NONBLOCK);

  const auto deadline = Clock::now() + timeout;
  const pid_t pid = Spawn(number, path, read_end.get(), error_write.get());
  read_end.Close();
  error_write.Close();
  ::fcntl(write_end.get(), F_SETFL, ::fcntl(write_end.get(), F_GETFL) | O_NONBLOCK);
  Fd pidfd(OpenPidFd(pid));

  ErrorTail errors;
  std::size_t written = 0;
  if (input.empty()) write_end.Close();
  int status = 0;
  for (;;) {
    if (Reaped(pid, status)) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      KillAndReap(pid);
      Raise(Reason::TimedOut, number, "did not finish in time and was stopped");
    }
    pollfd pfds[3];
    nfds_t count = 0;
    int write_slot = -1;
    int error_slot = -1;
    if (write_end.get() >= 0) {
      write_slot = static_cast<int>(count);
      pfds[count++] = {write_end.get(), POLLOUT, 0};
    }
    if (error_read.get() >= 0) {
      error_slot = static_cast<int>(count);
      pfds[count++] = {error_read.get(), POLLIN, 0};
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
      Raise(Reason::StartFailed, number, "could not be watched");
    }
    if (ready > 0 && error_slot >= 0 && pfds[error_slot].revents != 0) {
      ReadErrors(error_read, errors, kErrorReadStep);
    }
    if (ready > 0 && write_slot >= 0 && pfds[write_slot].revents != 0) {
      ssize_t n =
          WriteWithoutSigpipe(write_end.get(), input.data() + written, input.size() - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
        if (written == input.size()) write_end.Close();
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        // The script closed its input without reading all of it; that is its choice.
        write_end.Close();
      }
    }
  }
  write_end.Close();
  ReadErrorsLeftInPipe(error_read, errors);
  error_read.Close();
  const std::string detail = LastErrorLine(errors.Text());

  if (status == -1) RaiseWithDetail(Reason::Failed, number, "ended with an unknown status", detail);
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) != 0)
      RaiseWithDetail(Reason::Failed, number,
                      "failed with exit status " + std::to_string(WEXITSTATUS(status)), detail);
    return;
  }
  if (WIFSIGNALED(status))
    RaiseWithDetail(Reason::Killed, number,
                    "was ended by signal " + std::to_string(WTERMSIG(status)), detail);
  RaiseWithDetail(Reason::Failed, number, "ended abnormally", detail);
}

}  // namespace

std::string LastErrorLine(std::string_view error_output) {
  std::size_t end = error_output.size();
  for (;;) {
    const std::size_t newline =
        end == 0 ? std::string_view::npos : error_output.rfind('\n', end - 1);
    const std::size_t begin = newline == std::string_view::npos ? 0 : newline + 1;
    const std::string_view line = error_output.substr(begin, end - begin);
    std::string clean;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      if (c == '\t') {
        clean += ' ';
      } else if (c < 0x20 || c == 0x7f) {
        continue;
      } else if (c == 0xc2 && i + 1 < line.size() &&
                 static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
                 static_cast<unsigned char>(line[i + 1]) <= 0x9f) {
        ++i;  // a C1 control character in UTF-8
      } else {
        clean += static_cast<char>(c);
      }
    }
    const std::size_t first = clean.find_first_not_of(' ');
    if (first != std::string::npos) {
      clean = clean.substr(first, clean.find_last_not_of(' ') - first + 1);
      if (clean.size() > kScriptDetailMax) {
        std::size_t cut = kScriptDetailMax - 3;
        while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xc0) == 0x80) --cut;
        clean.resize(cut);
        clean += "...";
      }
      return clean;
    }
    if (newline == std::string_view::npos) return {};
    end = newline;
  }
}

void SetScriptHook(ScriptHook hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  Hook() = std::move(hook);
}

void RunScript(int number, const ScriptOptions& options) { RunScript(number, {}, options); }

void RunScript(int number, const std::vector<ScriptParam>& params, const ScriptOptions& options) {
  ScriptHook hook;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    hook = Hook();
  }
  if (hook) {
    hook(number, params);
    return;
  }
  if (number < 0) Raise(Reason::NotFound, number, "was not found");
  const std::string path = ScriptPath(number, options);
  CheckRunnable(number, path);
  RunProcess(number, path, EncodeScriptParams(params), options.timeout);
}

ScriptCall::ScriptCall(int number, ScriptOptions options)
    : number_(number), options_(std::move(options)) {}

void ScriptCall::AddIntegerParameter(std::int32_t value) {
  params_.push_back(ScriptParam::Int(value));
}

void ScriptCall::AddStringParameter(std::string value) {
  params_.push_back(ScriptParam::Str(std::move(value)));
}

void ScriptCall::Complete() { RunScript(number_, params_, options_); }

}  // namespace fw
