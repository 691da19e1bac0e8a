#include "platform/framework/core/folder_item.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace fw {

namespace {

// Read without changing it: umask() itself would race with other threads.
mode_t CurrentUmask() {
  auto status = TextInputStream::Open("/proc/self/status");
  std::string line;
  while (status && status->ReadLine(line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
  }
  return 022;
}

}  // namespace

FolderItem::FolderItem(std::string path) : path_(std::move(path)) {
  // Trailing slashes would make Name() and Parent() see an empty component.
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
}

bool FolderItem::Exists() const {
  struct stat st {};
  return !path_.empty() && ::stat(path_.c_str(), &st) == 0;
}

bool FolderItem::IsFolder() const {
  struct stat st {};
  return !path_.empty() && ::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FolderItem::IsRegularFile() const {
  struct stat st {};
  return !path_.empty() && ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FolderItem::Name() const {
  auto slash = path_.rfind('/');
  if (slash == std::string::npos) return path_;
  return path_.substr(slash + 1);
}

std::string FolderItem::AbsolutePath() const {
  if (!path_.empty() && path_.front() == '/') return path_;
  std::vector<char> cwd(4096);
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return path_;
    cwd.resize(cwd.size() * 2);
  }
  std::string base = cwd.data();
  if (path_.empty()) return base;
  if (base != "/") base += '/';
  return base + path_;
}

std::string FolderItem::ResolvedPath() const {
  auto resolve = [](const std::string& path) {
    std::string resolved;
    if (char* real = ::realpath(path.c_str(), nullptr); real != nullptr) {
      resolved = real;
      std::free(real);
    }
    return resolved;
  };
  if (std::string item = resolve(AbsolutePath()); !item.empty()) return item;
  if (std::string folder = resolve(Parent().AbsolutePath()); !folder.empty()) {
    return folder == "/" ? "/" + Name() : folder + "/" + Name();
  }
  return AbsolutePath();
}

FolderItem FolderItem::Parent() const {
  std::string abs = AbsolutePath();
  auto slash = abs.rfind('/');
  if (slash == std::string::npos || abs == "/") return FolderItem(abs);
  if (slash == 0) return FolderItem("/");
  return FolderItem(abs.substr(0, slash));
}

FolderItem FolderItem::Child(std::string_view name) const {
  if (path_ == "/") return FolderItem("/" + std::string(name));
  return FolderItem(path_ + "/" + std::string(name));
}

bool FolderItem::Delete() const {
  if (path_.empty()) return false;
  if (::unlink(path_.c_str()) == 0 || errno == ENOENT) return true;
  if (errno == EISDIR || errno == EPERM) return ::rmdir(path_.c_str()) == 0;
  return false;
}

std::uint64_t FolderItem::Length() const {
  struct stat st {};
  if (path_.empty() || ::stat(path_.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

bool FolderItem::CopyFileTo(const FolderItem& destination) const {
  int in = OpenRegularFile(path_);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    ::close(in);
    return false;
  }
  // Like cp, a new copy gets the source's permissions less the umask; a replaced one
  // keeps its own, but never wider than the source's (a private file stays private).
  const mode_t source_mode = st.st_mode & 0777;
  auto out = TextOutputStream::CreateReplacingLimited(destination.path_,
                                                      source_mode & ~CurrentUmask(), source_mode);
  if (!out) {
    ::close(in);
    return false;
  }
  std::vector<char> chunk(1 << 16);
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out->Write(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
  }
  ::close(in);
  return ok && out->Commit();
}

void FolderItem::RemoveAbandonedFiles(std::string_view prefix) const {
  DIR* dir = ::opendir(path_.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix ||
        name.find_first_not_of(kTemporaryNameCharacters, prefix.size()) != std::string_view::npos) {
      continue;
    }
    const FolderItem file = Child(name);
    struct stat st {};
    if (::lstat(file.path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
      ::unlink(file.path_.c_str());
    }
  }
  ::closedir(dir);
}

std::string FolderItem::ReadPrefix(std::size_t count) const {
  std::string bytes(count, '\0');
  int fd = OpenRegularFile(path_);
  if (fd < 0) return {};
  std::size_t got = 0;
  while (got < count) {
    ssize_t n = ::read(fd, bytes.data() + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

std::unique_ptr<TextOutputStream> FolderItem::CreateAsTextFile() const {
  return TextOutputStream::Create(path_);
}

std::unique_ptr<TextInputStream> FolderItem::OpenAsTextFile() const {
  if (IsFolder()) return nullptr;
  return TextInputStream::Open(path_);
}

FolderItem FolderItem::PreferencesFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return FolderItem(xdg);
  const char* home = std::getenv("HOME");
  std::string home_path = home != nullptr ? home : "";
  if (home_path.empty()) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
      home_path = pw->pw_dir;
    }
  }
  return FolderItem(home_path).Child(".config");
}

FolderItem FolderItem::ExecutableFile() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return FolderItem("/proc/self/exe");
    if (static_cast<std::size_t>(n) < buf.size()) {
      return FolderItem(std::string(buf.data(), static_cast<std::size_t>(n)));
    }
    buf.resize(buf.size() * 2);
  }
}

FolderItem FolderItem::ResourcesFolder() {
  return ExecutableFile().Parent().Parent().Child("Resources");
}

}  // namespace fw
