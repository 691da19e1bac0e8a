#include "resources/scripts/launch/system.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <ostream>
#include <string_view>

#include "platform/framework/core/shell.h"
#include "resources/scripts/launch/exec_file.h"

namespace launchscript {

namespace {

constexpr int kWriterStepMs = 50;

struct rlimit g_core_limit {};
bool g_core_limit_saved = false;

// Writes all of `bytes` to a non-blocking descriptor before `deadline`; false when the
// write failed or the reader took too long.
bool WriteAllBefore(int fd, std::string_view bytes, long deadline) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      const long left = deadline - MonotonicMs();
      if (left <= 0) return false;
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
      continue;
    }
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// In a child: standard streams to /dev/null, every other inherited descriptor
// closed at exec, default signal handling.
void PrepareChild() {
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (null > 2) close(null);
  }
  syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
}

void SleepMs(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// Forks twice so that the grandchild runs in its own session and is nobody's child
// here. Returns 0 in the grandchild, the (reaped) first child's pid in the caller, -1
// on failure.
pid_t ForkDetached(int report_fd) {
  pid_t first = fork();
  if (first < 0) return -1;
  if (first == 0) {
    setsid();
    pid_t second = fork();
    if (second < 0) {
      int e = errno;
      if (report_fd >= 0) (void)!write(report_fd, &e, sizeof e);
      _exit(1);
    }
    if (second > 0) _exit(0);
    return 0;
  }
  int status = 0;
  while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
  }
  return first;
}

}  // namespace

void RestoreCoreLimit() {
  if (g_core_limit_saved) setrlimit(RLIMIT_CORE, &g_core_limit);
}

std::vector<char*> CArgv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

long MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

std::vector<std::string> ReadProgramLines(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return {};
  }
  if (pid == 0) {
    PrepareChild();
    RestoreCoreLimit();
    dup2(out[1], 1);
    auto cargv = CArgv(argv);
    execv(cargv[0], cargv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

namespace {

// Room for a program's arguments: the system's limit less this environment, which the
// client inherits, and a margin for what a terminal adds to it.
std::size_t ExecBudget() {
  long arg_max = sysconf(_SC_ARG_MAX);
  if (arg_max <= 0) return 0;
  std::size_t used = 64u << 10;
  for (char** e = environ; *e; ++e) used += std::strlen(*e) + 1 + sizeof(char*);
  return static_cast<std::size_t>(arg_max) > used ? static_cast<std::size_t>(arg_max) - used : 1;
}

}  // namespace

SystemAccess RealSystem() {
  const char* path = std::getenv("PATH");
  std::string path_list = path ? path : "/usr/local/bin:/usr/bin:/bin";
  return {[path_list](const std::string& name) { return fw::FindProgramOnPath(name, path_list); },
          ReadProgramLines,
          [](const std::string& path) -> std::optional<std::string> {
            char resolved[PATH_MAX];
            if (!realpath(path.c_str(), resolved)) return std::nullopt;
            return std::string(resolved);
          },
          ExecBudget()};
}

namespace {

std::string CannotStart(const std::vector<std::string>& argv, int exec_errno) {
  return "cannot start " + argv.front() + ": " + std::strerror(exec_errno);
}

// Starts argv with its standard streams on /dev/null in a session of its own: a child of
// this script when `watched`, so that its end can be seen, else nobody's child here.
// Returns its pid (when not watched, the reaped first child's), or -1 with the reason in
// *error; *exec_errno is the errno of a failed exec, else 0.
pid_t StartProgram(const std::vector<std::string>& argv, bool watched, int* exec_errno,
                   std::string* error) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return -1;
  }
  const pid_t pid = watched ? fork() : ForkDetached(report[1]);
  if (pid == 0) {
    if (watched) setsid();
    close(report[0]);
    PrepareChild();
    RestoreCoreLimit();
    auto cargv = CArgv(argv);
    execv(cargv[0], cargv.data());
    int e = errno;
    (void)!write(report[1], &e, sizeof e);
    _exit(127);
  }
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    *error = std::string("cannot fork: ") + std::strerror(errno);
    return -1;
  }
  *exec_errno = 0;
  if (!ExecFailed(report[0], exec_errno)) *exec_errno = 0;
  return pid;
}

}  // namespace

bool SpawnDetached(const std::vector<std::string>& argv, std::string* error) {
  int exec_errno = 0;
  if (StartProgram(argv, false, &exec_errno, error) < 0) return false;
  if (exec_errno == 0) return true;
  *error = CannotStart(argv, exec_errno);
  return false;
}

bool SpawnOpener(const std::vector<std::string>& argv, const std::string& what, int patience_ms,
                 std::string* error) {
  int exec_errno = 0;
  const pid_t pid = StartProgram(argv, true, &exec_errno, error);
  if (pid < 0) return false;
  if (exec_errno != 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    *error = CannotStart(argv, exec_errno);
    return false;
  }
  const std::string name = argv.front().substr(argv.front().rfind('/') + 1);
  const long deadline = MonotonicMs() + patience_ms;
  for (;;) {
    int status = 0;
    pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended < 0 && errno == EINTR) continue;
    if (ended == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
      *error = WIFEXITED(status)
                   ? fw::DescribeOpenerFailure(WEXITSTATUS(status), what)
                   : name + " was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
                         strsignal(WTERMSIG(status)) + ")";
      return false;
    }
    // Still running: the program it started is its own child.
    if (ended < 0 || MonotonicMs() >= deadline) return true;
    SleepMs(10);
  }
}

bool ExecFailed(int report_fd, int* child_errno) {
  // The pipe closes on a successful exec, so this read ends at once either way.
  int e = 0;
  ssize_t n;
  do {
    n = read(report_fd, &e, sizeof e);
  } while (n < 0 && errno == EINTR);
  close(report_fd);
  if (n != static_cast<ssize_t>(sizeof e)) return false;
  *child_errno = e;
  return true;
}

pid_t ForkClient(const std::vector<std::string>& argv, const std::function<int()>& prepare,
                 std::ostream& err) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    err << kMessagePrefix << "cannot make a pipe: " << std::strerror(errno) << "\n";
    return -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    RestoreCoreLimit();
    int e = prepare();
    if (e == 0) {
      auto cargv = CArgv(argv);
      execv(cargv[0], cargv.data());
      e = errno;
    }
    (void)!write(report[1], &e, sizeof e);
    _exit(127);
  }
  close(report[1]);
  if (pid < 0) {
    err << kMessagePrefix << "cannot fork: " << std::strerror(errno) << "\n";
    close(report[0]);
    return -1;
  }
  int exec_errno = 0;
  if (!ExecFailed(report[0], &exec_errno)) return pid;
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  err << kMessagePrefix << CannotStart(argv, exec_errno) << "\n";
  return -1;
}

void KeepSecretsFromDumps() {
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  if (getrlimit(RLIMIT_CORE, &g_core_limit) == 0) {
    g_core_limit_saved = true;
    struct rlimit none {
      0, 0
    };
    setrlimit(RLIMIT_CORE, &none);
  }
}

std::optional<std::string> OwnExecutable() {
  std::string path(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return std::nullopt;
  path.resize(static_cast<std::size_t>(n));
  if (path.front() != '/') return std::nullopt;
  return path;
}

LaunchFolder::~LaunchFolder() { Discard(); }

bool LaunchFolder::Create(std::string* error) {
  std::string base;
  for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(var);
    struct stat st {};
    if (value && value[0] == '/' && IsPlainPath(value) && stat(value, &st) == 0 &&
        S_ISDIR(st.st_mode)) {
      base = value;
      break;
    }
  }
  if (base.empty()) base = "/tmp";
  std::string templ = base + "/portulan-launch-XXXXXX";
  if (!mkdtemp(templ.data())) {
    *error = "cannot make a private folder in " + base + ": " + std::strerror(errno);
    return false;
  }
  dir_ = templ;
  // mkdtemp's mode passes through the umask; the exec mode wants exactly 0700.
  chmod(dir_.c_str(), 0700);
  return true;
}

bool LaunchFolder::LinkScript(const std::string& target, std::string* error) {
  std::string path = dir_ + "/" + kScriptLinkName;
  if (symlink(target.c_str(), path.c_str()) != 0) {
    *error = std::string("cannot link the launch script: ") + std::strerror(errno);
    return false;
  }
  link_ = path;
  return true;
}

bool LaunchFolder::WriteExecFile(const std::string& bytes, std::string* error) {
  std::string path = dir_ + "/argv";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot write the command for the terminal: " + std::string(std::strerror(errno));
    return false;
  }
  argv_ = path;
  fchmod(fd, 0600);
  const bool written = WriteAll(fd, bytes);
  if (close(fd) != 0 || !written) {
    *error = "cannot write the command for the terminal";
    return false;
  }
  return true;
}

bool LaunchFolder::MakePasswordPipe(std::string* error) {
  std::string path = dir_ + "/" + kPasswordPipeName;
  if (mkfifo(path.c_str(), 0600) != 0) {
    *error = std::string("cannot make a pipe for the password: ") + std::strerror(errno);
    return false;
  }
  fifo_ = path;
  return true;
}

namespace {

// Forks the detached copy of this process that outlives the script to look after the
// folder. It never execs, so in it the inherited descriptors are closed outright. -1 with
// the reason in *error.
pid_t ForkKeeper(std::string* error) {
  const pid_t pid = ForkDetached(-1);
  if (pid < 0) {
    *error = std::string("cannot fork: ") + std::strerror(errno);
  } else if (pid == 0) {
    PrepareChild();
    syscall(SYS_close_range, 3U, ~0U, 0U);
  }
  return pid;
}

}  // namespace

bool LaunchFolder::ServePassword(std::string* password, std::string* error, int patience_ms) {
  const pid_t pid = ForkKeeper(error);
  if (pid < 0) return false;
  if (pid > 0) {
    WipeText(*password);
    return true;
  }

  // The writer: a copy of this process, so the password is in no argv or environment.
  signal(SIGPIPE, SIG_IGN);
  // One deadline for waiting and writing: a reader that never reads cannot keep the
  // password here.
  const long deadline = MonotonicMs() + patience_ms;
  int fd = -1;
  while (MonotonicMs() < deadline) {
    fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != ENXIO) break;  // ENXIO: no reader yet
    SleepMs(kWriterStepMs);
  }
  if (fd >= 0) {
    if (WriteAllBefore(fd, *password, deadline)) WriteAllBefore(fd, "\n", deadline);
    close(fd);
  }
  WipeText(*password);
  unlink(fifo_.c_str());
  // No reader ever came: the terminal never ran its command, which would now fail.
  if (fd < 0) {
    if (!argv_.empty()) unlink(argv_.c_str());
    if (!link_.empty()) unlink(link_.c_str());
  }
  rmdir(dir_.c_str());
  _exit(0);
}

bool LaunchFolder::RemoveIfNotTaken(std::string* error, int patience_ms) {
  const pid_t pid = ForkKeeper(error);
  if (pid != 0) return pid > 0;

  const long deadline = MonotonicMs() + patience_ms;
  struct stat st {};
  while (MonotonicMs() < deadline) {
    // The exec mode removes the plan as it reads it, and the folder with it.
    if (lstat(argv_.c_str(), &st) != 0) _exit(0);
    SleepMs(kWriterStepMs);
  }
  // The terminal never ran its command, which would now fail.
  Discard();
  _exit(0);
}

void LaunchFolder::Release() {
  dir_.clear();
  argv_.clear();
  fifo_.clear();
  link_.clear();
}

void LaunchFolder::Discard() {
  if (!argv_.empty()) unlink(argv_.c_str());
  if (!link_.empty()) unlink(link_.c_str());
  if (!fifo_.empty()) unlink(fifo_.c_str());
  if (!dir_.empty()) rmdir(dir_.c_str());
  Release();
}

}  // namespace launchscript
