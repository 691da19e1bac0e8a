/*
 * Reads a one-shot command plan left in a private folder. ReadExecFile opens the folder, then the
 * file through the folder's descriptor, and requires both to belong to the effective user with
 * modes 0700 and 0600. It reads a bounded amount, removes the file, the script link and the folder
 * if it is empty, then decodes. EncodeExecPlan and DecodeExecPlan share a format of NUL-terminated
 * strings: a magic word, then key and value pairs. On success the folder's descriptor stays open
 * for the caller.
 */
#include "resources/scripts/launch/exec_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace launchscript {

namespace {

constexpr const char* kName = kMessagePrefix;
// 126 is the status shells give for a command that cannot be executed.
constexpr int kExitBadFile = 126;

// Owns one descriptor and closes it on destruction unless released; copying is deleted so it is
// closed once.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// All permission bits, including setuid, setgid and sticky, must match exactly; 0700 passes for a
// folder, 0755 or 01700 fails.
bool Private(const struct stat& st, mode_t mode) {
  return st.st_uid == geteuid() && (st.st_mode & 07777) == mode;
}

}  // namespace

// True only for a non-empty path of ASCII letters, digits and / . _ -.
bool IsPlainPath(const std::string& path) {
  return !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '.' || c == '_' || c == '-';
  });
}

// Puts a backslash before backslashes and double quotes; a"b becomes a\"b.
std::string EscapeForDoubleQuotes(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Optional fields are written only when set, and list fields repeat their key once per element;
// the decoder accepts the pairs in any order.
std::string EncodeExecPlan(const ExecPlan& plan) {
  std::string out = kExecMagic;
  out += '\0';
  auto add = [&out](const char* key, const std::string& value) {
    out += key;
    out += '\0';
    out += value;
    out += '\0';
  };
  add("name", plan.name);
  for (const auto& arg : plan.argv) add("arg", arg);
  if (!plan.input.empty()) add("input", plan.input);
  for (const auto& arg : plan.password_argv) add("password-arg", arg);
  if (!plan.input_before.empty()) add("password-before", plan.input_before);
  if (!plan.input_after.empty()) add("password-after", plan.input_after);
  if (plan.quote_password) add("password-quoted", "1");
  if (plan.refused_status >= 0) add("refused-status", std::to_string(plan.refused_status));
  if (plan.answer_prompts) add("answer-prompts", "1");
  if (!plan.login_user.empty()) add("login-user", plan.login_user);
  for (const auto& note : plan.notes) add("note", note);
  if (!plan.title.empty()) add("title", plan.title);
  return out;
}

std::optional<ExecPlan> DecodeExecPlan(const std::string& bytes) {
  // A trailing NUL guarantees each find below succeeds, so no entry runs to the end unterminated.
  if (bytes.empty() || bytes.back() != '\0') return std::nullopt;
  std::vector<std::string> entries;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\0', start);
    entries.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  // An odd count means the magic word plus whole key and value pairs.
  if (entries.empty() || entries.front() != kExecMagic || entries.size() % 2 != 1) {
    return std::nullopt;
  }
  ExecPlan plan;
  std::vector<std::string> seen;
  for (std::size_t i = 1; i < entries.size(); i += 2) {
    const std::string& key = entries[i];
    std::string& value = entries[i + 1];
    // Only the list keys may repeat; a second name or title rejects the whole plan.
    const bool repeats = key == "arg" || key == "password-arg" || key == "note";
    if (!repeats) {
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) return std::nullopt;
      seen.push_back(key);
    }
    if (key == "name") {
      plan.name = std::move(value);
    } else if (key == "arg") {
      plan.argv.push_back(std::move(value));
    } else if (key == "input") {
      plan.input = std::move(value);
    } else if (key == "password-arg") {
      plan.password_argv.push_back(std::move(value));
    } else if (key == "password-before") {
      plan.input_before = std::move(value);
    } else if (key == "password-after") {
      plan.input_after = std::move(value);
    } else if (key == "password-quoted" && value == "1") {
      plan.quote_password = true;
    } else if (key == "refused-status" && !value.empty() && value.size() <= 3 &&
               std::all_of(value.begin(), value.end(),
                           [](char c) { return c >= '0' && c <= '9'; }) &&
               std::stoi(value) <= 255) {
      plan.refused_status = std::stoi(value);
    } else if (key == "answer-prompts" && value == "1") {
      plan.answer_prompts = true;
    } else if (key == "login-user") {
      plan.login_user = std::move(value);
    } else if (key == "note") {
      plan.notes.push_back(std::move(value));
    } else if (key == "title") {
      plan.title = std::move(value);
    } else {
      return std::nullopt;
    }
  }
  auto absolute = [](const std::vector<std::string>& argv) {
    return !argv.front().empty() && argv.front().front() == '/';
  };
  // The program path must be absolute; a password command is optional but must be absolute when
  // given.
  if (plan.argv.empty() || !absolute(plan.argv)) return std::nullopt;
  if (!plan.password_argv.empty() && !absolute(plan.password_argv)) return std::nullopt;
  return plan;
}

// Returns 0 after filling plan and folder_fd, or 126 after writing one message to err; the caller
// owns the returned descriptor.
int ReadExecFile(const std::string& path, ExecPlan* plan, int* folder_fd, std::ostream& err) {
  std::size_t slash = path.rfind('/');
  // "/x" fails because its slash is the first character, and "/a/" fails because the name is
  // empty.
  if (path.empty() || path.front() != '/' || slash == 0 || slash + 1 == path.size()) {
    err << kName << "refused: the argument file must be an absolute path inside a folder\n";
    return kExitBadFile;
  }
  const std::string folder = path.substr(0, slash);
  const std::string name = path.substr(slash + 1);

  // The folder is checked and then used through its descriptor, so what was checked
  // is what the file comes from.
  Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat dir_st {};
  // O_NOFOLLOW rejects a symbolic link as the folder's last component.
  if (dir.get() < 0 || fstat(dir.get(), &dir_st) != 0 || !Private(dir_st, 0700)) {
    err << kName << "refused: " << folder << " is not a private folder of this user\n";
    return kExitBadFile;
  }
  // O_NONBLOCK keeps opening a FIFO from waiting for a writer before S_ISREG refuses it.
  Fd file(openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  // A single link means no other name reaches this file.
  if (file.get() < 0 || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || !Private(st, 0600) ||
      st.st_nlink != 1 || st.st_size > static_cast<off_t>(kMaxExecFile)) {
    err << kName << "refused: " << path << " is not a private file of this user\n";
    return kExitBadFile;
  }
  std::string bytes;
  char buf[4096];
  for (;;) {
    ssize_t n = read(file.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err << kName << "cannot read " << path << ": " << std::strerror(errno) << "\n";
      return kExitBadFile;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
    if (bytes.size() > kMaxExecFile) break;
  }
  // Used once: gone before the client starts, with the link the terminal ran. The folder
  // goes too unless the password pipe still sits in it; its writer removes it then.
  unlinkat(dir.get(), name.c_str(), 0);
  struct stat link_st {};
  // The link itself is inspected, not its target, and it is removed only when it really is a
  // symbolic link.
  if (fstatat(dir.get(), kScriptLinkName, &link_st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(link_st.st_mode)) {
    unlinkat(dir.get(), kScriptLinkName, 0);
  }
  // rmdir fails and leaves the folder while anything else remains in it.
  rmdir(folder.c_str());

  // Decoding comes after removal, so even an unreadable plan is used up.
  auto decoded = DecodeExecPlan(bytes);
  if (!decoded) {
    err << kName << "refused: " << path << " holds no command\n";
    return kExitBadFile;
  }
  *plan = std::move(*decoded);
  *folder_fd = dir.Release();
  return 0;
}

}  // namespace launchscript
