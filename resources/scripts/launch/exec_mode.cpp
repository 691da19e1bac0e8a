#include "resources/scripts/launch/exec_mode.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "resources/scripts/launch/exec_file.h"
#include "resources/scripts/launch/launch_record.h"
#include "resources/scripts/launch/login_typist.h"
#include "resources/scripts/launch/prompt_session.h"
#include "resources/scripts/launch/system.h"

namespace launchscript {

namespace {

constexpr const char* kName = kMessagePrefix;
// More than any password that is typed for the client.
constexpr std::size_t kMaxPassword = 4096;

// The one line the launch's writer sends through the pipe in the plan's folder. It is
// read at once, so the client may ask for the password whenever it likes.
bool ReceivePassword(int folder_fd, std::string* password) {
  int fd = openat(folder_fd, kPasswordPipeName, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && st.st_uid == geteuid() &&
            (st.st_mode & 07777) == 0600;
  std::string got;
  got.reserve(kMaxPassword + 512);
  const long deadline = MonotonicMs() + kPasswordWaitMs;
  while (ok) {
    const long left = deadline - MonotonicMs();
    if (left <= 0) {
      ok = false;
      break;
    }
    // Until a writer has come, the pipe reports neither data nor a hang-up.
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      ok = false;
      break;
    }
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      ok = false;  // the writer left without a whole line
      break;
    }
    got.append(buf, static_cast<std::size_t>(n));
    explicit_bzero(buf, sizeof buf);
    if (std::size_t end = got.find('\n'); end != std::string::npos) {
      got.resize(end);
      break;
    }
    if (got.size() > kMaxPassword) ok = false;
  }
  close(fd);
  if (ok) password->swap(got);
  WipeText(got);
  return ok;
}

// Runs argv with `input` on descriptor 3 (none when it is empty), wipes `input`, and
// returns the wait status, or -1 when the client could not start (the reason is in err).
int RunClient(const std::vector<std::string>& argv, std::string& input, std::ostream& err) {
  struct WipeOnReturn {
    std::string& text;
    ~WipeOnReturn() { WipeText(text); }
  } wipe{input};
  // Made first, so its ends are the lowest descriptors and none of them is the one the
  // report pipe needs.
  int in[2] = {-1, -1};
  if (!input.empty() && pipe2(in, O_CLOEXEC) != 0) {
    err << kName << "cannot make a pipe: " << strerror(errno) << "\n";
    return -1;
  }
  const pid_t pid = ForkClient(
      argv,
      [&in] {
        if (in[0] == 3) return fcntl(3, F_SETFD, 0) != 0 ? errno : 0;
        return in[0] >= 0 && dup2(in[0], 3) < 0 ? errno : 0;
      },
      err);
  if (in[0] >= 0) close(in[0]);
  if (in[1] >= 0) {
    // A client that ends without reading makes this fail, which is fine.
    if (pid > 0) WriteAll(in[1], input);
    close(in[1]);
  }
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) break;
  }
  return status;
}

// One UTF-8 character at text[i] that a terminal shows as it is (no C0 or C1 control, no
// broken or overlong form): its length, or 0.
std::size_t ShownCharacter(const std::string& text, std::size_t i) {
  auto byte = [&](std::size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
  };
  const unsigned c = byte(i);
  if (c >= 0x20 && c < 0x7f) return 1;
  std::size_t len = 0;
  unsigned cp = 0;
  if (c >= 0xc2 && c <= 0xdf) {
    len = 2;
    cp = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    len = 3;
    cp = c & 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3f);
  }
  static constexpr unsigned kLeast[] = {0, 0, 0xa0, 0x800, 0x10000};
  if (cp < kLeast[len] || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) return 0;
  return len;
}

// Names the window through the title sequence that nearly every terminal follows. A
// control character could end the sequence and start another, so each is shown as '?'.
void SetWindowTitle(const std::string& title) {
  if (title.empty() || !isatty(1)) return;
  std::string sequence = "\033]0;";
  for (std::size_t i = 0; i < title.size();) {
    const std::size_t len = ShownCharacter(title, i);
    sequence += len ? title.substr(i, len) : "?";
    i += len ? len : 1;
  }
  sequence += '\a';
  WriteAll(1, sequence);
}

// In a terminal, the window stays until the person has read what went wrong.
void WaitForEnter(std::ostream& err) {
  if (!isatty(0)) return;
  err << "Press Enter to close this window." << std::flush;
  char c = 0;
  for (;;) {
    ssize_t n = read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n' || c == '\r') break;
  }
}

// The exit code for the status of the last client run, named in the terminal when it
// is a failure.
int Conclude(int status, const std::string& name, std::ostream& err) {
  int code = 127;
  if (status != -1 && WIFEXITED(status)) {
    code = WEXITSTATUS(status);
    if (code == 0) return 0;
    err << kName << name << " ended with status " << code << ".\n";
  } else if (status != -1 && WIFSIGNALED(status)) {
    code = 128 + WTERMSIG(status);
    err << kName << name << " was ended by signal " << WTERMSIG(status) << " ("
        << strsignal(WTERMSIG(status)) << ").\n";
  }
  WaitForEnter(err);
  return code;
}

}  // namespace

int RunExecFile(const std::string& path, std::ostream& err) {
  ExecPlan plan;
  int folder_fd = -1;
  if (int code = ReadExecFile(path, &plan, &folder_fd, err); code != 0) {
    WaitForEnter(err);
    return code;
  }
  SetWindowTitle(plan.title);
  for (const auto& note : plan.notes) err << kName << note << "\n";
  // The client gets Ctrl-C and Ctrl-\ from the terminal; this process waits for it.
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);

  std::string password;
  const bool typed = !plan.password_argv.empty() && ReceivePassword(folder_fd, &password);
  close(folder_fd);
  if (!plan.password_argv.empty() && !typed) {
    err << kName << "the stored password did not come through; " << plan.name << " asks for it\n";
  }
  int status = -1;
  bool plain = !typed;
  if (typed && plan.answer_prompts) {
    // The client asks nothing itself: the server's prompts come through the terminal.
    LoginTypist typist(plan.login_user, &password);
    status = RunAnsweringPrompts(plan.password_argv, typist, plan.name, err);
  } else if (typed) {
    std::string input;
    input.reserve(plan.input_before.size() + 2 * password.size() + plan.input_after.size());
    input += plan.input_before;
    for (char c : password) {
      if (plan.quote_password && (c == '\\' || c == '"')) input += '\\';
      input += c;
    }
    input += plan.input_after;
    WipeText(password);
    status = RunClient(plan.password_argv, input, err);
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == plan.refused_status) {
      err << kName << "the server refused the stored password; " << plan.name
          << " asks for it now\n";
      plain = true;
    }
  }
  if (plain) {
    std::string input = plan.input;
    status = RunClient(plan.argv, input, err);
  }
  return Conclude(status, plan.name, err);
}

}  // namespace launchscript
