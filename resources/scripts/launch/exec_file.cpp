#include "resources/scripts/launch/exec_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace launchscript {

namespace {

constexpr const char* kName = "168: ";
constexpr std::size_t kMaxFile = 1 << 20;
constexpr int kExitBadFile = 126;
constexpr int kExitNoExec = 127;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool Private(const struct stat& st, mode_t mode) {
  return st.st_uid == geteuid() && (st.st_mode & 07777) == mode;
}

}  // namespace

bool IsPlainPath(const std::string& path) {
  return !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '.' || c == '_' || c == '-';
  });
}

std::string EncodeExecArgv(const std::vector<std::string>& argv) {
  std::string out = kExecMagic;
  out += '\0';
  for (const auto& arg : argv) {
    out += arg;
    out += '\0';
  }
  return out;
}

std::optional<std::vector<std::string>> DecodeExecArgv(const std::string& bytes) {
  if (bytes.empty() || bytes.back() != '\0') return std::nullopt;
  std::vector<std::string> entries;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\0', start);
    entries.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  if (entries.size() < 2 || entries.front() != kExecMagic || entries[1].empty() ||
      entries[1].front() != '/') {
    return std::nullopt;
  }
  entries.erase(entries.begin());
  return entries;
}

int RunExecFile(const std::string& path, std::ostream& err) {
  std::size_t slash = path.rfind('/');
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
  if (dir.get() < 0 || fstat(dir.get(), &dir_st) != 0 || !Private(dir_st, 0700)) {
    err << kName << "refused: " << folder << " is not a private folder of this user\n";
    return kExitBadFile;
  }
  Fd file(openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (file.get() < 0 || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || !Private(st, 0600) ||
      st.st_nlink != 1 || st.st_size > static_cast<off_t>(kMaxFile)) {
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
    if (bytes.size() > kMaxFile) break;
  }
  // Used once: gone before the client starts, with the link the terminal ran. The folder
  // goes too unless the password pipe still sits in it; its writer removes it then.
  unlinkat(dir.get(), name.c_str(), 0);
  struct stat link_st {};
  if (fstatat(dir.get(), kScriptLinkName, &link_st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(link_st.st_mode)) {
    unlinkat(dir.get(), kScriptLinkName, 0);
  }
  rmdir(folder.c_str());

  auto argv = DecodeExecArgv(bytes);
  if (!argv) {
    err << kName << "refused: " << path << " holds no command\n";
    return kExitBadFile;
  }
  std::vector<char*> cargv;
  for (auto& a : *argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  execv(cargv[0], cargv.data());
  err << kName << "cannot start " << argv->front() << ": " << std::strerror(errno) << "\n";
  return kExitNoExec;
}

}  // namespace launchscript
