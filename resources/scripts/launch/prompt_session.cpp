#include "resources/scripts/launch/prompt_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "resources/scripts/launch/exec_file.h"
#include "resources/scripts/launch/launch_record.h"
#include "resources/scripts/launch/system.h"

namespace launchscript {

namespace {

volatile sig_atomic_t g_resized = 0;

void OnResize(int) { g_resized = 1; }

// Whether the client's terminal shows what is typed to it now.
bool Echoes(int master) {
  termios modes{};
  return tcgetattr(master, &modes) == 0 && (modes.c_lflag & ECHO) != 0;
}

void CopyWindowSize(int to) {
  winsize size{};
  if (ioctl(0, TIOCGWINSZ, &size) == 0) ioctl(to, TIOCSWINSZ, &size);
}

// The person's terminal in raw mode while the client's own terminal does the line
// editing and echo; its modes come back on every way out.
class RawTerminal {
 public:
  RawTerminal() {
    if (!isatty(0) || tcgetattr(0, &saved_) != 0) return;
    termios raw = saved_;
    cfmakeraw(&raw);
    raw_ = tcsetattr(0, TCSANOW, &raw) == 0;
  }
  ~RawTerminal() { Restore(); }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  void Restore() {
    if (raw_) tcsetattr(0, TCSADRAIN, &saved_);
    raw_ = false;
  }

 private:
  termios saved_{};
  bool raw_ = false;
};

// In the child: a session of its own whose controlling terminal is `slave`, with the
// person's terminal modes. Returns errno when that fails.
int BecomeClientOf(const char* slave_name, const termios* modes) {
  if (setsid() < 0) return errno;
  int slave = open(slave_name, O_RDWR);
  if (slave < 0) return errno;
  if (ioctl(slave, TIOCSCTTY, 0) < 0) return errno;
  if (modes) tcsetattr(slave, TCSANOW, modes);
  for (int fd = 0; fd < 3; ++fd) {
    if (dup2(slave, fd) < 0) return errno;
  }
  if (slave > 2) close(slave);
  return 0;
}

}  // namespace

int RunAnsweringPrompts(const std::vector<std::string>& argv, LoginTypist& typist,
                        const std::string& name, std::ostream& err) {
  const char* const prefix = kMessagePrefix;
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char slave_name[128] = {};
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, slave_name, sizeof slave_name) != 0) {
    err << prefix << "cannot make a terminal for " << name << ": " << strerror(errno) << "\n";
    if (master >= 0) close(master);
    return -1;
  }
  termios modes{};
  const bool have_modes = isatty(0) && tcgetattr(0, &modes) == 0;
  CopyWindowSize(master);
  const pid_t pid = ForkClient(
      argv, [&] { return BecomeClientOf(slave_name, have_modes ? &modes : nullptr); }, err);
  if (pid < 0) {
    close(master);
    return -1;
  }

  RawTerminal raw;
  struct sigaction resize {
  }, old_resize{};
  resize.sa_handler = OnResize;
  sigemptyset(&resize.sa_mask);
  sigaction(SIGWINCH, &resize, &old_resize);
  bool input_open = true;
  bool told = false;
  std::string last_line;  // what the client showed after its last line break
  long settle_at = 0;
  long last_moved = MonotonicMs();  // when either side last showed or typed anything
  char buf[4096];
  for (;;) {
    if (g_resized) {
      g_resized = 0;
      CopyWindowSize(master);
    }
    pollfd fds[2] = {{master, POLLIN, 0}, {input_open ? 0 : -1, POLLIN, 0}};
    long due = -1;
    if (typist.Settling()) {
      due = settle_at;
    } else if (typist.AwaitingPasswordPrompt()) {
      due = last_moved + kPasswordPromptMs;
    }
    const int timeout = due < 0 ? -1 : static_cast<int>(std::max(0L, due - MonotonicMs()));
    const int ready = poll(fds, 2, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    // Before anything new is read: a prompt that comes late, even when this process was
    // slow to look, is not the login's.
    if (typist.AwaitingPasswordPrompt() && !typist.Settling() &&
        MonotonicMs() >= last_moved + kPasswordPromptMs) {
      typist.PasswordPromptOverdue();
    }
    if (ready == 0) {
      if (!typist.Settling()) continue;
      std::string answer = typist.Settle(Echoes(master));
      if (!answer.empty()) {
        WriteAll(master, answer);
        last_moved = MonotonicMs();
      }
      WipeText(answer);
    } else if (fds[0].revents != 0) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // The client's side is closed: it has ended.
      if (n <= 0) break;
      const std::string_view shown(buf, static_cast<std::size_t>(n));
      WriteAll(1, shown);
      typist.Shown(shown);
      if (const std::size_t end = shown.rfind('\n'); end != std::string_view::npos) {
        last_line = shown.substr(end + 1);
      } else if (last_line.size() < 256) {
        last_line += shown;
      }
      last_moved = MonotonicMs();
      settle_at = last_moved + kPromptSettleMs;
    } else if (fds[1].revents != 0) {
      const ssize_t n = read(0, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A terminal does not end its input; other input just has no more to give.
        input_open = false;
        continue;
      }
      last_moved = MonotonicMs();
      typist.Typed(std::string_view(buf, static_cast<std::size_t>(n)));
      WriteAll(master, std::string_view(buf, static_cast<std::size_t>(n)));
      explicit_bzero(buf, sizeof buf);
    }
    const LoginTypist::State state = typist.state();
    if ((state == LoginTypist::State::kRefused || state == LoginTypist::State::kWouldShow) &&
        !told) {
      // Between the server's words and its prompt, which is shown once more.
      told = true;
      err << "\r\n"
          << prefix
          << (state == LoginTypist::State::kRefused
                  ? "the server refused the stored password; " + name + " asks for it now"
                  : "the server would show the password on the screen as it is typed; type "
                    "it yourself")
          << "\r\n"
          << std::flush;
      WriteAll(1, last_line);
    }
  }
  close(master);
  sigaction(SIGWINCH, &old_resize, nullptr);
  raw.Restore();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace launchscript
