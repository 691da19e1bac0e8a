#include "platform/framework/core/script_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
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

pid_t Spawn(int number, const std::string& path, int stdin_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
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

void RunProcess(int number, const std::string& path, const std::string& input,
                std::chrono::milliseconds timeout) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) Raise(Reason::StartFailed, number, "could not be started");
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);

  const auto deadline = Clock::now() + timeout;
  const pid_t pid = Spawn(number, path, read_end.get());
  read_end.Close();
  ::fcntl(write_end.get(), F_SETFL, ::fcntl(write_end.get(), F_GETFL) | O_NONBLOCK);
  Fd pidfd(OpenPidFd(pid));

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
    pollfd pfds[2];
    nfds_t count = 0;
    int write_slot = -1;
    if (write_end.get() >= 0) {
      write_slot = static_cast<int>(count);
      pfds[count++] = {write_end.get(), POLLOUT, 0};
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

  if (status == -1) Raise(Reason::Failed, number, "ended with an unknown status");
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) != 0)
      Raise(Reason::Failed, number,
            "failed with exit status " + std::to_string(WEXITSTATUS(status)));
    return;
  }
  if (WIFSIGNALED(status))
    Raise(Reason::Killed, number, "was ended by signal " + std::to_string(WTERMSIG(status)));
  Raise(Reason::Failed, number, "ended abnormally");
}

}  // namespace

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
