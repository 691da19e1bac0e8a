#include "platform/framework/core/folder_item.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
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

constexpr std::string_view kTemporaryMark = ".portulan-tmp-";
constexpr std::string_view kNameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomLength = 12;
constexpr std::size_t kCheckLength = 4;

// A check of the random part and the name it belongs to (FNV-1a), as characters.
std::string NameCheck(std::string_view file_name, std::string_view random) {
  std::uint64_t hash = 14695981039346656037ULL;
  auto mix = [&hash](std::string_view bytes) {
    for (unsigned char c : bytes) {
      hash ^= c;
      hash *= 1099511628211ULL;
    }
  };
  mix(file_name);
  mix(std::string_view("/", 1));  // no name holds it
  mix(random);
  std::string check;
  for (std::size_t i = 0; i < kCheckLength; ++i) {
    check += kNameCharacters[hash % kNameCharacters.size()];
    hash /= kNameCharacters.size();
  }
  return check;
}

// Writes what the open file `in` holds from where it stands to `out`; false when it
// could not be read.
bool AppendBytes(int in, TextOutputStream& out) {
  std::vector<char> chunk(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.Write(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
  }
}

// Copies the regular file open as `in` (closed here) into a stream made for a copy of a
// source with that status, and commits it.
bool CopyInto(int in,
              const std::function<std::unique_ptr<TextOutputStream>(const struct stat&)>& create) {
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    ::close(in);
    return false;
  }
  auto out = create(st);
  if (!out) {
    const int error = errno;
    ::close(in);
    errno = error;
    return false;
  }
  bool ok = AppendBytes(in, *out);
  ::close(in);
  ok = ok && out->Commit();
  const int error = out->ErrorNumber();
  out.reset();
  errno = error;
  return ok;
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

bool FolderItem::CopyFileTo(const FolderItem& destination) const {
  // Like cp, a new copy gets the source's permissions less the umask; a replaced one
  // keeps its own, but never wider than the source's (a private file stays private).
  return CopyInto(OpenRegularFile(TrustedPlace::Open(AbsolutePath())),
                  [&](const struct stat& source) {
                    const mode_t source_mode = source.st_mode & 0777;
                    return TextOutputStream::CreateReplacingLimited(
                        destination.path_, source_mode & ~CurrentUmask(), source_mode);
                  });
}

bool FolderItem::CopyFileToNew(const FolderItem& destination) const {
  return CopyFileToNew(TrustedPlace::Open(AbsolutePath()),
                       TrustedPlace::Open(destination.AbsolutePath(), {.follow_last = false}));
}

bool FolderItem::CopyFileToNew(const TrustedPlace& source, const TrustedPlace& destination) {
  return CopyInto(OpenRegularFile(source), [&](const struct stat& st) {
    auto out = TextOutputStream::CreateNew(destination, st.st_mode & 0777 & ~CurrentUmask());
    // A copy of a file of a group's is the group's, as the file is.
    if (out) out->SetGroup(st.st_gid);
    return out;
  });
}

bool FolderItem::AppendTo(TextOutputStream& out) const {
  const int in = OpenRegularFile(path_);
  if (in < 0) return false;
  const bool ok = AppendBytes(in, out);
  ::close(in);
  return ok;
}

bool FolderItem::HoldsSameBytesAs(const FolderItem& other) const {
  if (path_.empty() || other.path_.empty()) return false;
  return HoldsSameBytes(TrustedPlace::Open(AbsolutePath()),
                        TrustedPlace::Open(other.AbsolutePath(), {.follow_last = false}));
}

bool FolderItem::HoldsSameBytes(const TrustedPlace& file, const TrustedPlace& other) {
  const int mine = OpenRegularFile(file);
  if (mine < 0) return false;
  // Never through a link at the other name: it holds nothing of its own.
  const int theirs = OpenRegularFile(other);
  struct stat a {};
  struct stat b {};
  bool same =
      theirs >= 0 && ::fstat(mine, &a) == 0 && ::fstat(theirs, &b) == 0 && a.st_size == b.st_size;
  std::vector<char> x(1 << 16), y(1 << 16);
  // Read in pieces of one size from both: a short read of one is made up before comparing.
  auto fill = [](int fd, std::vector<char>& into) {
    std::size_t got = 0;
    while (got < into.size()) {
      const ssize_t n = ::read(fd, into.data() + got, into.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return ssize_t{-1};
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
  };
  while (same) {
    const ssize_t n = fill(mine, x);
    const ssize_t m = fill(theirs, y);
    if (n < 0 || n != m || std::memcmp(x.data(), y.data(), static_cast<std::size_t>(n)) != 0) {
      same = false;
    } else if (n == 0) {
      break;
    }
  }
  ::close(mine);
  if (theirs >= 0) ::close(theirs);
  return same;
}

bool FolderItem::NameTaken() const {
  struct stat st {};
  return !path_.empty() && ::lstat(path_.c_str(), &st) == 0;
}

std::string FolderItem::LinkTarget() const {
  std::vector<char> to(256);
  for (;;) {
    const ssize_t n = path_.empty() ? -1 : ::readlink(path_.c_str(), to.data(), to.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < to.size())
      return std::string(to.data(), static_cast<std::size_t>(n));
    to.resize(to.size() * 2);
  }
}

std::string FolderItem::LinkChainEnd() const {
  std::string at = AbsolutePath();
  // As many links as the system follows in one path.
  for (int hop = 0; hop <= 40; ++hop) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return hop > 0 ? at : "";
    const std::string to = FolderItem(at).LinkTarget();
    if (to.empty()) return {};
    at = to.front() == '/' ? to : FolderItem(at).Parent().Child(to).Path();
  }
  return {};
}

std::vector<std::string> FolderItem::TemporaryFolders() {
  std::vector<std::string> bases;
  // A TMPDIR this user may not write (another's, kept by su), or that another account
  // could swap for a way elsewhere, is no reason to fail.
  if (const char* tmp = std::getenv("TMPDIR");
      tmp != nullptr && tmp[0] == '/' && TrustedPlace::Open(std::string(tmp) + "/.").ok())
    bases.push_back(tmp);
  if (bases.empty() || bases.front() != "/tmp") bases.push_back("/tmp");
  return bases;
}

FolderItem FolderItem::MakePrivateTemporaryFolder(std::string_view prefix) {
  for (const std::string& base : TemporaryFolders()) {
    std::string pattern = FolderItem(base).Child(std::string(prefix) + "-XXXXXX").Path();
    if (::mkdtemp(pattern.data()) == nullptr) continue;
    // mkdtemp gives 0700 less the umask: the owner's own rights are wanted whatever it is.
    if (::chmod(pattern.c_str(), S_IRWXU) == 0) return FolderItem(pattern);
    ::rmdir(pattern.c_str());
  }
  return {};
}

bool FolderItem::DeleteFolderAndFiles() const {
  if (path_.empty()) return false;
  const int folder = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder >= 0) {
    RemoveFilesIn(folder);
    ::close(folder);
  }
  return ::rmdir(path_.c_str()) == 0 || errno == ENOENT;
}

void FolderItem::RemoveFilesIn(int folder) {
  const int listing = ::dup(folder);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") ::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(dir);
}

bool FolderItem::CreateFolders(unsigned mode) const {
  if (path_.empty()) return false;
  // A folder that is there needs nothing made, nor a walk to make it.
  if (IsFolder()) return true;
  // Made only through folders nobody else could swap, and only where the path itself
  // names them: a link to a folder that is not there (not mounted) is left so.
  const TrustedPlace folder =
      TrustedPlace::Open(AbsolutePath() + "/.", {.make_folders = true, .folder_mode = mode});
  return folder.ok();
}

std::string FolderItem::TemporaryNameFor(std::string_view file_name) {
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, kNameCharacters.size() - 1);
  std::string part;
  for (std::size_t i = 0; i < kRandomLength; ++i) part += kNameCharacters[pick(random)];
  std::string name(file_name);
  name.append(kTemporaryMark).append(part).append(NameCheck(file_name, part));
  return name;
}

bool FolderItem::IsTemporaryNameFor(std::string_view name, std::string_view file_name) {
  const std::size_t head = file_name.size() + kTemporaryMark.size();
  if (name.size() != head + kRandomLength + kCheckLength ||
      name.substr(0, file_name.size()) != file_name ||
      name.substr(file_name.size(), kTemporaryMark.size()) != kTemporaryMark ||
      name.find_first_not_of(kNameCharacters, head) != std::string_view::npos) {
    return false;
  }
  return name.substr(head + kRandomLength) ==
         NameCheck(file_name, name.substr(head, kRandomLength));
}

void FolderItem::RemoveAbandonedFiles(std::initializer_list<std::string_view> file_names) const {
  const TrustedPlace place = TrustedPlace::Open(AbsolutePath() + "/.");
  if (!place.ok()) return;
  const int folder = ::openat(place.folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  DIR* dir = ::fdopendir(folder);
  if (dir == nullptr) {
    ::close(folder);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (std::none_of(file_names.begin(), file_names.end(), [&](std::string_view file_name) {
          return IsTemporaryNameFor(entry->d_name, file_name);
        })) {
      continue;
    }
    // Looked at and removed through the folder that was read, never through a link.
    struct stat st {};
    if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid()) {
      ::unlinkat(folder, entry->d_name, 0);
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
